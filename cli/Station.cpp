#include "cli/Station.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "cli/StationView.h"
#include "cli/TerminalText.h"
#include "cli/UpdateRecord.h"
#include "platform/ChildProcess.h"
#include "platform/Interrupts.h"
#include "platform/PrintableText.h"
#include "platform/Terminal.h"
#include "platform/TypedInput.h"

namespace {

// Adapters plugged in and devices attached are looked for this often.
constexpr auto kLookEvery = std::chrono::milliseconds(200);

bool IsThere(const std::string& port) { return DescribePortDevice(port.c_str()).present; }

class Station {
public:
    Station(const CommandLine& options, const ChosenImage& image)
        : options_(options), image_(image), view_(stderr, IsRedrawableTerminal(stderr) && !options.quiet && !options.verbose) {
        totals_.since = StationClock::now();
        totals_.sinceText = UtcTime(WallClock::now()).substr(11, 8) + " UTC";
    }

    int Run() {
        std::string problem;
        if (!records_.Open(options_.logFile, options_.json, problem)) {
            std::fprintf(stderr, "velko-firmware: %s; a station that cannot record does not update\n",
                         problem.c_str());
            return 1;
        }
        CountInterrupts();
        TellEvent("velko-firmware: station on " + PrintableText(Joined(options_.ports)) +
             "; Enter updates the ports that wait; Ctrl+C ends");
        bool typing = true;
        const bool echoes = TypedLinesEcho();
        auto lookedAt = StationClock::now() - kLookEvery;
        for (;;) {
            ChildProcess::ReadAvailable(Running(), std::chrono::milliseconds(50));
            for (size_t i = 0; i < rows_.size(); ++i)
                if (workers_[i]) TakeLines(i);
            const int interrupts = InterruptsReceived();
            if (interrupts > 0 && !stopping_) {
                Stop("no new update starts; the ones whose erase has not begun stop untouched, the others "
                     "finish (a second Ctrl+C abandons them, leaving their devices partly written)");
                for (size_t i = 0; i < rows_.size(); ++i)
                    if (workers_[i] && !rows_[i].progress.ended) workers_[i]->Tell(kStopWord);
            }
            if (interrupts > 1 && running_ > 0) Abandon();
            if (typing) {
                std::vector<std::string> lines;
                typing = TakeTypedLines(lines);
                if (!lines.empty() && echoes) view_.Echoed(static_cast<int>(lines.size()));
                for (const std::string& line : lines)
                    if (!stopping_) Entered(line);
            }
            if (StationClock::now() - lookedAt >= kLookEvery) {
                lookedAt = StationClock::now();
                Look();
            }
            if (!stopping_) StartWaiting();
            if (stopping_ && running_ == 0) break;
            view_.Show(rows_, totals_);
        }
        view_.Close(rows_, totals_);
        const int status = Summary();
        return abandoned_ ? kAbandonedStatus : status;
    }

private:
    static std::string Joined(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    void Tell(const std::string& text) { view_.Tell(rows_, totals_, text); }
    // What --quiet keeps to itself: all but how updates ended, and errors.
    void TellEvent(const std::string& text) {
        if (!options_.quiet) Tell(text);
    }

    std::vector<ChildProcess*> Running() const {
        std::vector<ChildProcess*> running;
        for (const std::unique_ptr<ChildProcess>& worker : workers_)
            if (worker) running.push_back(worker.get());
        return running;
    }

    // A second interrupt: every update under way is abandoned at once.
    void Abandon() {
        if (abandonedAt_ == StationClock::time_point{}) {
            abandonedAt_ = StationClock::now();
            Tell("velko-firmware: abandoning the updates under way");
            for (const std::unique_ptr<ChildProcess>& worker : workers_)
                if (worker) worker->AskToAbandon();
        } else if (StationClock::now() - abandonedAt_ > kAbandonBound) {
            for (const std::unique_ptr<ChildProcess>& worker : workers_)
                if (worker && !worker->OutputEnded()) worker->Kill();
        }
    }

    void Stop(const std::string& why) {
        stopping_ = true;
        Tell("velko-firmware: " + why + (running_ > 0 ? "; the tool ends when they have" : "; the tool ends"));
    }

    size_t RowOf(const std::string& port) {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].progress.port == port) return i;
        rows_.emplace_back();
        rows_.back().progress.port = port;
        workers_.emplace_back();
        updateRecords_.emplace_back();
        recorded_.push_back(false);
        return rows_.size() - 1;
    }

    // Which ports are there now; a port that came becomes one to update, one
    // that went is forgotten, to be updated when it comes back.
    void Look() {
        const bool selections = std::any_of(options_.ports.begin(), options_.ports.end(), [](const std::string& p) {
            UsbIdentity identity;
            return ParseUsbIdentity(p, identity);
        });
        const std::vector<SerialPortInfo> listing = selections ? ListSerialPorts() : std::vector<SerialPortInfo>{};
        const std::vector<std::string> present = PortsPresent(options_.ports, listing, IsThere);
        for (const std::string& port : options_.ports) {
            UsbIdentity identity;
            if (!ParseUsbIdentity(port, identity)) RowOf(port);  // a named port has its row from the start
        }
        for (const std::string& port : present) {
            StationRow& row = rows_[RowOf(port)];
            if (row.state != StationRow::State::Absent) continue;
            row.state = StationRow::State::Waiting;
            fresh_.push_back(port);
        }
        for (StationRow& row : rows_) {
            const bool there = std::find(present.begin(), present.end(), row.progress.port) != present.end();
            if (there || row.state == StationRow::State::Absent || row.state == StationRow::State::Updating) continue;
            row.state = StationRow::State::Absent;
            TellEvent(PrintableText(row.progress.port + ": gone"));
        }
    }

    // The ports that came since the last look start, unless the station stops.
    void StartWaiting() {
        std::vector<std::string> fresh;
        fresh.swap(fresh_);
        for (const std::string& port : fresh) {
            StationRow& row = rows_[RowOf(port)];
            if (row.state == StationRow::State::Waiting) Start(RowOf(port), "attached");
        }
    }

    // Enter: every port that is there and waits. With --ask-board-id, a line
    // typed before it names one board, which goes on the first port that
    // waits; the next line names the next.
    void Entered(const std::string& typed) {
        const std::string boardId = options_.askBoardId ? Trimmed(typed) : std::string();
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].state != StationRow::State::Waiting && rows_[i].state != StationRow::State::Done) continue;
            Start(i, boardId.empty() ? "Enter" : "board " + boardId, boardId);
            if (!boardId.empty()) return;
        }
        if (!boardId.empty()) Tell(PrintableText("velko-firmware: board " + boardId + ": no port waits for it"));
    }

    // Without the spaces and control characters around it, which a scanner
    // or a hurried hand adds.
    static std::string Trimmed(const std::string& text) {
        const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == '\x7f'; };
        size_t begin = 0, end = text.size();
        while (begin < end && blank(text[begin])) ++begin;
        while (end > begin && blank(text[end - 1])) --end;
        return text.substr(begin, end - begin);
    }

    void Start(size_t i, const std::string& why, const std::string& boardId = {}) {
        StationRow& row = rows_[i];
        const std::string port = row.progress.port;
        row.progress = DeviceProgress{};
        row.progress.port = port;
        row.progress.image = image_;
        row.progress.startedAt = StationClock::now();
        row.state = StationRow::State::Updating;
        row.boardId = boardId;
        updateRecords_[i] = BeginRecord(port, image_, ListSerialPorts());
        row.progress.device = updateRecords_[i].device.device;
        recorded_[i] = false;
        updateRecords_[i].tags = options_.tags;
        updateRecords_[i].boardId = boardId;
        // Its trace lines carry its port when the station has several.
        CommandLine workerOptions = options_;
        workerOptions.ports.clear();
        for (const StationRow& each : rows_) workerOptions.ports.push_back(each.progress.port);
        std::string error;
        TellEvent(PrintableText(port + ": " + why + ", updating"));
        workers_[i] = std::make_unique<ChildProcess>();
        if (!StartWorker(*workers_[i], WorkerArguments(workerOptions, port), records_, updateRecords_[i], error)) {
            workers_[i].reset();
            row.progress.failedStep = "start";
            row.progress.reason = "the update could not be started: " + error;
            row.progress.deviceState = "not touched";
            Ended(i);
            return;
        }
        ++running_;
    }

    // What the worker of rows_[i] told since the last look; once its output
    // has ended, how the update ended, as its worker's end decides.
    void TakeLines(size_t i) {
        DeviceProgress& progress = rows_[i].progress;
        std::string text;
        while (workers_[i]->NextLine(text)) {
            const std::string words = ProgressWords(progress);
            const std::string aside = TakeWorkerLine(progress, text);
            if (!aside.empty()) Tell(PrintableText(aside));
            if (ProgressWords(progress) != words && !progress.ended && !view_.Redrawable())
                TellEvent(PrintableText(progress.port + ": " + ProgressWords(progress)));
        }
        if (progress.ended && !recorded_[i]) Record(i, workers_[i].get());
        if (!workers_[i]->OutputEnded()) return;
        const auto outputEndedAt = StationClock::now();
        if (abandonedAt_ != StationClock::time_point{} && !workers_[i]->EndsWithin(kAbandonBound)) workers_[i]->Kill();
        const ProcessEnd end = workers_[i]->Wait();
        workers_[i].reset();
        --running_;
        if (abandonedAt_ != StationClock::time_point{} && !progress.ended) {
            abandoned_ = true;
            AbandonDevice(progress, outputEndedAt);
        } else {
            SettleDevice(progress, end, outputEndedAt);
        }
        Ended(i);
    }

    // The record of rows_[i]'s update, as soon as its worker has told how
    // it ended (`worker`, which waits to hear it is kept), or once it has
    // ended without telling (null).
    void Record(size_t i, ChildProcess* worker) {
        recorded_[i] = true;
        std::string problem;
        if (KeepRecord(records_, updateRecords_[i], rows_[i].progress, worker, problem)) return;
        recordLost_ = true;
        Tell(PrintableText("velko-firmware: " + problem));
        if (!stopping_) Stop("a station that cannot record does not update: it stops");
    }

    // The update of rows_[i] has ended: recorded first, shown as done after.
    void Ended(size_t i) {
        StationRow& row = rows_[i];
        DeviceProgress& progress = row.progress;
        progress.ended = true;
        if (!recorded_[i]) Record(i, nullptr);
        row.state = StationRow::State::Done;
        finished_.push_back(progress);
        (progress.updated ? totals_.updated : totals_.failed) += 1;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", progress.seconds);
        Tell(PrintableText(progress.port + ": " +
                           (progress.updated ? "updated in " + std::string(seconds) + ", " +
                                                   std::to_string(progress.blocks) + " blocks"
                                             : "failed at " + progress.failedStep + ": " + progress.reason +
                                                   (progress.deviceState.empty()
                                                        ? ""
                                                        : "; the device is " + progress.deviceState))));
    }

    int Summary() {
        // Below the table, which is not drawn again.
        const std::string ended = "velko-firmware: station ended: " + TotalsText(totals_, StationClock::now());
        std::fputs(view_.EventLines(ended, LineColumns(stderr)).c_str(), stderr);
        if (!options_.json) Summarise(stdout, finished_);
        std::fflush(stdout);
        return totals_.failed == 0 && !recordLost_ ? 0 : 1;
    }

    const CommandLine& options_;
    const ChosenImage& image_;
    StationView view_;
    UpdateRecords records_;
    std::vector<StationRow> rows_;
    // Per row, its update's worker while it runs, and its update's record.
    std::vector<std::unique_ptr<ChildProcess>> workers_;
    std::vector<UpdateRecord> updateRecords_;
    std::vector<bool> recorded_;
    std::vector<std::string> fresh_;
    std::vector<DeviceProgress> finished_;
    StationTotals totals_;
    size_t running_ = 0;
    bool stopping_ = false;
    bool recordLost_ = false;
    StationClock::time_point abandonedAt_;  // of the second interrupt
    bool abandoned_ = false;
};

}  // namespace

std::vector<std::string> PortsPresent(const std::vector<std::string>& given,
                                      const std::vector<SerialPortInfo>& listing,
                                      bool (*isPresent)(const std::string& port)) {
    std::vector<std::string> present;
    const auto add = [&](const std::string& port) {
        if (std::find(present.begin(), present.end(), port) == present.end()) present.push_back(port);
    };
    for (const std::string& name : given) {
        UsbIdentity identity;
        if (!ParseUsbIdentity(name, identity)) {
            if (isPresent(name)) add(name);
            continue;
        }
        for (const SerialPortInfo& port : PortsWithUsbIdentity(listing, identity)) add(port.device);
    }
    return present;
}

int RunStation(const CommandLine& options, const ChosenImage& image) { return Station(options, image).Run(); }

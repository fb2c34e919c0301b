// The station: ports watched, each device updated once as it is attached.
#include "cli/supervise/Station.h"

#include <algorithm>
#include <cstdio>
#include <deque>

#include "cli/record/UpdateRecord.h"
#include "cli/supervise/WorkerPool.h"
#include "cli/text/TerminalText.h"
#include "cli/view/ProgressLine.h"
#include "cli/view/StationView.h"
#include "cli/view/Summary.h"
#include "platform/Interrupts.h"
#include "platform/PrintableText.h"
#include "platform/Terminal.h"
#include "platform/TypedInput.h"

namespace {

// Adapters plugged in and devices attached are looked for this often.
constexpr auto kLookEvery = std::chrono::milliseconds(200);

bool IsThere(const std::string& port) { return DescribePortDevice(port.c_str()).present; }

class Station : public WorkerPool::Watcher {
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
            pool_.Follow(std::chrono::milliseconds(50));
            const int interrupts = InterruptsReceived();
            if (interrupts > 0 && !stopping_) {
                Stop("no new update starts; the ones whose erase has not begun stop untouched, the others "
                     "finish (a second Ctrl+C abandons them, leaving their devices partly written)");
                pool_.TellStop();
            }
            if (interrupts > 1 && pool_.Running() > 0 && !pool_.Abandoning()) {
                Tell("velko-firmware: abandoning the updates under way");
                pool_.Abandon();
            }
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
            if (stopping_ && pool_.Running() == 0) break;
            view_.Show(Rows(), totals_);
        }
        view_.Close(Rows(), totals_);
        const int status = Summary();
        return pool_.Abandoned() ? kAbandonedStatus : status;
    }

private:
    // A port of the station, and its update under way or its last one.
    struct Port {
        StationRow::State state = StationRow::State::Absent;
        WorkerSlot slot;
    };

    static std::string Joined(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    std::vector<StationRow> Rows() const {
        std::vector<StationRow> rows;
        for (const Port& port : ports_) rows.push_back({port.state, port.slot.progress, port.slot.record.boardId});
        return rows;
    }

    void Tell(const std::string& text) { view_.Tell(Rows(), totals_, text); }
    // What --quiet keeps to itself: all but how updates ended, and errors.
    void TellEvent(const std::string& text) {
        if (!options_.quiet) Tell(text);
    }

    void Stop(const std::string& why) {
        stopping_ = true;
        Tell("velko-firmware: " + why + (pool_.Running() > 0 ? "; the tool ends when they have" : "; the tool ends"));
    }

    Port& PortNamed(const std::string& name) {
        for (Port& port : ports_)
            if (port.slot.progress.port == name) return port;
        ports_.emplace_back();
        ports_.back().slot.progress.port = name;
        return ports_.back();
    }

    Port& PortOf(const WorkerSlot& slot) {
        return *std::find_if(ports_.begin(), ports_.end(), [&](const Port& port) { return &port.slot == &slot; });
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
        for (const std::string& name : options_.ports) {
            UsbIdentity identity;
            if (!ParseUsbIdentity(name, identity)) PortNamed(name);  // a named port has its row from the start
        }
        for (const std::string& name : present) {
            Port& port = PortNamed(name);
            if (port.state != StationRow::State::Absent) continue;
            port.state = StationRow::State::Waiting;
            fresh_.push_back(name);
        }
        for (Port& port : ports_) {
            const std::string& name = port.slot.progress.port;
            const bool there = std::find(present.begin(), present.end(), name) != present.end();
            if (there || port.state == StationRow::State::Absent || port.state == StationRow::State::Updating) continue;
            port.state = StationRow::State::Absent;
            TellEvent(PrintableText(name + ": gone"));
        }
    }

    // The ports that came since the last look start, unless the station stops.
    void StartWaiting() {
        std::vector<std::string> fresh;
        fresh.swap(fresh_);
        for (const std::string& name : fresh) {
            Port& port = PortNamed(name);
            if (port.state == StationRow::State::Waiting) Start(port, "attached");
        }
    }

    // Enter: every port that is there and waits. With --ask-board-id, a line
    // typed before it names one board, which goes on the first port that
    // waits; the next line names the next.
    void Entered(const std::string& typed) {
        const std::string boardId = options_.askBoardId ? Trimmed(typed) : std::string();
        for (Port& port : ports_) {
            if (port.state != StationRow::State::Waiting && port.state != StationRow::State::Done) continue;
            Start(port, boardId.empty() ? "Enter" : "board " + boardId, boardId);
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

    void Start(Port& port, const std::string& why, const std::string& boardId = {}) {
        const std::string name = port.slot.progress.port;
        pool_.Begin(port.slot, name, image_, ListSerialPorts(), options_.tags, boardId);
        port.state = StationRow::State::Updating;
        // Its trace lines carry its port when the station has several.
        CommandLine workerOptions = options_;
        workerOptions.ports.clear();
        for (const Port& each : ports_) workerOptions.ports.push_back(each.slot.progress.port);
        TellEvent(PrintableText(name + ": " + why + ", updating"));
        pool_.Start(port.slot, WorkerArguments(workerOptions, name));
    }

    // Each step a worker tells, as an event of its own off a terminal.
    void Heard(WorkerSlot& slot, const std::string& before, const std::string& aside) override {
        const DeviceProgress& progress = slot.progress;
        if (!aside.empty()) Tell(PrintableText(aside));
        if (ProgressWords(progress) != before && !progress.ended && !view_.Redrawable())
            TellEvent(PrintableText(progress.port + ": " + ProgressWords(progress)));
    }

    void RecordLost(const std::string& problem) override {
        recordLost_ = true;
        Tell(PrintableText("velko-firmware: " + problem));
        if (!stopping_) Stop("a station that cannot record does not update: it stops");
    }

    // An update has ended, recorded: shown as done.
    void Ended(WorkerSlot& slot) override {
        PortOf(slot).state = StationRow::State::Done;
        const DeviceProgress& progress = slot.progress;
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
    WorkerPool pool_{records_, *this};
    // Where each stays while its worker runs.
    std::deque<Port> ports_;
    std::vector<std::string> fresh_;
    std::vector<DeviceProgress> finished_;
    StationTotals totals_;
    bool stopping_ = false;
    bool recordLost_ = false;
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

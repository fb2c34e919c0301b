#pragma once
// What a worker (cli/worker/Worker.h) tells the process that started it, one line
// each, written and read here only:
//   device PATH              the device the port stands for
//   step NAME                handshake, erase, program, eeprom, finish
//   progress DONE TOTAL BLOCKS BYTES
//                            line time of the update done, of all it takes
//                            (ms); the blocks and bytes the device has
//                            acknowledged so far
//   round N ROUNDS           the handshake's round N of ROUNDS begins
//   problem TEXT             worth saying beside the result (no trace written)
//   trace TEXT               a line of the trace, for --verbose
//   link VERSION RETRIED     the bootloader's version reply in hex digits,
//                            empty when none came; the attempts sent again
//   result RESULT STEP SECONDS BLOCKS BYTES REASON DEVICE
//                            RESULT "updated", "answered" (a probe's
//                            bootloader did, nothing written) or "failed";
//                            STEP where it failed, empty otherwise; REASON why; DEVICE
//                            what became of the device
// And what the process that started it tells the worker, on its standard
// input:
//   record LOG IMAGE START BOARD [KEY VALUE ...]
//                            first, at once: the log the update's record goes
//                            to (empty for none), the image's name, the
//                            record's start (milliseconds since 1970), the
//                            board's id (empty for none) and the tags, for
//                            the worker to keep the record itself should that
//                            process end before it has kept it
//   stop                     a first interrupt: the update ends at once
//                            unless the device's erase has begun
//   kept                     the update's record is kept (or its loss told):
//                            the worker may end
// Fields are separated by one space. In a field, every byte outside '!' to
// '~', and '%' itself, is written as %XX, so no value (a path with a line end
// in it, a reason that looks like a result) can split a line or forge one.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct WorkerResult {
    bool updated = false;
    bool answered = false;  // a probe: the bootloader answered
    std::string step;
    double seconds = 0;
    int blocks = 0;
    int bytes = 0;
    std::string reason;
    std::string device;
};

std::string DeviceReportLine(std::string_view path);
std::string StepReportLine(std::string_view step);
std::string ProgressReportLine(long long done, long long total, int blocks, int bytes);
std::string RoundReportLine(int round, int rounds);
std::string ProblemReportLine(std::string_view text);
std::string TraceReportLine(std::string_view text);
std::string LinkReportLine(std::string_view versionReply, long long retried);
std::string ResultReportLine(const WorkerResult& result);

struct WorkerReportLine {
    enum class Kind {
        Device,
        Step,
        Progress,
        Round,  // the round in `done`, of `total`
        Problem,
        Trace,
        Link,
        Result,
        Garbled,    // begins with a kind above, but does not parse: never to be trusted
        NotReport,  // some other text (what the worker's libraries write on its standard error)
    };
    Kind kind = Kind::NotReport;
    std::string text;  // the path, step, problem, trace line or version reply
    long long done = 0;  // progress; for a link line the attempts sent again
    long long total = 0;
    WorkerResult result;  // a result; of a progress line, the blocks and bytes
};

WorkerReportLine ReadWorkerReportLine(std::string_view line);

using RecordTags = std::vector<std::pair<std::string, std::string>>;
std::string RecordPlaceLine(std::string_view logPath, std::string_view imageName, long long startMs,
                            std::string_view boardId = {}, const RecordTags& tags = {});
constexpr char kStopWord[] = "stop";
constexpr char kKeptWord[] = "kept";

struct ParentWord {
    enum class Kind { RecordPlace, Stop, Kept, Unknown };
    Kind kind = Kind::Unknown;
    std::string logPath;
    std::string imageName;
    long long startMs = 0;
    std::string boardId;
    RecordTags tags;
};

ParentWord ReadParentWord(std::string_view line);

// One field as it stands in a line, and back; nullopt for a field that no
// worker writes (a stray '%', a byte that should have been encoded).
std::string EncodeReportField(std::string_view value);
std::optional<std::string> DecodeReportField(std::string_view field);

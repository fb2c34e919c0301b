#pragma once
// What a worker (cli/Worker.h) tells the process that started it, one line
// each, written and read here only:
//   device PATH              the device the port stands for
//   step NAME                handshake, erase, program, eeprom, finish
//   progress DONE TOTAL      line time of the update done, of all it takes (ms)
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
// Fields are separated by one space. In a field, every byte outside '!' to
// '~', and '%' itself, is written as %XX, so no value (a path with a line end
// in it, a reason that looks like a result) can split a line or forge one.

#include <optional>
#include <string>
#include <string_view>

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
std::string ProgressReportLine(long long done, long long total);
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
    WorkerResult result;
};

WorkerReportLine ReadWorkerReportLine(std::string_view line);

// One field as it stands in a line, and back; nullopt for a field that no
// worker writes (a stray '%', a byte that should have been encoded).
std::string EncodeReportField(std::string_view value);
std::optional<std::string> DecodeReportField(std::string_view field);

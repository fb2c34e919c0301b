#pragma once
// The record of one update, kept for the months after it: which image a
// device received, when, through which adapter, and how it ended. One JSON
// object a line, appended to a log (--log) and printed on standard output
// (--json), by the station and the plain command line alike.

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "cli/options/ChosenImage.h"
#include "cli/report/DeviceProgress.h"
#include "cli/report/WorkerReport.h"
#include "platform/AppendFile.h"
#include "platform/PortNames.h"

using WallClock = std::chrono::system_clock;

struct UpdateRecord {
    WallClock::time_point start;
    WallClock::time_point end;
    ChosenImage image;
    DeviceProgress device;   // port, device path, result, step, reason, figures, bootloader's reply
    SerialPortInfo adapter;  // the USB adapter's identity, where known
    // Given by the user, written as given (escaped): --tag's fields, and the
    // board's id typed at a station (--ask-board-id), empty for none.
    RecordTags tags;
    std::string boardId;
};

// The tags as one JSON object: {"lot":"42","operator":"ann"}, {} for none.
std::string TagsJson(const std::vector<std::pair<std::string, std::string>>& tags);

// "2027-01-03T00:41:07.123Z": UTC, ISO 8601, with milliseconds.
std::string UtcTime(WallClock::time_point time);

// The record as one JSON object and its line end. Absent values are null.
std::string RecordLine(const UpdateRecord& record);

// The adapter behind `port` (as given) whose device `device` resolves to,
// among the ports `present`; an empty one when it is none of them.
SerialPortInfo AdapterOf(const std::string& port, const std::string& device,
                         const std::vector<SerialPortInfo>& present);

// A record begun as the update of `port` starts: now, the device the port
// leads to, its adapter among `present`.
UpdateRecord BeginRecord(const std::string& port, const std::string& device, const ChosenImage& image,
                         const std::vector<SerialPortInfo>& present);

// Where the records go as updates end: a log file (--log), standard output
// (--json), both or neither.
class UpdateRecords {
public:
    // False, with `problem` in one line, when the log cannot be opened.
    // With `print`, each record kept is printed on standard output too.
    bool Open(const std::string& logPath, bool print, std::string& problem);
    // Appends the record to the log in one write (several tools may append
    // to one log at once: each line lands whole) and puts it on the disk
    // before this returns; then prints it. False, with `problem`, when the
    // log did not take it whole: the file is left without it.
    bool Keep(const UpdateRecord& record, std::string& problem);

    const std::string& LogPath() const { return logPath_; }

private:
    std::string logPath_;
    AppendFile log_;
    bool print_ = false;
};

// Whether the log at `logPath` ends with `record`'s own line among its last
// records (the same port and start): kept by a process that ended before it
// could say so.
bool LogHoldsRecord(const std::string& logPath, const UpdateRecord& record);

// Keeps the record of an update ended as `device` tells: ended now, then
// kept. False, with `problem`, when it was not.
bool KeepRecord(UpdateRecords& records, UpdateRecord& record, const DeviceProgress& device, std::string& problem);

// The update records: their JSON line, the log they are appended to.
#include "cli/record/UpdateRecord.h"

#include <cstdio>
#include <filesystem>

#include "cli/text/JsonText.h"
#include "platform/BuildVersion.h"
#include "platform/InputFile.h"
#include "platform/PrintableText.h"

namespace {

// The device a path leads to, links followed; the path when it leads nowhere.
std::string ResolvedDevice(const std::string& path) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(path, error);
    return error || path.empty() ? path : resolved.string();
}

// Ended now, as `device` tells.
void EndRecord(UpdateRecord& record, const DeviceProgress& device) {
    record.end = WallClock::now();
    const std::string begunDevice = record.device.device;
    record.device = device;
    // A worker that never told its device leaves the one its port led to.
    if (record.device.device.empty()) record.device.device = begunDevice;
}

}  // namespace

std::string UtcTime(WallClock::time_point time) {
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss<std::chrono::milliseconds> clock{milliseconds - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

std::string TagsJson(const std::vector<std::pair<std::string, std::string>>& tags) {
    std::string object = "{";
    for (const auto& [key, value] : tags) {
        if (object.size() > 1) object += ',';
        object += Json(key);
        object += ':';
        object += Json(value);
    }
    return object + "}";
}

std::string RecordLine(const UpdateRecord& record) {
    const DeviceProgress& d = record.device;
    const SentImage& sent = record.image.sent;
    char figures[96];
    std::snprintf(figures, sizeof figures, ",\"seconds\":%.1f,\"blocks\":%d,\"bytes\":%d", d.seconds, d.blocks,
                  d.bytes);
    // The command line's fields first, in the order it always gave them.
    return "{\"port\":" + Json(d.port) + ",\"device\":" + JsonOrNull(d.device) +
           ",\"result\":" + Json(d.updated ? "updated" : "failed") +
           ",\"step\":" + (d.updated ? "null" : JsonOrNull(d.failedStep)) +
           ",\"reason\":" + (d.updated ? "null" : JsonOrNull(d.reason)) + ",\"state\":" + JsonOrNull(d.deviceState) +
           figures + ",\"image\":" + Json(record.image.source) + ",\"imageBlocks\":" + std::to_string(sent.blocks) +
           ",\"imageBytes\":" + std::to_string(sent.bytes) + ",\"sha256\":" + Json(sent.sha256) +
           ",\"start\":" + Json(UtcTime(record.start)) + ",\"end\":" + Json(UtcTime(record.end)) +
           ",\"toolVersion\":" + Json(VELKO_VERSION) + ",\"usbVid\":" + JsonOrNull(record.adapter.vendorId) +
           ",\"usbPid\":" + JsonOrNull(record.adapter.productId) +
           ",\"usbSerial\":" + JsonOrNull(record.adapter.serialNumber) +
           ",\"bootloaderVersion\":" + JsonOrNull(d.bootloaderVersion) + ",\"retried\":" + std::to_string(d.retried) +
           ",\"boardId\":" + JsonOrNull(record.boardId) + ",\"tags\":" + TagsJson(record.tags) + "}\n";
}

SerialPortInfo AdapterOf(const std::string& port, const std::string& device,
                         const std::vector<SerialPortInfo>& present) {
    const std::string resolved = ResolvedDevice(device.empty() ? port : device);
    for (const SerialPortInfo& info : present)
        if (info.device == resolved || info.device == port || (!info.byId.empty() && info.byId == port) ||
            (!info.byPath.empty() && info.byPath == port))
            return info;
    return {};
}

UpdateRecord BeginRecord(const std::string& port, const std::string& device, const ChosenImage& image,
                         const std::vector<SerialPortInfo>& present) {
    UpdateRecord record;
    record.start = WallClock::now();
    record.image = image;
    record.device.port = port;
    record.device.device = device;
    record.adapter = AdapterOf(port, record.device.device, present);
    return record;
}

bool UpdateRecords::Open(const std::string& logPath, bool print, std::string& problem) {
    print_ = print;
    logPath_ = logPath;
    if (logPath.empty()) return true;
    std::string error;
    if (log_.Open(logPath.c_str(), error, AppendFile::Readers::Shared)) return true;
    problem = "the log " + PrintableText(logPath_.c_str()) + " cannot be written: " + error;
    return false;
}

bool UpdateRecords::Keep(const UpdateRecord& record, std::string& problem) {
    const std::string line = RecordLine(record);
    if (!logPath_.empty()) {
        std::string error;
        // A log rotated, deleted or replaced under a running tool: the record
        // still goes into the file opened at the start, where it was asked
        // for, and the tool says it no longer is where the name leads.
        std::string moved;
        const bool stillThere = log_.StillAt(logPath_.c_str(), moved);
        if (!log_.Append(line.data(), line.size()))
            error = "the record was not taken whole (the disk full, or the file at its size limit?)";
        else if (!log_.Sync(error))
            error = "the record may not be on the disk: " + error;
        else if (!stillThere)
            error = "it is no longer the file opened at the start (" + moved +
                    "); this record went into the file opened then";
        if (!error.empty()) {
            problem = "the log " + PrintableText(logPath_.c_str()) + " cannot be written: " + error;
            return false;
        }
    }
    if (print_) {
        std::fputs(line.c_str(), stdout);
        std::fflush(stdout);
    }
    return true;
}

bool LogHoldsRecord(const std::string& logPath, const UpdateRecord& record) {
    std::string error;
    std::FILE* file = OpenInputFile(logPath.c_str(), error);
    if (file == nullptr) return false;
    // The record went in a moment before its keeper ended; other tools may
    // have appended a few since.
    constexpr long kTail = 1 << 20;
    long size = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) size = std::ftell(file);
    std::string text;
    if (size >= 0 && std::fseek(file, size > kTail ? size - kTail : 0, SEEK_SET) == 0) {
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, got);
    }
    std::fclose(file);
    const std::string head = "{\"port\":" + Json(record.device.port) + ",";
    const std::string start = ",\"start\":" + Json(UtcTime(record.start)) + ",";
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string_view line(text.data() + at, end - at);
        if (line.substr(0, head.size()) == head && line.find(start) != std::string_view::npos) return true;
        at = end + 1;
    }
    return false;
}

bool KeepRecord(UpdateRecords& records, UpdateRecord& record, const DeviceProgress& device, std::string& problem) {
    EndRecord(record, device);
    return records.Keep(record, problem);
}

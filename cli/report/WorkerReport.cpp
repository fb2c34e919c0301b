// The report lines between a worker and its parent, written and read.
#include "cli/report/WorkerReport.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr char kDevice[] = "device";
constexpr char kStep[] = "step";
constexpr char kProgress[] = "progress";
constexpr char kRound[] = "round";
constexpr char kProblem[] = "problem";
constexpr char kTrace[] = "trace";
constexpr char kLink[] = "link";
constexpr char kResult[] = "result";
constexpr char kRecord[] = "record";
constexpr char kUpdated[] = "updated";
constexpr char kAnswered[] = "answered";
constexpr char kFailed[] = "failed";

bool StandsAsItIs(unsigned char byte) { return byte > ' ' && byte <= '~' && byte != '%'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::vector<std::string_view> Fields(std::string_view line) {
    std::vector<std::string_view> fields;
    for (size_t at = 0;;) {
        const size_t space = line.find(' ', at);
        fields.push_back(line.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at));
        if (space == std::string_view::npos) return fields;
        at = space + 1;
    }
}

template <typename Number>
bool ReadNumber(std::string_view field, Number& number) {
    if (field.empty() || field.front() == '-') return false;
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), number);
    return error == std::errc() && end == field.data() + field.size();
}

// "12.3": digits, a point, one digit, as the worker writes its seconds.
bool ReadSeconds(std::string_view field, double& seconds) {
    const size_t point = field.find('.');
    long long whole = 0;
    int tenths = 0;
    if (point == std::string_view::npos || point + 2 != field.size()) return false;
    if (!ReadNumber(field.substr(0, point), whole) || !ReadNumber(field.substr(point + 1), tenths)) return false;
    seconds = static_cast<double>(whole) + tenths / 10.0;
    return true;
}

std::string Line(const char* kind, std::initializer_list<std::string_view> values) {
    std::string line = kind;
    for (const std::string_view value : values) line.append(1, ' ').append(EncodeReportField(value));
    return line;
}

bool ReadResult(const std::vector<std::string_view>& fields, WorkerResult& result) {
    if (fields.size() != 8) return false;
    const std::optional<std::string> step = DecodeReportField(fields[2]);
    const std::optional<std::string> reason = DecodeReportField(fields[6]);
    const std::optional<std::string> device = DecodeReportField(fields[7]);
    if (!step || !reason || !device) return false;
    if (fields[1] != kUpdated && fields[1] != kAnswered && fields[1] != kFailed) return false;
    result.updated = fields[1] == kUpdated;
    result.answered = fields[1] == kAnswered;
    // An updated or answering device failed nowhere; a failed one failed somewhere.
    if ((result.updated || result.answered) != step->empty()) return false;
    result.step = *step;
    result.reason = *reason;
    result.device = *device;
    return ReadSeconds(fields[3], result.seconds) && ReadNumber(fields[4], result.blocks) &&
           ReadNumber(fields[5], result.bytes);
}

}  // namespace

std::string EncodeReportField(std::string_view value) {
    std::string field;
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (StandsAsItIs(byte)) {
            field += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
        field += escaped;
    }
    return field;
}

std::optional<std::string> DecodeReportField(std::string_view field) {
    std::string value;
    for (size_t at = 0; at < field.size(); ++at) {
        const auto byte = static_cast<unsigned char>(field[at]);
        if (StandsAsItIs(byte)) {
            value += field[at];
            continue;
        }
        if (byte != '%' || at + 2 >= field.size()) return std::nullopt;
        const int high = HexDigit(field[at + 1]), low = HexDigit(field[at + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        value += static_cast<char>(high << 4 | low);
        at += 2;
    }
    return value;
}

std::string DeviceReportLine(std::string_view path) { return Line(kDevice, {path}); }

std::string StepReportLine(std::string_view step) { return Line(kStep, {step}); }

std::string ProgressReportLine(long long done, long long total, int blocks, int bytes) {
    return Line(kProgress, {std::to_string(done), std::to_string(total), std::to_string(blocks), std::to_string(bytes)});
}

std::string RoundReportLine(int round, int rounds) {
    return Line(kRound, {std::to_string(round), std::to_string(rounds)});
}

std::string ProblemReportLine(std::string_view text) { return Line(kProblem, {text}); }

std::string TraceReportLine(std::string_view text) { return Line(kTrace, {text}); }

std::string LinkReportLine(std::string_view versionReply, long long retried) {
    return Line(kLink, {versionReply, std::to_string(retried)});
}

std::string ResultReportLine(const WorkerResult& result) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", result.seconds);
    return Line(kResult, {result.updated ? kUpdated : result.answered ? kAnswered : kFailed, result.step, seconds, std::to_string(result.blocks),
                          std::to_string(result.bytes), result.reason, result.device});
}

WorkerReportLine ReadWorkerReportLine(std::string_view line) {
    const auto Garbled = [] {
        WorkerReportLine garbled;
        garbled.kind = WorkerReportLine::Kind::Garbled;
        return garbled;
    };
    const std::vector<std::string_view> fields = Fields(line);
    WorkerReportLine read;
    const std::string_view kind = fields.front();
    using Kind = WorkerReportLine::Kind;
    if (kind == kDevice || kind == kStep || kind == kProblem || kind == kTrace) {
        read.kind = kind == kDevice ? Kind::Device : kind == kStep ? Kind::Step : kind == kProblem ? Kind::Problem : Kind::Trace;
        std::optional<std::string> text;
        if (fields.size() == 2) text = DecodeReportField(fields[1]);
        if (!text) return Garbled();
        read.text = *text;
        return read;
    }
    if (kind == kProgress) {
        read.kind = Kind::Progress;
        if (fields.size() != 5 || !ReadNumber(fields[1], read.done) || !ReadNumber(fields[2], read.total) ||
            read.done > read.total || !ReadNumber(fields[3], read.result.blocks) ||
            !ReadNumber(fields[4], read.result.bytes))
            return Garbled();
        return read;
    }
    if (kind == kRound) {
        read.kind = Kind::Round;
        if (fields.size() != 3 || !ReadNumber(fields[1], read.done) || !ReadNumber(fields[2], read.total) ||
            read.done < 1 || read.done > read.total)
            return Garbled();
        return read;
    }
    if (kind == kLink) {
        read.kind = Kind::Link;
        std::optional<std::string> version;
        if (fields.size() == 3) version = DecodeReportField(fields[1]);
        if (!version || !ReadNumber(fields[2], read.done)) return Garbled();
        read.text = *version;
        return read;
    }
    if (kind == kResult) {
        read.kind = Kind::Result;
        if (!ReadResult(fields, read.result)) return Garbled();
        return read;
    }
    return {};
}

std::string RecordPlaceLine(std::string_view logPath, std::string_view imageName, long long startMs,
                            std::string_view boardId, const RecordTags& tags) {
    std::string line = Line(kRecord, {logPath, imageName, std::to_string(startMs), boardId});
    for (const auto& [key, value] : tags)
        line.append(1, ' ').append(EncodeReportField(key)).append(1, ' ').append(EncodeReportField(value));
    return line;
}

ParentWord ReadParentWord(std::string_view line) {
    ParentWord word;
    if (line == kStopWord) word.kind = ParentWord::Kind::Stop;
    if (line == kKeptWord) word.kind = ParentWord::Kind::Kept;
    const std::vector<std::string_view> fields = Fields(line);
    long long startMs = 0;
    if (fields.size() < 5 || fields.size() % 2 == 0 || fields[0] != kRecord || !ReadNumber(fields[3], startMs))
        return word;
    const std::optional<std::string> logPath = DecodeReportField(fields[1]);
    const std::optional<std::string> imageName = DecodeReportField(fields[2]);
    const std::optional<std::string> boardId = DecodeReportField(fields[4]);
    if (!logPath || !imageName || !boardId) return word;
    RecordTags tags;
    for (size_t at = 5; at + 1 < fields.size(); at += 2) {
        const std::optional<std::string> key = DecodeReportField(fields[at]);
        const std::optional<std::string> value = DecodeReportField(fields[at + 1]);
        if (!key || !value) return word;
        tags.emplace_back(*key, *value);
    }
    return {.kind = ParentWord::Kind::RecordPlace,
            .logPath = *logPath,
            .imageName = *imageName,
            .startMs = startMs,
            .boardId = *boardId,
            .tags = tags};
}

#include "link/Trace.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "platform/AppendFile.h"
#include "platform/Environment.h"

bool TraceEnabled = false;

namespace {

using Clock = std::chrono::steady_clock;

// Taken as the program's statics are set up, before the window exists.
const Clock::time_point toolStarted = Clock::now();

// A whole update writes a few hundred kilobytes of trace; writing every
// 64 KiB keeps memory small and the writes few.
constexpr size_t kFlushSize = 64 * 1024;

constexpr char kClosingText[] = " trace ends here: the file cannot grow (a full disk or a file-size limit)\n";

AppendFile traceFile;
bool fileOpen = false;
void (*echo)(const std::string& line) = nullptr;
std::string pending;
size_t lineBegin = 0;  // where the line being made begins in `pending`
std::string source;
size_t writers = 1;  // the processes that trace into the file at once

// The time, the source and the kind that begin a line.
std::string LineStart(char kind) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - toolStarted).count();
    char stamp[32];
    const int length = std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                                     static_cast<long long>(elapsed % 1000));
    std::string start(stamp, static_cast<size_t>(length));
    if (!source.empty()) start.append(source).append(1, ' ');
    start += kind;
    return start;
}

void BeginLine(char kind) {
    lineBegin = pending.size();
    pending += LineStart(kind);
}

void AppendHex(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char text[3] = {' ', kDigits[byte >> 4], kDigits[byte & 0x0F]};
    pending.append(text, sizeof text);
}

void EndLine() {
    if (echo != nullptr) {
        std::string line = pending.substr(lineBegin);
        // The front end names the device where several are traced.
        if (!source.empty()) line.erase(line.find(' ') + 1, source.size() + 1);
        echo(line);
    }
    pending += '\n';
    if (!fileOpen) pending.clear();
    if (pending.size() >= kFlushSize) FlushTrace();
}

void TextLine(char kind, const char* text) {
    BeginLine(kind);
    pending += ' ';
    pending += text;
    EndLine();
}

// The room the lines of a file near its limit leave for the closing line of
// every process tracing into it, so that each can end its part with its own;
// a later closing line may take a few more digits for its time.
size_t ClosingRoom(const std::string& closing) { return (closing.size() + 8) * writers; }

// The length of the whole lines at the start of `lines` that fit in `room`.
size_t WholeLinesWithin(const std::string& lines, size_t room) {
    if (room >= lines.size()) return lines.size();
    const size_t lastEnd = room == 0 ? std::string::npos : lines.rfind('\n', room - 1);
    return lastEnd == std::string::npos ? 0 : lastEnd + 1;
}

// When the pending lines do not fit: as many whole lines as the file still
// has room for beside the closing lines, followed by the '!' line that says
// the trace ends there. Where the others' closing lines have taken the room
// for lines, that line alone; where even it does not fit, the whole lines
// that do.
void GiveUpTrace(const std::string& closing, size_t room) {
    fileOpen = false;
    TraceEnabled = echo != nullptr;
    const size_t reserved = ClosingRoom(closing);
    const size_t linesRoom = room >= reserved        ? room - reserved
                             : room < closing.size() ? room
                             : writers == 1          ? room - closing.size()
                                                     : 0;
    std::string last = pending.substr(0, WholeLinesWithin(pending, linesRoom));
    if (last.size() + closing.size() <= room) last += closing;
    if (!last.empty()) traceFile.Append(last.data(), last.size());
    traceFile.Close();
}

// A tool that ends without EndTrace (exit() when its display goes away)
// still writes out what it traced. Defined after what it writes, so that it
// is destroyed before them.
struct TraceAtExit {
    ~TraceAtExit() { EndTrace(); }
} traceAtExit;

}  // namespace

bool StartTrace(const char* path, std::string& error) {
    EndTrace();
    if (!traceFile.Open(path, error)) return false;
    fileOpen = true;
    TraceEnabled = true;
    return true;
}

void EchoTrace(void (*lineEnded)(const std::string& line)) {
    echo = lineEnded;
    TraceEnabled = fileOpen || echo != nullptr;
}

std::string StartTraceAsAsked(const std::string& optionPath) {
    const std::optional<std::string> path =
        optionPath.empty() ? EnvironmentValue("VELKO_TRACE") : std::optional<std::string>(optionPath);
    if (!path || path->empty()) return {};
    std::string error;
    if (StartTrace(path->c_str(), error)) return {};
    return "no trace is written to " + *path + ": " + error;
}

void SetTraceSource(const std::string& name, int sharers) {
    source = name;
    writers = sharers > 1 ? static_cast<size_t>(sharers) : 1;
}

void FlushTrace() {
    if (!fileOpen || pending.empty()) {
        pending.clear();
        return;
    }
    // The room left is looked at and taken in one turn, with the other
    // processes tracing into the file kept out meanwhile.
    const AppendFile::ExclusiveTurn turn(traceFile);
    const std::string closing = LineStart('!') + kClosingText;
    size_t room = traceFile.RoomBeforeLimit();
    const size_t reserved = ClosingRoom(closing);
    // A trace that cannot be written (a full disk, a file-size limit) is
    // given up, never the update.
    if (room >= reserved && pending.size() <= room - reserved) {
        if (traceFile.Append(pending.data(), pending.size())) {
            pending.clear();
            return;
        }
        room = traceFile.RoomLeft();  // what a full disk took before it failed
    }
    GiveUpTrace(closing, room);
    pending.clear();
}

void EndTrace() {
    FlushTrace();
    fileOpen = false;
    echo = nullptr;
    TraceEnabled = false;
    traceFile.Close();
}

void TraceBytes(char direction, const uint8_t* bytes, size_t count) {
    TraceByteLine line(direction);
    for (size_t i = 0; i < count; ++i) line.Add(bytes[i]);
    line.End();
}

void TraceFault(const char* text) {
    if (TraceEnabled) TextLine('!', text);
}

void TraceNote(const std::string& text) {
    if (TraceEnabled) TextLine('#', text.c_str());
}

void TraceByteLine::Append(uint8_t byte) {
    if (!started_) BeginLine(direction_);
    started_ = true;
    AppendHex(byte);
}

void TraceByteLine::End() {
    if (started_) EndLine();
    started_ = false;
}

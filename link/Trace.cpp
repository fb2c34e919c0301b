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

AppendFile traceFile;
std::string pending;
std::string source;

void BeginLine(char kind) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - toolStarted).count();
    char stamp[32];
    const int length = std::snprintf(stamp, sizeof stamp, "%lld.%03lld ", static_cast<long long>(elapsed / 1000),
                                     static_cast<long long>(elapsed % 1000));
    pending.append(stamp, static_cast<size_t>(length));
    if (!source.empty()) pending.append(source).append(1, ' ');
    pending += kind;
}

void AppendHex(uint8_t byte) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char text[3] = {' ', kDigits[byte >> 4], kDigits[byte & 0x0F]};
    pending.append(text, sizeof text);
}

void EndLine() {
    pending += '\n';
    if (pending.size() >= kFlushSize) FlushTrace();
}

void TextLine(char kind, const char* text) {
    BeginLine(kind);
    pending += ' ';
    pending += text;
    EndLine();
}

// After a flush that did not fit: as many whole lines as the file still has
// room for, followed by a '!' line that says the trace ends there, if that
// fits at all.
void GiveUpTrace() {
    TraceEnabled = false;
    std::string lines;
    lines.swap(pending);
    BeginLine('!');
    pending += " trace ends here: the file cannot grow (a full disk or a file-size limit)\n";
    const size_t room = traceFile.RoomLeft();
    if (pending.size() <= room) {
        const size_t lastEnd = room > pending.size() ? lines.rfind('\n', room - pending.size() - 1) : std::string::npos;
        pending.insert(0, lines, 0, lastEnd == std::string::npos ? 0 : lastEnd + 1);
        traceFile.Append(pending.data(), pending.size());
    }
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
    TraceEnabled = true;
    return true;
}

std::string StartTraceAsAsked() {
    const std::optional<std::string> path = EnvironmentValue("VELKO_TRACE");
    if (!path || path->empty()) return {};
    std::string error;
    if (StartTrace(path->c_str(), error)) return {};
    return "no trace is written to " + *path + ": " + error;
}

void SetTraceSource(const std::string& name) { source = name; }

void FlushTrace() {
    // A trace that cannot be written (a full disk, a file-size limit) is
    // given up, never the update.
    if (TraceEnabled && !pending.empty() && !traceFile.Append(pending.data(), pending.size())) GiveUpTrace();
    pending.clear();
}

void EndTrace() {
    FlushTrace();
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

#pragma once
// A trace of the conversation with the device, for support: with a trace
// started (the tool does so when VELKO_TRACE names a file), one line per
// event is appended to the file:
//   <seconds since the tool started, three decimals> <kind> <what>
// where the kind is '>' for the bytes of a frame or of the wake-up text as
// written, '<' for the bytes of a received frame as they came off the line
// (each byte two upper-case hex digits, separated by spaces), '!' for a fault
// (a time-out, a bad checksum, a hang-up, a failed write) and '#' for a note
// (port opened or closed, stage started or ended). Lines are buffered and
// written out when a stage ends, when the buffer fills and when the trace
// ends, so that tracing does not slow the update.

#include <cstddef>
#include <cstdint>
#include <string>

// True while a trace is being written; every trace call sits behind this one
// test, so that an untraced run pays a branch per event and nothing more.
extern bool TraceEnabled;

// Starts appending to the file at path, which must be a regular file or not
// exist yet. False, with `error` saying why, when it cannot be opened.
bool StartTrace(const char* path, std::string& error);

// Starts the trace in the file `optionPath` names (the command line's
// --trace), or else in the one VELKO_TRACE names, as the tool's users ask
// for one. Result: why it cannot be written there, for the front end to
// tell (the path in it as it was given); empty when it is written or not
// asked for.
std::string StartTraceAsAsked(const std::string& optionPath = {});

// Hands each line as it ends (without its line end, nor the source that
// SetTraceSource gave it) to `lineEnded` as well, with or without a file:
// the command line's --verbose. Null for none; EndTrace ends it too.
void EchoTrace(void (*lineEnded)(const std::string& line));

// Puts `source` (a port's name) in every line after the time, for `sharers`
// processes tracing into one file at once; empty, as at start, for none.
// Near a file-size limit each keeps room for every one's closing line.
void SetTraceSource(const std::string& source, int sharers);
// Writes out the buffered lines.
void FlushTrace();
// Flushes and closes the file; later events are not traced.
void EndTrace();

// A '>' or '<' line of count bytes; none when count is 0.
void TraceBytes(char direction, const uint8_t* bytes, size_t count);
void TraceFault(const char* text);
void TraceNote(const std::string& text);

// The bytes of one frame, handed over as they are written or read, as one
// '>' or '<' line that starts with the first byte and ends with End().
class TraceByteLine {
public:
    explicit TraceByteLine(char direction) : direction_(direction) {}
    void Add(uint8_t byte) {
        if (TraceEnabled) Append(byte);
    }
    void End();

private:
    void Append(uint8_t byte);

    char direction_;
    bool started_ = false;
};

#include "link/BootloaderCommands.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "link/FrameCodec.h"
#include "link/SerialPort.h"
#include "link/Trace.h"
#include "platform/PortIo.h"

uint32_t RetriedAttempts = 0;

namespace {

using Clock = std::chrono::steady_clock;

std::string versionReply;

// Low byte first, top byte dropped: 0x00012345 goes out as 45 23 01.
void PutAddress(uint8_t* at, uint32_t address) {
    at[0] = static_cast<uint8_t>(address);
    at[1] = static_cast<uint8_t>(address >> 8);
    at[2] = static_cast<uint8_t>(address >> 16);
}

int ValidateBlock(const BlockRequest& request) {
    if (request.command != kCommandWriteProgram && request.command != kCommandWriteEeprom &&
        request.command != kCommandBlockWrite)
        return kBadCommand;
    if (request.unitSize == 0) return kUnitSizeZero;
    if (request.unitSize > 2) return kUnitSizeTooBig;
    if (request.blockSize < request.unitSize) return kBlockSmallerThanUnit;
    if (request.dataLength > kMaxBlockData) return kDataTooLong;
    // The checks above leave unitSize at least 1 and blockSize no smaller, so this never divides
    // by zero. With blocks of 8, 16 bytes pass and 20 are refused; 0 bytes pass too.
    if (request.dataLength % request.blockSize != 0) return kDataNotWholeBlocks;
    return 0;
}

// What the conversation on the port has shown so far.
struct Line {
    HANDLE port = nullptr;
    uint32_t opening = 0;             // PortOpenings() when it was opened
    Clock::duration byteTime{};       // ten bits at the port's baud; zero when unknown
    Clock::time_point requestsEnd{};  // when the line has carried out the last request sent
    int pacedInARow = 0;              // frames in a row that came at the line's pace
    int earlyReplies = 0;             // replies to first attempts that came sooner than the line's pace
    int droppedThenSilent = 0;        // frames dropped as too soon, then silence, since a clean one came in time
    bool timed = false;               // the line paces its replies, so they are judged by its time
    uint16_t strays = 0;              // replies owed to earlier exchanges that may still come
};

Line current;

Line& LineOf(HANDLE port) {
    if (current.port != port || current.opening != PortOpenings()) {
        current = Line{};
        current.port = port;
        current.opening = PortOpenings();
        if (const uint32_t baud = PortBaudRate(port))
            current.byteTime =
                std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(10000000000LL / baud));
    }
    return current;
}

void Note(const char* text) {
    if (TraceEnabled) TraceNote(text);
}

// A UART paces the line: a frame's bytes come a character's time apart, and
// a reply to a request sent with nothing owed comes no sooner than the
// request's time (a USB adapter may hand on a whole reply at once, but never
// sooner). Two such frames in a row say so; a moment's stall of the tool
// could fake one. A device on its own USB port, or a pseudo-terminal, answers
// before its request could have crossed a UART, however its bytes trickle in
// (one a USB frame, a millisecond apart, looks like 9600 baud), and three of
// its replies say so.
// `clean`: a first attempt's frame with nothing owed that could come instead.
void LearnPace(Line& line, Clock::time_point began, int stored, bool clean, Clock::time_point earliestReply) {
    if (line.timed || line.earlyReplies == 3 || line.byteTime.count() == 0) return;
    const auto span = Clock::now() - began;
    const auto frameTime = line.byteTime * (stored + 2);  // from its first byte to its last, at least
    if (clean && began < earliestReply) {
        line.pacedInARow = 0;
        ++line.earlyReplies;
        return;
    }
    if (clean || span * 10 >= frameTime * 9) {
        line.timed = ++line.pacedInARow == 2;
        return;
    }
    line.pacedInARow = 0;
}

// Reads the replies still owed to earlier attempts of an exchange, until all
// have come or the line has stayed silent for one read time-out more than
// the taken reply took after the first attempt. Result: those still owed.
uint16_t DiscardLateReplies(HANDLE port, uint16_t owed, Clock::duration replyTook) {
    uint8_t late[kRequestBufferSize];
    auto lastReply = Clock::now();
    while (owed > 0) {
        const auto readStarted = Clock::now();
        const int received = ReceiveFrame(port, late, sizeof late);
        if (received == kLinkFailed) return owed;
        const auto now = Clock::now();
        if (received == kNoReply) {
            if (now - lastReply >= replyTook + (now - readStarted)) return owed;
            continue;
        }
        --owed;
        lastReply = now;
        Note("late reply to an earlier attempt dropped");
    }
    return 0;
}

}  // namespace

int Transact(HANDLE port, uint8_t* buffer, uint16_t txLength, uint16_t rxCapacity, uint16_t attempts) {
    if (attempts == 0) return kNoGoodReply;
    // The reply lands where the request was built; keep the request so that
    // a retry sends it unchanged.
    uint8_t request[kRequestBufferSize];
    if (txLength > sizeof request) return kLinkFailed;
    if (txLength > 0) std::memcpy(request, buffer, txLength);
    Line& line = LineOf(port);
    const auto requestTime = line.byteTime * FrameWireLength(request, txLength);
    const auto firstSent = Clock::now();
    uint16_t owed = 0;  // this exchange's attempts whose replies have not come
    for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) ++RetriedAttempts;
        PortDiscardInput(port);
        const auto onLine = std::max(Clock::now(), line.requestsEnd);
        line.requestsEnd = onLine + requestTime;
        // Nine tenths of the request and one reply byte: room for a fast
        // UART's baud error and the clock's grain.
        const auto earliestReply = onLine + (requestTime + line.byteTime) * 9 / 10;
        const int sent = SendFrame(port, request, txLength);
        if (sent < 0) return sent;
        ++owed;
        int received = 0;
        Clock::time_point began;
        bool dropped = false;
        for (;;) {
            received = ReceiveFrame(port, buffer, rxCapacity, began);
            const bool clean = attempt == 0 && !dropped && line.strays == 0;
            if (received >= 0) LearnPace(line, began, received, clean, earliestReply);
            const bool frame = received >= 0 || received == kBadChecksum;
            if (!frame || !line.timed) break;
            if (began >= earliestReply) {
                // A retry's reply may be in time by chance, as where the
                // line's own latency is close to a request's time.
                if (clean) line.droppedThenSilent = 0;
                break;
            }
            // An earlier attempt's reply answers this request as well.
            if (owed > 1 && line.strays == 0) break;
            Note("reply dropped: it began before the request could reach the device");
            if (line.strays > 0) --line.strays;
            dropped = true;
        }
        if (received == kBadChecksum) --owed;
        if (received == kNoReply || received == kBadChecksum) {
            // Twice a frame too early and then nothing, with no reply in time
            // between, in this exchange or across several (whose retries
            // take the next early reply as their first attempt's): replies
            // come faster than the baud rate, as from a device with its own
            // USB port.
            if (dropped && received == kNoReply && ++line.droppedThenSilent == 2) {
                line.timed = false;
                line.earlyReplies = 3;
                Note("replies come faster than the line's baud: no longer judged by time");
            }
            continue;
        }
        if (received < 0) return received;
        --owed;
        if (line.strays > 0) {
            // This may be an earlier exchange's reply: ask again and take the
            // answer to that. A reply that follows this one at once comes too
            // soon for the new request, or waits at its purge; where more
            // than one may follow, the line is let fall silent first.
            if (line.strays + owed > 1)
                DiscardLateReplies(port, static_cast<uint16_t>(std::min(line.strays + owed, 0xFFFF)),
                                   Clock::duration::zero());
            line.strays = 0;
            owed = 0;
            if (attempt + 1 == attempts) {
                Note("replies out of order: no attempt left to send the request again");
                return kRepliesOutOfOrder;
            }
            Note("a reply to an earlier request may have been taken: sending the request again");
            continue;
        }
        if (owed > 0) line.strays = DiscardLateReplies(port, owed, Clock::now() - firstSent);
        return received;
    }
    line.strays = static_cast<uint16_t>(std::min(line.strays + owed, 0xFFFF));
    return kNoGoodReply;
}

int WriteBlock(HANDLE port, const BlockRequest& request, const uint8_t* data) {
    if (const int invalid = ValidateBlock(request)) return invalid;
    uint8_t buffer[kRequestBufferSize] = {};
    buffer[0] = request.command;
    // The device gets blocks, not bytes: 16 bytes in blocks of 8 give 2.
    buffer[1] = static_cast<uint8_t>(request.dataLength / request.blockSize);
    PutAddress(buffer + 2, request.address);
    if (request.dataLength > 0) std::memcpy(buffer + 5, data, request.dataLength);
    const int result =
        Transact(port, buffer, static_cast<uint16_t>(5 + request.dataLength), kRequestBufferSize, request.attempts);
    return result < 0 ? result : request.dataLength;
}

int EraseRows(HANDLE port, uint32_t address, uint8_t count, uint8_t attempts) {
    uint8_t buffer[kRequestBufferSize] = {kCommandErase, count};
    PutAddress(buffer + 2, address);
    const int result = Transact(port, buffer, 5, kRequestBufferSize, attempts);
    return result < 0 ? result : buffer[1];
}

int ReadVersion(HANDLE port) {
    uint8_t buffer[kRequestBufferSize] = {kCommandReadVersion, 0x02};
    const int result = Transact(port, buffer, 2, kRequestBufferSize, kCommandAttempts);
    if (result > 0) {
        // The stored bytes end with the checksum, which is no part of the reply.
        static const char digits[] = "0123456789ABCDEF";
        versionReply.clear();
        for (int i = 0; i + 1 < result; ++i) versionReply.append({digits[buffer[i] >> 4], digits[buffer[i] & 15]});
    }
    return result;
}

std::string LastVersionReply() { return versionReply; }

int SendFinish(HANDLE port) {
    uint8_t buffer[kRequestBufferSize] = {kCommandFinish, 0x01, 0x00, 0x00, 0x00, 0xFF};
    return Transact(port, buffer, 6, kRequestBufferSize, kCommandAttempts);
}

int SendWakeString(HANDLE port) {
    DWORD written = 0;
    const BOOL sent = PortWrite(port, kWakeString, kWakeStringLength, &written);
    if (TraceEnabled) {
        // Traces only the bytes reported as written, so a short write shows as it went out.
        TraceBytes('>', reinterpret_cast<const uint8_t*>(kWakeString), written);
        if (!sent || written != kWakeStringLength) TraceFault("write failed");
    }
    return static_cast<int>(written);
}

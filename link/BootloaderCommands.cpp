#include "link/BootloaderCommands.h"

#include <chrono>
#include <cstring>

#include "link/FrameCodec.h"
#include "link/Trace.h"
#include "platform/PortIo.h"

namespace {

using Clock = std::chrono::steady_clock;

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
    if (request.dataLength % request.blockSize != 0) return kDataNotWholeBlocks;
    return 0;
}

// The protocol has no sequence numbers: a reply says nothing of which request
// it answers. An attempt that timed out may still be answered, late, and its
// retry is answered too, so an exchange that needed `retries` more attempts
// can have that many replies still on their way after the one it took. Taken
// for the next request's, each would acknowledge a request the device may
// never have carried out, and shift every later acknowledgement by one. So
// they are read and dropped here, until every attempt is accounted for or the
// line has stayed silent for one read time-out more than the taken reply took
// after the first attempt: a device answers its requests one after another,
// so that is about as slow as it is answering just now, with a time-out to
// spare. An undisturbed exchange never gets here, and keeps its bytes and its
// time on the line.
void DiscardLateReplies(HANDLE port, uint16_t retries, Clock::duration replyTook) {
    uint8_t late[kRequestBufferSize];
    auto lastReply = Clock::now();
    while (retries > 0) {
        const auto readStarted = Clock::now();
        const int received = ReceiveFrame(port, late, sizeof late);
        if (received == kLinkFailed) return;
        const auto now = Clock::now();
        if (received == kNoReply) {
            // This read met a read time-out of silence (or a line that talked
            // without a frame for as long).
            if (now - lastReply >= replyTook + (now - readStarted)) return;
            continue;
        }
        --retries;
        lastReply = now;
        if (TraceEnabled) TraceNote("late reply to an earlier attempt dropped");
    }
}

}  // namespace

int Transact(HANDLE port, uint8_t* buffer, uint16_t txLength, uint16_t rxCapacity, uint16_t attempts) {
    if (attempts == 0) return kNoGoodReply;
    // The reply lands where the request was built; keep the request so that
    // a retry sends it unchanged.
    uint8_t request[kRequestBufferSize];
    if (txLength > sizeof request) return kLinkFailed;
    if (txLength > 0) std::memcpy(request, buffer, txLength);
    const auto firstSent = Clock::now();
    for (uint16_t attempt = 0; attempt < attempts; ++attempt) {
        // The bootloader speaks only to answer, so nothing that arrived before
        // this request can be its reply: it is a reply that came too late for
        // an earlier attempt.
        PortDiscardInput(port);
        const int sent = SendFrame(port, request, txLength);
        if (sent < 0) return sent;
        const int received = ReceiveFrame(port, buffer, rxCapacity);
        if (received == kNoReply || received == kBadChecksum) continue;
        if (received >= 0 && attempt > 0)
            DiscardLateReplies(port, attempt, Clock::now() - firstSent);
        return received;
    }
    return kNoGoodReply;
}

int WriteBlock(HANDLE port, const BlockRequest& request, const uint8_t* data) {
    if (const int invalid = ValidateBlock(request)) return invalid;
    uint8_t buffer[kRequestBufferSize] = {};
    buffer[0] = request.command;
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
    return Transact(port, buffer, 2, kRequestBufferSize, kCommandAttempts);
}

int SendFinish(HANDLE port) {
    uint8_t buffer[kRequestBufferSize] = {kCommandFinish, 0x01, 0x00, 0x00, 0x00, 0xFF};
    return Transact(port, buffer, 6, kRequestBufferSize, kCommandAttempts);
}

int SendWakeString(HANDLE port) {
    DWORD written = 0;
    const BOOL sent = PortWrite(port, kWakeString, kWakeStringLength, &written);
    if (TraceEnabled) {
        TraceBytes('>', reinterpret_cast<const uint8_t*>(kWakeString), written);
        if (!sent || written != kWakeStringLength) TraceFault("write failed");
    }
    return static_cast<int>(written);
}

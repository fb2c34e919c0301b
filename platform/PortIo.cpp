#include "platform/PortIo.h"

#include <cstdint>

#include "platform/ByteChannel.h"

BOOL PortRead(HANDLE port, void* buffer, DWORD count, DWORD* got) {
    ByteChannel* channel = FindByteChannel(port);
    if (channel == nullptr) return ReadFile(port, buffer, count, got, nullptr);
    auto* bytes = static_cast<uint8_t*>(buffer);
    DWORD read = 0;
    BOOL ok = TRUE;
    while (read < count) {
        const ByteChannel::ReadResult result = channel->ReadByte(bytes[read]);
        if (result == ByteChannel::ReadResult::Failure) ok = FALSE;
        // A time-out ends the read with ok still TRUE; bytes stored before it, or before a
        // failure, are still counted in got.
        if (result != ByteChannel::ReadResult::Byte) break;
        ++read;
    }
    if (got != nullptr) *got = read;
    return ok;
}

BOOL PortWrite(HANDLE port, const void* buffer, DWORD count, DWORD* written) {
    ByteChannel* channel = FindByteChannel(port);
    if (channel == nullptr) return WriteFile(port, buffer, count, written, nullptr);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    DWORD sent = 0;
    while (sent < count && channel->WriteByte(bytes[sent])) ++sent;
    if (written != nullptr) *written = sent;
    // One refused byte fails the whole call, while written tells how many went before it.
    return sent == count ? TRUE : FALSE;
}

void PortDiscardInput(HANDLE port) {
    if (ByteChannel* channel = FindByteChannel(port))
        channel->DiscardInput();
    else
        PurgeComm(port, PURGE_RXCLEAR);
}

#pragma once
// The frames every bootloader request and reply travels in:
//   0F 0F, the data bytes (04, 05 and 0F each behind a 05), a checksum that
//   makes data plus checksum sum to 0 modulo 256 (escaped the same way), 04.
// One byte per platform read or write call.

#include <chrono>
#include <cstdint>

#include "platform/SerialServices.h"

inline constexpr uint8_t kFrameStart = 0x0F;
inline constexpr uint8_t kFrameEnd = 0x04;
inline constexpr uint8_t kFrameEscape = 0x05;

// Result codes of the frame codec.
inline constexpr int kLinkFailed = -1;    // a read or write call on the port failed
inline constexpr int kNoReply = -2;       // nothing arrived within the read time-out
inline constexpr int kReplyTooLong = -3;  // more bytes than the buffer holds
inline constexpr int kBadChecksum = -4;   // the frame ended, but does not sum to 0

// Writes one frame around `length` data bytes. Result: length, or -1 on the
// first failed write (the frame is then cut off on the line).
int SendFrame(HANDLE port, const uint8_t* data, uint16_t length);

// The bytes SendFrame puts on the wire for `length` data bytes.
int FrameWireLength(const uint8_t* data, uint16_t length);

// Reads one frame into buffer: the data bytes followed by the checksum byte.
// Result: the number of bytes stored (checksum included), or -1 to -4. Bytes
// before a start pair are skipped; a lone 0F inside a body abandons it and a
// further 0F starts a new one. A line that talks but never completes a frame
// ends the call with -2 like a silent one, after kMaxFrameReadBytes bytes.
int ReceiveFrame(HANDLE port, uint8_t* buffer, uint16_t capacity);
// The same, and when a frame ended (a count, or -3 or -4), when the first
// byte of its start pair was read.
int ReceiveFrame(HANDLE port, uint8_t* buffer, uint16_t capacity, std::chrono::steady_clock::time_point& frameBegan);

// The longest reply that fits the commands' 256-byte buffer takes 515 bytes
// on the wire (2 + 2 * 256 + 1, every byte escaped); 1024 leaves room for
// some 500 bytes of noise before it, and a babbling device is given up on
// instead of holding the window for as long as it talks.
inline constexpr unsigned kMaxFrameReadBytes = 1024;

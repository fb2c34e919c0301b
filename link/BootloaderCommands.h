#pragma once
// The bootloader's commands: each one request frame and one reply frame,
// with a bounded number of attempts, plus the raw wake-up text.

#include <cstdint>
#include <string>

#include "platform/SerialServices.h"

// Command codes, the first byte of every request.
inline constexpr uint8_t kCommandReadVersion = 0;
inline constexpr uint8_t kCommandWriteProgram = 2;
inline constexpr uint8_t kCommandErase = 3;
inline constexpr uint8_t kCommandWriteEeprom = 5;
inline constexpr uint8_t kCommandFinish = 6;
// Accepted by WriteBlock, as the bootloader takes it; no pass sends it.
inline constexpr uint8_t kCommandBlockWrite = 7;

// Result codes of the commands; the frame codec's -1 to -4 pass through.
inline constexpr int kNoGoodReply = -5;  // every attempt met silence or a bad checksum
inline constexpr int kBadCommand = -6;   // command not 2, 5 or 7
inline constexpr int kBlockSmallerThanUnit = -7;
inline constexpr int kDataTooLong = -8;  // more than kMaxBlockData bytes
inline constexpr int kDataNotWholeBlocks = -9;
inline constexpr int kUnitSizeZero = -10;
inline constexpr int kUnitSizeTooBig = -11;
// A reply was taken while one owed to an earlier request might still have
// been on its way, and no attempt was left to send the request again.
inline constexpr int kRepliesOutOfOrder = -12;

// Every request is built in, and every reply received into, a buffer of this
// size; the largest request (five header bytes and 250 data bytes) fits.
inline constexpr uint16_t kRequestBufferSize = 256;
inline constexpr uint8_t kMaxBlockData = 250;
// A missing or garbled reply is usually a one-off on the line; four tries
// ride that out, while a device that is gone costs only about a second.
// Every command of the update makes this many.
inline constexpr uint8_t kCommandAttempts = 4;

// The wake-up text, sent raw before each read-version request of the
// handshake.
inline constexpr char kWakeString[] = "#RADOV_UVODU\r\n";
inline constexpr DWORD kWakeStringLength = sizeof(kWakeString) - 1;

// One block write, filled by the caller.
struct BlockRequest {
    uint8_t command;     // 2, 5 or 7
    uint8_t dataLength;  // at most 250, a whole number of blocks
    uint32_t address;    // device address of the first byte; bits 0-23 go out
    uint8_t blockSize;   // bytes per block; the request carries the block count
    uint8_t unitSize;    // 1 or 2, at most blockSize; checked, never sent
    uint16_t attempts;   // handed to Transact
};

// Sends the txLength request bytes in buffer and receives the reply into
// buffer from index 0. Silence and bad checksums use up attempts (-5 when
// none remain, or when attempts is 0, with nothing sent); every attempt sends
// the request as it was on entry. Result: the reply's stored count, -1, -3,
// -5 or -12. A request longer than kRequestBufferSize, which no command
// builds, is refused as a failed write (-1) with nothing sent.
//
// No reply names its request. Proved: on a line that has shown a UART's
// pace, a frame that began before its request could reach the device is
// dropped; one taken while an earlier exchange may still owe a reply counts
// only once the request, sent again, is answered too (-12: no attempt left).
// Not seen: a stray later than its successor's reply where the pace is not
// known, or two strays further apart than a request takes.
int Transact(HANDLE port, uint8_t* buffer, uint16_t txLength, uint16_t rxCapacity, uint16_t attempts);

// Validates request (codes -6 to -11, nothing sent on failure), then writes
// data. Result: dataLength, or a negative code.
int WriteBlock(HANDLE port, const BlockRequest& request, const uint8_t* data);

// Erases `count` bytes' worth of rows from address. Result: the buffer's
// second byte after the exchange (0 to 255): the reply's second byte, or,
// after a reply shorter than two bytes, the request's count byte still there;
// or -1, -3 or -5. The erase pass looks only at the sign.
int EraseRows(HANDLE port, uint32_t address, uint8_t count, uint8_t attempts);

// Result: the reply's stored count (5 from a ready bootloader), or -1, -3 or
// -5.
int ReadVersion(HANDLE port);

// For the record of an update: the attempts Transact sent again after one met
// silence or a bad checksum, or took a reply that may have been another
// request's, since the process began; and the data bytes of
// the last reply to a read-version request, as upper-case hex digits in
// pairs ("0002010A"), empty before one came.
extern uint32_t RetriedAttempts;
std::string LastVersionReply();

// Tells the bootloader the update is complete.
int SendFinish(HANDLE port);

// Writes the wake-up text in one call. Result: the bytes the call reports as
// written (14, or 0 when it failed).
int SendWakeString(HANDLE port);

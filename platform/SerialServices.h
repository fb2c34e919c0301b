#pragma once
// The serial services the tool talks to its port through, under their Win32
// names and meanings. On Windows they are kernel32's own. Elsewhere this
// header declares the names the tool uses, and platform/posix implements them
// over termios, so that nothing above this layer knows which it runs on.
//
// A port handle is never 0 or INVALID_HANDLE_VALUE. All calls belong to one
// thread.

#ifdef _WIN32

#include "platform/WindowsHeader.h"

#else

#include <cstdint>

using HANDLE = void*;
using DWORD = uint32_t;
using BOOL = int;
using BYTE = uint8_t;

// Some C headers define these as macros already; the values agree.
#ifndef TRUE
inline constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
inline constexpr BOOL FALSE = 0;
#endif
inline constexpr DWORD MAXDWORD = 0xFFFFFFFFu;
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~uintptr_t{0});

inline constexpr DWORD GENERIC_READ = 0x80000000u;
inline constexpr DWORD GENERIC_WRITE = 0x40000000u;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

inline constexpr DWORD DTR_CONTROL_DISABLE = 0;
inline constexpr DWORD DTR_CONTROL_ENABLE = 1;
inline constexpr DWORD RTS_CONTROL_DISABLE = 0;
inline constexpr DWORD RTS_CONTROL_ENABLE = 1;
// Set by GetCommState when the port does hardware (CTS/RTS) flow control.
inline constexpr DWORD RTS_CONTROL_HANDSHAKE = 2;

// The tool only ever sets 8N1. The other frame formats stay so that
// GetCommState reports truly what a port was left with, and SetCommState
// writes back whatever it read, as kernel32's do on the Windows build.
inline constexpr BYTE NOPARITY = 0;
inline constexpr BYTE ODDPARITY = 1;
inline constexpr BYTE EVENPARITY = 2;
inline constexpr BYTE MARKPARITY = 3;
inline constexpr BYTE SPACEPARITY = 4;

inline constexpr BYTE ONESTOPBIT = 0;
// Accepted by BuildCommDCBA; a port refuses it in SetCommState.
inline constexpr BYTE ONE5STOPBITS = 1;
inline constexpr BYTE TWOSTOPBITS = 2;

// Line settings. Every port is driven in raw binary mode; the members below
// are the ones that mean something on this platform.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;      // one of the standard termios rates, 50 to 4000000
    DWORD fParity;       // input parity checking
    DWORD fOutxCtsFlow;  // CTS/RTS flow control (with fRtsControl HANDSHAKE)
    DWORD fOutxDsrFlow;  // not available here: SetCommState refuses it
    DWORD fDtrControl;   // DTR_CONTROL_DISABLE or DTR_CONTROL_ENABLE
    DWORD fOutX;         // XON/XOFF on output
    DWORD fInX;          // XON/XOFF on input
    DWORD fRtsControl;   // RTS_CONTROL_DISABLE, _ENABLE or _HANDSHAKE
    BYTE ByteSize;       // 5 to 8
    BYTE Parity;         // NOPARITY, ODDPARITY, EVENPARITY, MARKPARITY, SPACEPARITY
    BYTE StopBits;       // ONESTOPBIT or TWOSTOPBITS
    // On Windows a USB adapter passes what it received on at once when this
    // byte arrives. Nothing to do here, and not read back: the port already
    // asks the kernel for its low-latency mode, which passes every byte on
    // without waiting for the adapter's latency timer.
    char EvtChar;
};

// Time-outs in milliseconds, with the Win32 meanings:
// - ReadIntervalTimeout MAXDWORD with both read totals 0: a read returns at
//   once with whatever is waiting;
// - ReadIntervalTimeout and ReadTotalTimeoutMultiplier MAXDWORD with a
//   constant between them: a read returns as soon as any byte is there, or
//   after the constant with no byte;
// - otherwise a read waits for all requested bytes, at most
//   multiplier * count + constant in total (no limit when both are 0) and at
//   most ReadIntervalTimeout between two bytes (no limit when 0).
// Writes wait at most WriteTotalTimeoutMultiplier * count +
// WriteTotalTimeoutConstant (no limit when both are 0); a write that times
// out succeeds with fewer bytes written than asked for, as kernel32's does.
// A freshly opened port has all five at 0. The tool sets only the second
// regime; all three stay so that the same calls mean the same on both builds.
struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};

// Overlapped input and output is not offered; pass nullptr.
struct OVERLAPPED;

// Opens the serial device at fileName (see platform/PortNames.h) for
// exclusive use, by the conventions Linux programs share: a device that this
// process holds already, that another process has made exclusive
// (TIOCEXCL, honoured by root too), holds the flock of, or names in a live
// UUCP lock file (platform/posix/PortLocks.h) gives INVALID_HANDLE_VALUE, as
// does anything that is not a terminal. While open, the port is exclusive,
// flocked and, where /var/lock takes files, named in a lock file of this
// process. A program that opens a port with none of these conventions cannot
// be seen. Only OPEN_EXISTING is accepted; the share mode is not looked at,
// since ports are never shared. DescribePortFailure (platform/PortFailure.h)
// says why an open failed.
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

BOOL GetCommState(HANDLE file, DCB* dcb);
BOOL SetCommState(HANDLE file, DCB* dcb);

// Fills BaudRate, Parity, ByteSize and StopBits from "baud,parity,data,stop"
// (e.g. "9600,N,8,1"; parity N, O, E, M or S; stop 1, 1.5 or 2) and turns all
// flow control off; DTR and RTS control stay as they were. Text that does not
// parse gives FALSE and leaves the structure untouched.
BOOL BuildCommDCBA(const char* def, DCB* dcb);

BOOL GetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);
BOOL SetCommTimeouts(HANDLE file, COMMTIMEOUTS* timeouts);

// A read that succeeds with fewer bytes than asked for means the time-out
// passed. A line that has gone away (the far end hung up) is a failed read,
// never a read without bytes.
BOOL ReadFile(HANDLE file, void* buffer, DWORD numberOfBytesToRead, DWORD* numberOfBytesRead, OVERLAPPED* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD numberOfBytesToWrite, DWORD* numberOfBytesWritten,
               OVERLAPPED* overlapped);

// PurgeComm with PURGE_RXCLEAR drops the bytes that arrived and were not read
// yet. The tool asks for nothing else of it, so no other flag is offered:
// FALSE for any other flags, and for a handle that is no open port.
inline constexpr DWORD PURGE_RXCLEAR = 0x0008;
BOOL PurgeComm(HANDLE file, DWORD flags);

// Releases the port and its lock file, so that it can be opened again.
BOOL CloseHandle(HANDLE object);

void Sleep(DWORD milliseconds);

#endif

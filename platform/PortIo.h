#pragma once
// How the link moves bytes on a port handle: ReadFile and WriteFile of the
// serial services, or, for the handle of an in-memory channel
// (platform/ByteChannel.h), that channel. The meanings are ReadFile's and
// WriteFile's: a read that succeeds with fewer bytes than asked for met the
// time-out; a failure is FALSE.

#include "platform/SerialServices.h"

BOOL PortRead(HANDLE port, void* buffer, DWORD count, DWORD* got);
BOOL PortWrite(HANDLE port, const void* buffer, DWORD count, DWORD* written);
// Drops the bytes that arrived on the port and were not read yet
// (PurgeComm's PURGE_RXCLEAR). A port that cannot is a broken line, which
// its next read or write finds out.
void PortDiscardInput(HANDLE port);

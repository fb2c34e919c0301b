#pragma once
// The serial services over termios record here why a port could not be
// opened or configured; DescribePortFailure (platform/PortFailure.h) gives
// the words back to the user.

#include <sys/types.h>

#include <string>

#include "platform/posix/PortLocks.h"

// Refusals whose words need nothing from the system.
enum class PortRefusal {
    NotASerialPort,
    OpenModeUnsupported,
    SettingsUnreadable,
    SettingsRefused,
};

void RecordPortFailure(PortRefusal refusal);

// open() failed on the device at path with errno `error`.
void RecordOpenFailure(int error, const char* path);

// The tty at path is in exclusive mode: who has it, where that can be told.
void RecordExclusivePort(const char* path);

// Another descriptor holds the device's flock; holder is its process, or 0
// when none is named.
void RecordFlockHeld(pid_t holder);

// The UUCP lock file at lockPath keeps the port from this process.
void RecordLockFileRefusal(const LockAttempt& lock, const std::string& lockPath);

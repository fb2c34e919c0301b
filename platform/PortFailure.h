#pragma once
// Why a port could not be opened or configured, in words for the user.

#include <string>

// Describes the failure of the last CreateFileA, GetCommState or SetCommState
// call that failed, e.g. "no such device" or "in use by another program
// (process 1234 (minicom), per /var/lock/LCK..ttyUSB0)". Meaningful only
// right after such a failure. On Windows it is the system's own message for
// GetLastError().
std::string DescribePortFailure();

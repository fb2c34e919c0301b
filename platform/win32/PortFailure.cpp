/*
 * Words the thread's last error; call it before another call replaces it.
 */
#include "platform/PortFailure.h"

#include "platform/win32/SystemMessage.h"

std::string DescribePortFailure() { return SystemMessage(GetLastError()); }

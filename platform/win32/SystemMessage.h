#pragma once
// The system's own words for a Win32 error code.

#include <string>

#include "platform/SerialServices.h"

// FormatMessage's text for error, without its closing full stop and line break.
std::string SystemMessage(DWORD error);

#pragma once
// <windows.h> as every part of the tool that talks to Windows takes it: the
// lean set of declarations, and no min and max macros to break the standard
// library's.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#pragma once
// The Win32 windows behind the form toolkit: each form and control is one
// window, destroyed with its peer. For this toolkit's own code, and for tests
// that drive the windows as a user would.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "ui/TForm.h"

// The window of a form or a control.
HWND WindowOf(const TForm& form);
HWND WindowOf(const TControl& control);

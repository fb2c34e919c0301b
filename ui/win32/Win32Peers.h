#pragma once
// The Win32 windows behind the form toolkit: each form and control is one
// window, destroyed with its peer. For this toolkit's own code, and for tests
// that drive the windows as a user would.

#include "platform/WindowsHeader.h"

#include "ui/TForm.h"

// The window of a form or a control.
HWND WindowOf(const TForm& form);
HWND WindowOf(const TControl& control);

#pragma once
// The tool's 32 x 32, 16-colour picture, for the window and the application.

#include <QIcon>

QIcon ToolIcon();

#pragma once
// Whether a server listens on a local (Unix domain) socket, such as a
// Wayland compositor's.

#include <string>

// True when a connection to the socket at path is taken; it is closed at once.
bool LocalSocketAnswers(const std::string& path);

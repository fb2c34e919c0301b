#pragma once
// The environment's settings for the tool (VELKO_TRACE), as UTF-8 text on
// every platform: on Windows getenv would give them in the ANSI code page,
// which cannot hold most of the world's letters.

#include <optional>
#include <string>

// The value of the variable `name`; nothing when it is not set.
std::optional<std::string> EnvironmentValue(const char* name);

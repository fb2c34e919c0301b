#pragma once
// Text as JSON strings, for the records, the port list and the image shown.

#include <string>

// `text` as a JSON string, quotes included: always valid UTF-8, each byte
// that is no part of well-formed UTF-8 written as \ufffd, the replacement
// character; control characters as \u00XX.
std::string Json(const std::string& text);
// The same, or null for an empty text: a value not known.
std::string JsonOrNull(const std::string& text);

#pragma once
// The one crossing between the tool's text, UTF-8 throughout, and Windows'
// own, UTF-16 in the "W" functions. The "A" functions would take the
// system's ANSI code page instead, in which most of the world's letters do
// not exist: a file in a folder named in Cyrillic or Chinese would not open.
// Windows only (platform/win32/WideText.cpp); public: the Win32 window's
// texts cross here too.

#include <string>

// UTF-16 for UTF-8 text; false for text that is not UTF-8.
bool ToWide(const std::string& text, std::wstring& wide);

// UTF-16 for text the user is shown (a window's text, a hint, an error
// box): bytes that are not UTF-8 show as U+FFFD rather than nothing.
std::wstring ShownWide(const std::string& text);

// UTF-8 for UTF-16 text; an unpaired surrogate becomes U+FFFD.
std::string ToUtf8(const wchar_t* wide);
std::string ToUtf8(const std::wstring& wide);

// A path the user gave, ready for CreateFileW and _wfopen. A path that is
// too long for the classic 260-character limit is made absolute under the
// \\?\ prefix, which every Windows since XP takes up to 32,767 characters
// whether long paths are enabled on the machine or not; a shorter one stays
// as given. False for a path that is not UTF-8.
bool ToWidePath(const char* path, std::wstring& wide);

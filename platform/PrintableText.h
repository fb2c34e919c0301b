#pragma once
// Text that comes from outside the tool (file names, paths, process names
// from another program's lock file, the environment, a worker's reasons) as
// it may stand on a terminal or in a line of text: nothing in it can end the
// line, move the cursor or change the terminal's colours.

#include <cstddef>
#include <string>
#include <string_view>

// The length of the well-formed UTF-8 sequence that starts text at `at` (1
// to 4), or 0 where the byte there starts none: a stray continuation byte,
// an overlong form, a surrogate, a code point above U+10FFFF, a cut-off
// sequence.
size_t Utf8SequenceLength(std::string_view text, size_t at);

// `text` with every control character (C0, DEL, and the C1 controls that a
// terminal takes for escape sequences) and every byte that is no part of
// well-formed UTF-8 written as \xNN, byte by byte; letters of any script
// stay as they are. Printable ASCII, the backslash included, is unchanged,
// so escaping twice changes nothing more.
std::string PrintableText(std::string_view text);

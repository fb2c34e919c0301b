// Text from outside on a terminal: nothing in it can end a line or steer the
// terminal, and letters of any script stay readable.

#include <gtest/gtest.h>

#include <string>

#include "platform/PrintableText.h"

namespace {

// Tier of PrintableText: unit
TEST(PrintableText, ControlsAndBrokenUtf8AreWrittenOutAndLettersStay) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"COM1 /dev/ttyUSB0", "COM1 /dev/ttyUSB0"},
        {"a\nb\r\tc", "a\\x0Ab\\x0D\\x09c"},
        {"\x1b[31mred\x7f", "\\x1B[31mred\\x7F"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"Grüße, 日本, 🙂", "Grüße, 日本, 🙂"},
        {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},   // U+009B, a terminal's CSI
        {"\xff\xfe", "\\xFF\\xFE"},          // no UTF-8 at all
        {"\xc3", "\\xC3"},                   // cut short
        {"\xc0\xaf", "\\xC0\\xAF"},          // overlong '/'
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
        {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
        {"C:\\dir\\x41", "C:\\dir\\x41"},    // backslashes as they are: escaping twice changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(PrintableText(c.text), c.shown);
        EXPECT_EQ(PrintableText(PrintableText(c.text)), c.shown);
    }
}

}  // namespace

// The checked image as it is handed to the workers: the same entries in the
// same order on the other side, or nothing at all.

#include <gtest/gtest.h>

#include <string>

#include "image/BuiltInImage.h"
#include "image/ImageTable.h"
#include "image/ImageTransfer.h"
#include "tests/image/ImageTestSupport.h"

namespace {

std::vector<std::pair<uint32_t, uint16_t>> AddressesAndValues() {
    std::vector<std::pair<uint32_t, uint16_t>> pairs;
    for (const Entry& entry : Entries()) pairs.emplace_back(entry.address, entry.value);
    return pairs;
}

// Tier of ImageTransfer: unit
TEST(ImageTransfer, TheTableComesBackEntryForEntryInItsOrder) {
    ClearImage();
    LoadImageFromMemo(BuiltInImageLines{});
    // Behind it, what the passes must see as it was: a repeated address,
    // falling addresses, a run that stops at a gap, and the odd byte of a
    // record of an odd count.
    for (const uint32_t address : {0x0400u, 0x0401u, 0x0300u, 0x0301u, 0xFFFFFFFEu, 0xFFFFFFFFu, 0x0u, 0x2u, 0x2000u})
        AppendImageEntry(address, static_cast<uint16_t>(address & 0xFF), 1);
    const auto before = AddressesAndValues();
    const std::string text = EncodeImageTable();

    ClearImage();
    AppendImageEntry(0x1234, 1, 1);  // a decode replaces the table, never adds to it
    AppendImageEntry(0x1235, 1, 1);
    ASSERT_TRUE(DecodeImageTable(text));
    EXPECT_EQ(AddressesAndValues(), before);

    ClearImage();
    ASSERT_TRUE(DecodeImageTable(EncodeImageTable()));
    EXPECT_EQ(ImageCount, 0);
}

TEST(ImageTransfer, AnythingButWhatWasWrittenLeavesTheTableEmpty) {
    ClearImage();
    LoadImageFromMemo(BuiltInImageLines{});
    const std::string text = EncodeImageTable();
    const size_t secondLine = text.find('\n') + 1;
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"cut after a whole line", text.substr(0, text.rfind('\n', text.size() - 2) + 1)},
        {"cut in a line", text.substr(0, text.size() - 5)},
        {"without its last line end", text.substr(0, text.size() - 1)},
        {"an entry more than the header says", text + "00000000 FF\n"},
        {"a lower-case digit", text.substr(0, secondLine) + "0000000a" + text.substr(secondLine + 8)},
        {"no header", text.substr(secondLine)},
        {"an empty line", text + "\n"},
        {"a line longer than the encoder writes", "velko-image 34\n00000000 " + std::string(68, '1') + "\n"},
        {"a full table", "velko-image 32000\n"},
        {"a count with a leading zero", "velko-image 00\n"},
        {"a run cut where the encoder does not cut it", "velko-image 4\n00000400 1111\n00000402 1111\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ClearImage();
        AppendImageEntry(0x1234, 1, 1);
        AppendImageEntry(0x1235, 1, 1);
        EXPECT_FALSE(DecodeImageTable(c.text));
        EXPECT_EQ(ImageCount, 0);
    }
}

}  // namespace

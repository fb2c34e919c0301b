#include "tests/support/TestImage.h"

#include <string>

#include "image/BuiltInImage.h"
#include "image/HexReader.h"

namespace {

class BuiltInLines : public MemoLines {
public:
    int Count() const override { return kBuiltInImageLineCount; }
    std::string Line(int index) const override { return kBuiltInImageLines[index]; }
};

}  // namespace

int LoadBuiltInImage() {
    ClearImage();
    return LoadImageFromMemo(BuiltInLines{});
}

void ClearImage() { ImageCount = 0; }

void AppendBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) {
        ImageTable[ImageCount] = ImageEntry{address++, byte, 1};
        ++ImageCount;
    }
}

void AppendBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    AppendBytes(address, std::vector<uint8_t>(bytes));
}

// LoadImageFromMemo on arbitrary bytes split into lines at '\n'. The first
// byte picks the table the load starts from (see PrefillImageTable).

#include <cstdint>
#include <string>
#include <vector>

#include "image/HexReader.h"
#include "image/ImageTable.h"
#include "tests/fuzz/HexInvariants.h"

namespace {

class FuzzMemo : public MemoLines {
public:
    std::vector<std::string> lines;
    int Count() const override { return static_cast<int>(lines.size()); }
    std::string Line(int index) const override { return lines.at(static_cast<size_t>(index)); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    FuzzMemo memo;
    // "a\nb" is two lines, "a\n" too (the second empty), as a memo shows them.
    std::string line;
    for (size_t i = 1; i < size; ++i) {
        if (data[i] == '\n') {
            memo.lines.push_back(line);
            line.clear();
        } else {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    memo.lines.push_back(line);

    PrefillImageTable(data[0]);
    const int result = LoadImageFromMemo(memo);
    // A long line may be taken in pieces, each numbered like a line.
    CheckImageAfterLoad(result, static_cast<int32_t>(size) + 1);
    return 0;
}

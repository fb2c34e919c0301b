#include "tests/support/TestImage.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "image/BuiltInImage.h"

namespace {

// `sends` sets the block's address and decides whether it goes out; a run it refuses still counts
// in `runs`. A run of 3 bytes is padded with five 0xFF. Each run must hold 1 to 8 bytes, for the
// walk to advance and the block to fit.
template <typename Sends>
PassPlan PlanPass(Sends sends) {
    PassPlan plan;
    for (int32_t index = 0; index < ImageCount;) {
        const ImageRun run = CollectRun(index);
        ++plan.runs;
        SentBlock block{plan.runs, 0, {}};
        std::fill(std::begin(block.bytes), std::end(block.bytes), 0xFF);
        std::copy(run.bytes, run.bytes + run.length, block.bytes);
        if (sends(run.startAddress, block)) plan.blocks.push_back(block);
        index += run.length;
    }
    return plan;
}

constexpr uint32_t kEepromBase = 0xF00000;
constexpr uint32_t kErasedFirst = 0x0200;
constexpr uint32_t kErasedEnd = 0x2000;

}  // namespace

int LoadBuiltInImage() {
    ClearImage();
    return LoadImageFromMemo(BuiltInImageLines{});
}

int LoadShortImage() {
    if (const int result = LoadBuiltInImage()) return result;
    int32_t kept = 0;
    for (int32_t i = 0; i < ImageCount; ++i)
        if (ImageTable[i].address < 0x0600 || ImageTable[i].address >= kErasedEnd) ImageTable[kept++] = ImageTable[i];
    ImageCount = kept;
    return 0;
}

// Only the entries in use are saved and put back; what lies past the restored ImageCount may
// differ afterwards.
int32_t BuiltInImageEntries() {
    const std::vector<ImageEntry> held(ImageTable, ImageTable + ImageCount);
    LoadBuiltInImage();
    const int32_t entries = ImageCount;
    std::copy(held.begin(), held.end(), ImageTable);
    ImageCount = static_cast<int32_t>(held.size());
    return entries;
}

void AppendBytes(uint32_t address, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) {
        ImageTable[ImageCount] = ImageEntry{address++, byte, 1};
        ++ImageCount;
    }
}

void AppendBytes(uint32_t address, std::initializer_list<uint8_t> bytes) {
    // The explicit vector selects the other overload; passing `bytes` on as it is would call this
    // one again.
    AppendBytes(address, std::vector<uint8_t>(bytes));
}

PassPlan PlanProgramPass() {
    return PlanPass([](uint32_t start, SentBlock& block) {
        block.address = start;
        return start >= 0x0200 &&
               std::any_of(std::begin(block.bytes), std::end(block.bytes), [](uint8_t b) { return b != 0xFF; });
    });
}

// The sent address keeps the low 12 bits, so 0xF00080 goes out as 0x080; CheckDeviceMemory adds
// kEepromBase back.
PassPlan PlanEepromPass() {
    return PlanPass([](uint32_t start, SentBlock& block) {
        block.address = start & 0xFFF;
        return start >= 0xF00080 && start <= 0xF000FF;
    });
}

std::string CheckDeviceMemory(const std::map<uint32_t, uint8_t>& memory) {
    std::map<uint32_t, uint8_t> expected;
    for (uint32_t at = kErasedFirst; at < kErasedEnd; ++at) expected[at] = 0xFF;
    // Flash only clears bits; the EEPROM, ID and configuration cells take
    // the value written last.
    for (const SentBlock& block : PlanProgramPass().blocks)
        for (uint32_t k = 0; k < 8; ++k) {
            // Wraps at 24 bits, the width of the address in a request. A wrapped address can fall
            // below 0x0200, where the map has no cell yet, hence the 0xFF default below.
            const uint32_t at = (block.address + k) & 0xFFFFFF;
            if (at < kErasedEnd)
                expected[at] = static_cast<uint8_t>((expected.count(at) ? expected[at] : 0xFF) & block.bytes[k]);
            else
                expected[at] = block.bytes[k];
        }
    for (const SentBlock& block : PlanEepromPass().blocks)
        for (uint32_t k = 0; k < 8; ++k) expected[kEepromBase + block.address + k] = block.bytes[k];

    int differing = 0;
    std::string first;
    for (const auto& [address, value] : expected) {
        const auto held = memory.find(address);
        if (held == memory.end()) continue;  // outside the device: the device ignores it
        if (held->second == value) continue;
        // The map is ordered by address, so the difference described is the lowest one.
        if (differing++ == 0) {
            char text[64];
            std::snprintf(text, sizeof text, "first at %06X: %02X instead of %02X", address, held->second, value);
            first = text;
        }
    }
    return differing == 0 ? std::string() : std::to_string(differing) + " bytes differ, " + first;
}

/*
 * Keeps a fixed table of channel pointers and hands out handles that encode a slot's index, so
 * that registering, looking up and removing a channel all go through the same arithmetic.
 */
#include "platform/ByteChannel.h"

#include <array>
#include <cstddef>

namespace {

// Far above the small values that ports' handles take on either platform.
constexpr uintptr_t kChannelBase = uintptr_t{1} << 30;
constexpr size_t kChannelSlots = 16;

std::array<ByteChannel*, kChannelSlots> channels{};

// The handle kChannelBase + 3 gives the address of channels[3], which may hold nullptr; a handle
// outside the table's range gives nullptr itself.
ByteChannel** FindSlot(HANDLE handle) {
    const auto value = reinterpret_cast<uintptr_t>(handle);
    if (value < kChannelBase || value >= kChannelBase + kChannelSlots) return nullptr;
    return &channels[value - kChannelBase];
}

}  // namespace

HANDLE RegisterByteChannel(ByteChannel& channel) {
    for (size_t slot = 0; slot < kChannelSlots; ++slot) {
        if (channels[slot] == nullptr) {
            channels[slot] = &channel;
            return reinterpret_cast<HANDLE>(kChannelBase + slot);
        }
    }
    return INVALID_HANDLE_VALUE;
}

void UnregisterByteChannel(HANDLE handle) {
    if (ByteChannel** slot = FindSlot(handle)) *slot = nullptr;
}

ByteChannel* FindByteChannel(HANDLE handle) {
    ByteChannel** slot = FindSlot(handle);
    return slot != nullptr ? *slot : nullptr;
}

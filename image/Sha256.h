#pragma once
// SHA-256 (FIPS 180-4), the name by which a firmware image is known: a
// release is pinned by it, and every worker checks the image it was handed
// against it before its device is touched.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Add(const uint8_t* bytes, size_t count);
    // The digest of everything added; the object is spent afterwards.
    std::array<uint8_t, 32> Finish();

private:
    void Compress(const uint8_t* block);

    std::array<uint32_t, 8> state_;
    uint8_t pending_[64];
    size_t pendingCount_ = 0;
    uint64_t totalBytes_ = 0;
};

// 64 lower-case hex digits, as sha256sum writes them.
std::string HexDigest(const std::array<uint8_t, 32>& digest);

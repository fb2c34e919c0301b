// The image's name: SHA-256 against the standard test vectors.

#include <gtest/gtest.h>

#include <string>

#include "image/Sha256.h"

namespace {

std::string DigestOf(const std::string& text, size_t pieceSize) {
    Sha256 hash;
    for (size_t at = 0; at < text.size(); at += pieceSize)
        hash.Add(reinterpret_cast<const uint8_t*>(text.data()) + at, std::min(pieceSize, text.size() - at));
    return HexDigest(hash.Finish());
}

TEST(Sha256, GivesTheStandardDigestsHoweverTheBytesArrive) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the length still fits the last block, just
        // does not, and a whole block of message.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 60));
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{64}, size_t{1'000'000}})
            EXPECT_EQ(DigestOf(c.message, piece), c.digest) << "in pieces of " << piece;
    }
}

}  // namespace

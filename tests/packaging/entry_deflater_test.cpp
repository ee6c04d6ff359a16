// One deflater compresses entry after entry: what an entry leaves in it must
// not reach the next one.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "packaging/entry_deflater.h"

namespace {

using tabulon::packaging::EntryDeflater;

std::vector<unsigned char> Noise(size_t size) {
    std::vector<unsigned char> bytes(size);
    unsigned state = 12345;
    for (unsigned char& b : bytes) {
        state = state * 1103515245u + 12345u;
        b = static_cast<unsigned char>(state >> 16);
    }
    return bytes;
}

// An entry that ran out of room left input behind; an empty entry after it
// compresses to what a fresh deflater makes of nothing (before, it went on
// with the bytes left behind, of a buffer then freed).
TEST(EntryDeflater, AnEmptyEntryAfterOneThatRanOutOfRoomIsEmpty) {
    EntryDeflater fresh;
    std::vector<unsigned char> expected(64);
    EntryDeflater::Result empty{};
    ASSERT_TRUE(fresh.DeflateEntry(nullptr, 0, expected.data(), expected.size(), &empty));

    EntryDeflater used;
    auto input = std::make_unique<std::vector<unsigned char>>(Noise(70000));
    std::vector<unsigned char> small(1000);
    EntryDeflater::Result full{};
    ASSERT_FALSE(
        used.DeflateEntry(input->data(), input->size(), small.data(), small.size(), &full));
    ASSERT_TRUE(full.outputFull);
    input.reset();  // the entry's buffer goes, as a written slot's does

    std::vector<unsigned char> out(EntryDeflater::OutputBound(70000));
    EntryDeflater::Result after{};
    ASSERT_TRUE(used.DeflateEntry(nullptr, 0, out.data(), out.size(), &after));
    ASSERT_EQ(after.compressedSize, empty.compressedSize);
    EXPECT_EQ(
        std::vector<unsigned char>(out.begin(), out.begin() + after.compressedSize),
        std::vector<unsigned char>(expected.begin(), expected.begin() + empty.compressedSize));
    EXPECT_EQ(after.crc, 0u);
}

}  // namespace

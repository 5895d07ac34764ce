// The byte accumulator as a queue: dropping from the front moves nothing, an append that does not
// fit behind the bytes kept moves them to the front once, and the content is what was appended
// less what was dropped whatever the pattern.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "mediasdk/demux/ByteAccumulator.h"

using namespace mediasdk;

namespace {

bool append(ByteAccumulator& acc, const std::string& text) {
    return acc.append(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
}

std::string held(const ByteAccumulator& acc) {
    return std::string(reinterpret_cast<const char*>(acc.data()), size_t(acc.used()));
}

}  // namespace

TEST(ByteAccumulatorTest, DroppingMovesNothingAndTheKeptBytesMoveOnlyWhenAnAppendWouldNotFit) {
    ByteAccumulator acc(16);
    ASSERT_TRUE(append(acc, "0123456789"));
    const uint8_t* storage = acc.data();
    acc.consumed = 7;
    acc.dropHead(4);
    EXPECT_EQ(acc.data(), storage + 4);  // no byte moved
    EXPECT_EQ(held(acc), "456789");
    EXPECT_EQ(acc.consumed, 3);
    ASSERT_TRUE(append(acc, "ab"));  // fits behind: still nothing moved
    EXPECT_EQ(acc.data(), storage + 4);
    EXPECT_EQ(held(acc), "456789ab");
    // Six more do not fit behind but do fit in the storage once the dropped bytes are reclaimed.
    ASSERT_TRUE(append(acc, "cdefgh"));
    EXPECT_EQ(held(acc), "456789abcdefgh");
    EXPECT_EQ(acc.capacity(), 16);
    // More than the storage holds: it grows and keeps what was held.
    acc.dropHead(2);
    ASSERT_TRUE(append(acc, "ijklmnopqrstuvwxyz"));
    EXPECT_EQ(held(acc), "6789abcdefghijklmnopqrstuvwxyz");
    acc.dropHead(100);
    EXPECT_EQ(acc.used(), 0);
    EXPECT_EQ(acc.consumed, 0);
    ASSERT_TRUE(append(acc, "z"));
    EXPECT_EQ(held(acc), "z");
}

TEST(ByteAccumulatorTest, AQueueKeepsItsContentThroughAnyPatternOfAppendsAndDrops) {
    // Units of growing and shrinking sizes, each dropped once the next one has arrived, as the
    // access-unit and audio parsers use it.
    ByteAccumulator acc(64);
    std::string expected;
    uint32_t seed = 7;
    for (int32_t round = 0; round < 2000; ++round) {
        seed = seed * 1103515245u + 12345u;
        const int32_t length = int32_t(seed >> 16) % 700;
        std::string unit(size_t(length), char('a' + round % 26));
        ASSERT_TRUE(append(acc, unit));
        expected += unit;
        const int32_t drop = int32_t(seed >> 8) % (int32_t(expected.size()) + 1);
        acc.dropHead(drop);
        expected.erase(0, size_t(drop));
        ASSERT_EQ(held(acc), expected) << round;
    }
    // The storage follows what is held at once, not everything that went through.
    EXPECT_LE(acc.capacity(), 4096);
}

// The row routines (long rows against one sample at a time) and the key-frame test.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "core/video/VideoRows.h"

namespace {

TEST(VideoRowsTest, AverageAndSplits) {
    std::vector<uint8_t> a(40, 255), b(40, 254), out(40);
    a[33] = 3, b[33] = 0;
    AverageRows(out.data(), a.data(), b.data(), 40);
    EXPECT_EQ(out[0], 254);
    EXPECT_EQ(out[33], 1);
    AverageRows(out.data(), a.data(), b.data(), 0);

    std::vector<uint8_t> src(20);
    std::iota(src.begin(), src.end(), 0);
    std::vector<uint8_t> y(10, 0xee), u(5, 0xee), v(5, 0xee);
    SplitYuyv(src.data(), y.data(), u.data(), v.data(), 9);  // odd: the last luma is dropped
    EXPECT_EQ(y, (std::vector<uint8_t>{0, 2, 4, 6, 8, 10, 12, 14, 0xee, 0xee}));
    EXPECT_EQ(u, (std::vector<uint8_t>{1, 5, 9, 13, 0xee}));
    EXPECT_EQ(v, (std::vector<uint8_t>{3, 7, 11, 15, 0xee}));
    SplitUyvy(src.data(), y.data(), u.data(), v.data(), 4);
    EXPECT_EQ(y[0], 1);
    EXPECT_EQ(y[1], 3);
    EXPECT_EQ(u[0], 0);
    EXPECT_EQ(v[0], 2);
    std::vector<uint8_t> pa(4, 0xee), pb(4, 0xee);
    SplitPairs(src.data(), pa.data(), pb.data(), 0);
    EXPECT_EQ(pa[0], 0xee);
    SplitPairs(src.data(), pa.data(), pb.data(), 2);
    EXPECT_EQ(pa, (std::vector<uint8_t>{0, 2, 0xee, 0xee}));
    EXPECT_EQ(pb, (std::vector<uint8_t>{1, 3, 0xee, 0xee}));
    std::vector<uint8_t> even(4, 0xee), odd(4, 0xee);
    EvenBytes(src.data(), even.data(), 3);
    OddBytes(src.data(), odd.data(), 4);
    EXPECT_EQ(even, (std::vector<uint8_t>{0, 2, 0xee, 0xee}));
    EXPECT_EQ(odd, (std::vector<uint8_t>{1, 3, 5, 7}));
    std::vector<uint8_t> overlapping = src;
    CopyBytes(overlapping.data(), overlapping.data() + 1, 10);
    EXPECT_EQ(overlapping[10], 9);
}

TEST(VideoRowsTest, ResampleRow) {
    std::vector<uint8_t> src = {10, 255, 100, 200, 50};
    std::vector<uint8_t> out(5), scratch(5 + 16);
    ResampleRow(out.data(), src.data(), 5, 5, 320, 320, nullptr);
    EXPECT_EQ(out, (std::vector<uint8_t>{9, 254, 99, 199, 50}));
    std::vector<uint8_t> viaScratch(5);
    ResampleRow(viaScratch.data(), src.data(), 5, 5, 320, 320, scratch.data());
    EXPECT_EQ(viaScratch, out);
    // Twice as wide: halfway samples weigh 128 and 127.
    std::vector<uint8_t> wide(10);
    ResampleRow(wide.data(), src.data(), 10, 5, 10, 5, nullptr);
    EXPECT_EQ(wide[0], 9);
    EXPECT_EQ(wide[1], (255 * 128 + 10 * 127) >> 8);
    EXPECT_EQ(wide[9], 50);
    EXPECT_EQ(wide[8], 50);
}

TEST(VideoRowsTest, KeyFrameForCodec) {
    const uint8_t inter[] = {0x80, 0, 0, 0, 0, 0, 0};
    const uint8_t key[] = {0x00, 0, 0, 0x00, 0, 0x10, 0};
    const uint8_t sized[] = {0x00, 0, 0, 0x20, 0, 0x00, 0x1f};
    const uint8_t sizedShort[] = {0x00, 0, 0, 0x20, 0};  // the picture type lies past the end
    struct Case {
        int32_t codec;
        const uint8_t* data;
        int32_t length;
        bool key;
    };
    const Case cases[] = {
        {4, key, 1, true},   {4, inter, 1, false}, {4, key, 0, false},        {2, key, 4, false},    {2, key, 5, true},
        {2, inter, 7, true}, {2, sized, 7, true},  {2, sizedShort, 5, false}, {7, nullptr, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsKeyFrameForCodec(c.codec, c.data, c.length), c.key) << c.codec << " " << c.length;
}

}  // namespace

// Buffered reads, skips, seeks and box windows.
#include <gtest/gtest.h>

#include <numeric>

#include "ParserFixture.h"
#include "mediasdk/demux/isobox/BoxWindowStream.h"
#include "mediasdk/demux/isobox/FourCC.h"

using namespace mediasdk;

using namespace boxfix;
using isobox::BoxWindowStream;
using isobox::MemoryByteSource;

namespace {

Bytes counting(size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), uint8_t(0));
    return b;
}

// A reader with nothing but the byte access.
struct Access : isobox::BoxReader {
    bool parse(isobox::ByteSource&, const std::atomic<bool>*, int64_t, int64_t) override { return false; }
};

}  // namespace

TEST(IsoBoxByteAccess, WindowReadPastItsEndDeliversNothingAndMovesOn) {
    MemoryByteSource source(counting(100));
    BoxWindowStream window(source, 10);
    uint8_t out[16] = {};
    int32_t got = -1;
    EXPECT_EQ(window.read(out, 8, &got), 0u);
    EXPECT_EQ(got, 8);
    EXPECT_EQ(window.read(out, 4, &got), uint32_t(isobox::kReadPastEnd));
    EXPECT_EQ(got, 0);
    EXPECT_EQ(source.position(), 12);
    // Windows never nest: a window over a window reads the real source.
    BoxWindowStream inner(window, 50);
    EXPECT_EQ(&inner.inner(), &source);
}

TEST(IsoBoxByteAccess, ReadAheadNeverFetchesPastTheAllowance) {
    MemoryByteSource source(counting(100000));
    Access a;
    a.allowReadAhead(40000);
    uint8_t out[8];
    int32_t got = 0;
    ASSERT_TRUE(a.read(source, out, 4, &got));
    EXPECT_EQ(source.position(), isobox::BoxReader::kRefillSize);
    int64_t at = 0;
    ASSERT_TRUE(a.tell(source, &at));
    EXPECT_EQ(at, 4);
    // Skipping within the buffer moves only the buffer; beyond it, the allowance shrinks.
    ASSERT_TRUE(a.skip(source, 32760));
    EXPECT_EQ(source.position(), isobox::BoxReader::kRefillSize);
    ASSERT_TRUE(a.skip(source, 4000));
    EXPECT_EQ(a.readAhead(), 40000 - isobox::BoxReader::kRefillSize - (4000 - 4));
    ASSERT_TRUE(a.read(source, out, 8, &got));
    EXPECT_EQ(out[0], uint8_t(36764));
    EXPECT_EQ(source.position(), 40000);
    // Without allowance the bytes come straight from the source.
    ASSERT_TRUE(a.skip(source, a.buffered()));
    ASSERT_TRUE(a.read(source, out, 2, &got));
    EXPECT_EQ(source.position(), 40002);
}

TEST(IsoBoxByteAccess, RefillInsideAWindowStopsAtTheWindowEnd) {
    MemoryByteSource source(counting(1000));
    Access a;
    a.allowReadAhead(900);  // an enclosing box's allowance
    BoxWindowStream window(source, 20);
    uint8_t out[24];
    int32_t got = 0;
    ASSERT_TRUE(a.read(window, out, 20, &got));
    EXPECT_EQ(got, 20);
    EXPECT_EQ(source.position(), 20);
    EXPECT_FALSE(a.read(window, out, 1, &got));
}

TEST(IsoBoxByteAccess, ReadUIntWidths) {
    MemoryByteSource source(Bytes{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x11});
    Access a;
    bool error = false;
    EXPECT_EQ(a.readUInt(source, 3, &error), 0x123456u);
    EXPECT_FALSE(error);
    EXPECT_EQ(a.readUInt(source, 9, &error), 0u);
    EXPECT_TRUE(error);
    error = false;
    EXPECT_EQ(a.readUInt(source, 4, &error), 0x789ABCDEu);
    EXPECT_EQ(a.readUInt(source, 4, &error), 0u);  // two bytes left
    EXPECT_TRUE(error);
}

TEST(IsoBoxByteAccess, SeekBackWithinTheBufferAndAbsoluteSeeks) {
    MemoryByteSource source(counting(300));
    Access a;
    a.allowReadAhead(200);
    uint8_t out[4];
    int32_t got = 0;
    uint8_t big[50];
    ASSERT_TRUE(a.read(source, big, 50, &got));
    ASSERT_TRUE(a.seek(source, 10));
    EXPECT_EQ(source.position(), 200);
    ASSERT_TRUE(a.read(source, out, 1, &got));
    EXPECT_EQ(out[0], 10);
    ASSERT_TRUE(a.seek(source, 250));
    ASSERT_TRUE(a.read(source, out, 1, &got));
    EXPECT_EQ(out[0], 250);
    ASSERT_TRUE(a.seek(source, 5));
    ASSERT_TRUE(a.read(source, out, 1, &got));
    EXPECT_EQ(out[0], 5);
}

TEST(IsoBoxByteAccess, SkipPastFiveHundredTwelveBytesIsOneSeek) {
    MemoryByteSource source(counting(5000));
    Access a;
    ASSERT_TRUE(a.skip(source, 512));
    EXPECT_EQ(source.relativeSeeks(), 0);
    ASSERT_TRUE(a.skip(source, 513));
    EXPECT_EQ(source.relativeSeeks(), 1);
    EXPECT_EQ(source.position(), 1025);
    EXPECT_TRUE(a.skip(source, 0));
}

TEST(IsoBoxByteAccess, FindBoxScansBytesAndNeverLooksPastItsRange) {
    Bytes bytes = cat({Bytes{1, 2, 3}, box("avcC", {1, 2, 3}), Bytes(20, 0)});
    {
        MemoryByteSource source(bytes);
        Access a;
        uint32_t size = 0;
        ASSERT_TRUE(a.findBox(source, isobox::fourcc("avcC"), &size, int64_t(bytes.size())));
        EXPECT_EQ(size, 11u);
        int64_t at = 0;
        a.tell(source, &at);
        EXPECT_EQ(at, 3);
    }
    {
        // The type would start one byte past the range.
        MemoryByteSource source(bytes);
        Access a;
        uint32_t size = 0;
        EXPECT_FALSE(a.findBox(source, isobox::fourcc("avcC"), &size, 10));
        EXPECT_LE(source.position(), 10);
    }
}

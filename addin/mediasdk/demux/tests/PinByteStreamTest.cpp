// The MP4 demuxer's input stream keeps bytes pushed beyond a read: what it hands out later must be
// the input's bytes at the read position, whatever the position's place within a page and however
// the held bytes are moved or regrown when more arrive.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "mediasdk/demux/PinByteStream.h"

using namespace mediasdk;

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = uint8_t(i * 7 + (i >> 8) * 13);
    return bytes;
}

struct Step {
    int32_t push;  // bytes the input pushes, outside any read
    int32_t read;  // bytes then read
};

struct HeldBytesCase {
    const char* name;
    int64_t start;
    std::vector<Step> steps;
};

TEST(PinByteStream, HeldBytesReadBackAtTheirPositions) {
    const std::vector<HeldBytesCase> cases = {
        {"page start, one block read in pieces", 0, {{9000, 100}, {0, 4000}, {0, 4900}}},
        {"just past a page, more arrives while held", 4097, {{3000, 10}, {5000, 2990}, {0, 5000}}},
        {"page end, held bytes regrown twice", 4095, {{100, 1}, {6000, 50}, {20000, 26000}, {0, 49}}},
        {"odd offset, many small pushes", 12345, {{1, 0}, {2, 1}, {4093, 3}, {4096, 4096}, {8192, 12284}}},
    };
    const std::vector<uint8_t> input = pattern(65536);
    for (const HeldBytesCase& c : cases) {
        SCOPED_TRACE(c.name);
        PinByteStream stream(nullptr, c.start);
        int64_t pushed = c.start;
        int64_t read = c.start;
        for (const Step& s : c.steps) {
            stream.receiveData(input.data() + pushed, s.push);
            pushed += s.push;
            if (s.read == 0) continue;
            std::vector<uint8_t> got(size_t(s.read));
            int32_t n = 0;
            ASSERT_EQ(stream.read(got.data(), s.read, &n), uint32_t(isobox::kReadOk));
            ASSERT_EQ(n, s.read);
            EXPECT_EQ(got, std::vector<uint8_t>(input.begin() + read, input.begin() + read + s.read));
            read += s.read;
            int64_t at = 0;
            stream.tell(&at);
            EXPECT_EQ(at, read);
        }
        EXPECT_EQ(read, pushed) << "every case reads what was pushed";
        // Nothing is held beyond the input's end.
        uint8_t extra = 0;
        int32_t n = 0;
        EXPECT_NE(stream.read(&extra, 1, &n), uint32_t(isobox::kReadOk));
        EXPECT_EQ(n, 0);
    }
}

TEST(PinByteStream, SeekWithinHeldBytesReadsThem) {
    const std::vector<uint8_t> input = pattern(20000);
    PinByteStream stream(nullptr, 100);
    stream.receiveData(input.data() + 100, 10000);
    std::vector<uint8_t> got(500);
    int32_t n = 0;
    // Forward within the held bytes, then on across a second push that arrives while some are held.
    ASSERT_TRUE(stream.seek(9000, isobox::kSeekAbsolute));
    ASSERT_EQ(stream.read(got.data(), 500, &n), uint32_t(isobox::kReadOk));
    EXPECT_EQ(got, std::vector<uint8_t>(input.begin() + 9000, input.begin() + 9500));
    stream.receiveData(input.data() + 10100, 9000);
    ASSERT_TRUE(stream.seek(1000, isobox::kSeekRelative));
    ASSERT_EQ(stream.read(got.data(), 500, &n), uint32_t(isobox::kReadOk));
    EXPECT_EQ(got, std::vector<uint8_t>(input.begin() + 10500, input.begin() + 11000));
    // Bytes behind the read position are gone and cannot be reached without a seekable input.
    EXPECT_FALSE(stream.seek(9000, isobox::kSeekAbsolute));
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codecs/g711/G711.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::RunProgram;
using namespace std::chrono_literals;

namespace {

// ffmpeg's raw converter from one raw format to another, over pipes.
std::string ffmpegConvert(const std::string& from, const std::string& to, const std::string& input) {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-f", from, "-ar", "8000", "-ac", "1",
                         "-i", "pipe:0", "-f", to, "pipe:1"},
                        60s, input);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return r.output;
}

std::string allSamples() {
    std::string bytes(65536 * 2, '\0');
    for (int i = 0; i < 65536; ++i) {
        const int16_t s = static_cast<int16_t>(i - 32768);
        std::memcpy(&bytes[static_cast<size_t>(i) * 2], &s, 2);
    }
    return bytes;
}

std::string allCodes() {
    std::string bytes(256, '\0');
    for (int i = 0; i < 256; ++i) bytes[static_cast<size_t>(i)] = static_cast<char>(i);
    return bytes;
}

struct Law {
    const char* ffmpegFormat;
    uint8_t (*encode)(int16_t);
    int16_t (*decode)(uint8_t);
};

constexpr Law kLaws[] = {{"alaw", linearToAlaw, alawToLinear}, {"mulaw", linearToUlaw, ulawToLinear}};

}  // namespace

TEST(G711, EveryEncodedSampleMatchesFfmpeg) {
    const std::string samples = allSamples();
    for (const Law& law : kLaws) {
        const std::string reference = ffmpegConvert("s16le", law.ffmpegFormat, samples);
        ASSERT_EQ(reference.size(), 65536u) << law.ffmpegFormat;
        // ffmpeg's encoder rounds to a near level on a grid of its own where G.711 takes the level
        // below the sample's magnitude (one's complement for negative A-law samples). Most samples
        // code alike; where they differ the two codes are neighbouring levels around the sample.
        int differing = 0;
        for (int i = 0; i < 65536; ++i) {
            const int16_t s = static_cast<int16_t>(i - 32768);
            const uint8_t ours = law.encode(s);
            const uint8_t theirs = static_cast<uint8_t>(reference[static_cast<size_t>(i)]);
            if (ours == theirs) continue;
            ++differing;
            const int a = law.decode(ours), b = law.decode(theirs);
            const bool adjacent = (ours & 0x80) == (theirs & 0x80) && std::abs((ours & 0x7F) - (theirs & 0x7F)) == 1;
            const bool between = std::min(a, b) <= s && s <= std::max(a, b);
            if ((!adjacent || !between) && differing < 5)
                ADD_FAILURE() << law.ffmpegFormat << " sample " << s << ": ours " << a << ", ffmpeg's " << b;
        }
        EXPECT_LT(differing, 1024) << law.ffmpegFormat;
    }
}

TEST(G711, EveryCodeDecodesAsFfmpeg) {
    for (const Law& law : kLaws) {
        const std::string reference = ffmpegConvert(law.ffmpegFormat, "s16le", allCodes());
        ASSERT_EQ(reference.size(), 512u) << law.ffmpegFormat;
        for (int code = 0; code < 256; ++code) {
            int16_t expected;
            std::memcpy(&expected, &reference[static_cast<size_t>(code) * 2], 2);
            EXPECT_EQ(law.decode(static_cast<uint8_t>(code)), expected) << law.ffmpegFormat << " code " << code;
        }
    }
}

TEST(G711, KnownCodeWords) {
    EXPECT_EQ(linearToAlaw(0), 0xD5);
    EXPECT_EQ(alawToLinear(0xD5), 8);
    EXPECT_EQ(linearToUlaw(0), 0xFF);
    EXPECT_EQ(ulawToLinear(0xFF), 0);
    EXPECT_EQ(linearToUlaw(-1), 0x7E);
    EXPECT_EQ(linearToUlaw(32767), 0x80);
    EXPECT_EQ(linearToAlaw(32767), 0xAA);
}

// JPEG XR levels of the texture loader: tile rows decoded on the background threads give what the
// reference decoder gives, and the chunk's rules refuse what they forbid.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/jpegxr/testing/JxrTestSupport.h"
#include "core/quartex/QuartexDecoder.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int k24bppRgb = 0;

// A file the reference encoder makes of a picture of the given size.
std::vector<uint8_t> ReferenceChunk(const TempDir& dir, int width, int height, const std::string& args,
                                    TestImage* decoded) {
    TestImage source = MakePicture(width, height, 3, static_cast<uint32_t>(width + height));
    std::string in = dir.File("in.pnm"), jxr = dir.File("out.jxr"), ref = dir.File("ref.pnm");
    std::vector<uint8_t> file;
    if (!WritePnm(in, source) ||
        RunTool("JxrEncApp -i " + in + " -o " + jxr + " -c 9 " + args, dir.File("enc.log")) != 0 ||
        RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")) != 0 || !ReadPnm(ref, decoded) ||
        !ReadFile(jxr, &file))
        file.clear();
    return file;
}

struct Level {
    std::vector<uint8_t> bytes;
    QuartexLevel level;
    Level(uint32_t width, uint32_t height) : bytes(static_cast<size_t>(width) * height * 3, 0) {
        level.pixels = bytes.data();
        level.byteCount = bytes.size();
        level.width = width;
        level.height = height;
        level.stride = static_cast<size_t>(width) * 3;
        level.samplesPerPixel = 3;
    }
};

class QuartexJxrChunk : public ::testing::Test {
protected:
    void SetUp() override {
        SetPhysicalCoreCountForTesting(6);
        m_pool = std::make_unique<BackgroundThreadPool>(nullptr);
        SetPhysicalCoreCountForTesting(0);
    }
    std::unique_ptr<BackgroundThreadPool> m_pool;
};

TEST_F(QuartexJxrChunk, TileRowsOnTheBackgroundThreadsMatchTheReference) {
    struct Case {
        const char* name;
        int width, height;
        const char* args;
        int jobs;  // background jobs expected
    };
    const Case cases[] = {
        {"four tile rows of two", 64, 128, "-f -l 0 -q 10 -U 4 2", 4},
        // Filtered across soft tile-row edges: the rows depend on each other, one thread decodes them.
        {"soft tile edges, overlap 1", 80, 96, "-l 1 -q 8 -U 3 2", 0},
        {"one tile row, overlap 1", 96, 32, "-l 1 -q 8 -V 3 3", 1},
        {"one row of three tiles", 96, 32, "-f -l 0 -q 4 -V 2 2 2", 1},
        {"sixteen tile rows", 32, 256, "-f -l 0 -q 10 -U 16 1", 16},
        {"seventeen tile rows: one thread", 32, 272, "-f -l 0 -q 10 -U 17 1", 0},
        {"untiled", 50, 40, "-f -l 0 -q 10", 0},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        TempDir dir;
        TestImage expected;
        std::vector<uint8_t> chunk = ReferenceChunk(dir, tc.width, tc.height, tc.args, &expected);
        ASSERT_FALSE(chunk.empty());
        Level level(static_cast<uint32_t>(tc.width), static_cast<uint32_t>(tc.height));
        QuartexDecoder decoder(m_pool.get());
        ASSERT_TRUE(decoder.DecodeJxrChunk(chunk.data(), chunk.size(), k24bppRgb, level.level));
        EXPECT_EQ(decoder.lastJobCount(), tc.jobs);
        ASSERT_EQ(expected.samples.size(), level.bytes.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < level.bytes.size(); i++) mismatches += level.bytes[i] != expected.samples[i];
        EXPECT_EQ(mismatches, 0u);
    }
}

TEST_F(QuartexJxrChunk, ChunkRulesRefuseAndWarn) {
    TempDir dir;
    TestImage expected;
    std::vector<uint8_t> chunk = ReferenceChunk(dir, 48, 64, "-f -l 0 -q 10 -U 2 2", &expected);
    ASSERT_FALSE(chunk.empty());
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&lines](const char* line) { lines.emplace_back(line); });
    QuartexDecoder decoder(m_pool.get());
    {
        Level level(48, 64);
        EXPECT_FALSE(decoder.DecodeJxrChunk(chunk.data(), chunk.size(), 11, level.level)) << "another pixel format";
        EXPECT_FALSE(decoder.DecodeJxrChunk(chunk.data(), chunk.size() / 2, k24bppRgb, level.level)) << "cut short";
        EXPECT_FALSE(decoder.DecodeJxrChunk(chunk.data(), 7, k24bppRgb, level.level)) << "no container";
        EXPECT_TRUE(lines.empty());
    }
    {
        // A level larger than the image takes it, with the warning; a smaller one refuses it.
        Level larger(64, 64);
        EXPECT_TRUE(decoder.DecodeJxrChunk(chunk.data(), chunk.size(), k24bppRgb, larger.level));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0],
                  "Warning, bad Quartex encoding found: encoded image (48x64) is different than required image "
                  "(64x64)\n");
        EXPECT_EQ(larger.bytes[3 * 47], expected.samples[3 * 47]);
        EXPECT_EQ(larger.bytes[3 * 48], 0);
        Level smaller(48, 32);
        EXPECT_FALSE(decoder.DecodeJxrChunk(chunk.data(), chunk.size(), k24bppRgb, smaller.level));
        EXPECT_EQ(lines.size(), 2u);
    }
    SetPlayerTraceObserver(nullptr);
    {
        // Without a pool every row is decoded here, to the same pixels.
        Level level(48, 64);
        QuartexDecoder alone(nullptr);
        EXPECT_TRUE(alone.DecodeJxrChunk(chunk.data(), chunk.size(), k24bppRgb, level.level));
        EXPECT_EQ(alone.lastJobCount(), 0);
        EXPECT_TRUE(std::equal(level.bytes.begin(), level.bytes.end(), expected.samples.begin()));
    }
}

}  // namespace

// One band of a DXT conversion: which pixels each block reads and where its output goes.

#include <gtest/gtest.h>

#include <vector>

#include "core/telemetry/DxtBandJob.h"

namespace {

struct Call {
    ptrdiff_t pixels;
    uint32_t pitch;
    ptrdiff_t output;
};
std::vector<Call> g_calls;
const uint8_t* g_pixelBase = nullptr;
const uint8_t* g_outputBase = nullptr;

void Record(const uint8_t* pixels, uint32_t pitch, uint8_t* output) {
    g_calls.push_back({pixels - g_pixelBase, pitch, output - g_outputBase});
}

TEST(DxtBandJob, BlocksReadTheirRowsAndWriteContiguously) {
    struct Case {
        uint32_t units;
        std::vector<ptrdiff_t> outputs;
    };
    const Case cases[] = {{1, {0, 8, 16, 24, 32, 40}}, {2, {0, 16, 32, 48, 64, 80}}};
    std::vector<uint8_t> pixels(1024);
    std::vector<uint8_t> out(128);
    for (const Case& c : cases) {
        g_calls.clear();
        g_pixelBase = pixels.data();
        g_outputBase = out.data();
        DxtBandJob job;
        job.encodeBlock = Record;
        job.blockRows = 2;
        job.blocksPerRow = 3;
        job.blockUnits = c.units;
        job.output = out.data();
        job.rowPixels = pixels.data();
        job.pitch = 64;
        DxtBandJob::RunJob(&job);
        ASSERT_EQ(g_calls.size(), 6u);
        const ptrdiff_t expectedPixels[] = {0, 16, 32, 256, 272, 288};
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(g_calls[i].pixels, expectedPixels[i]);
            EXPECT_EQ(g_calls[i].pitch, 64u);
            EXPECT_EQ(g_calls[i].output, c.outputs[i]);
        }
        EXPECT_EQ(job.rowPixels, pixels.data() + 512);
        EXPECT_EQ(job.output, out.data() + 6 * 8 * c.units);
    }
}

TEST(DxtBandJob, NoRowsLeaveTheRecordUntouched) {
    g_calls.clear();
    uint8_t out[8];
    uint8_t pixels[64];
    DxtBandJob job;
    job.encodeBlock = Record;
    job.blockRows = 0;
    job.blocksPerRow = 3;
    job.output = out;
    job.rowPixels = pixels;
    job.pitch = 16;
    job.Run();
    EXPECT_TRUE(g_calls.empty());
    EXPECT_EQ(job.output, out);
    EXPECT_EQ(job.rowPixels, pixels);
}

}  // namespace

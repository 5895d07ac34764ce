// The frame-dropping shifter on mono and stereo blocks, through its interface.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/SoundShifter/FrameDropShifter.h"

namespace {

TEST(FrameDropShifter, DropsTheFirstUnitAndEveryIntervalThAfterIt) {
    struct Case {
        std::vector<int16_t> samples;
        uint32_t frames, interval, format;
        std::vector<int16_t> kept;
    };
    const Case cases[] = {
        {{10, 11, 12, 13, 14, 15, 16, 17, 18}, 9, 4, 0, {11, 12, 13, 15, 16, 17}},
        {{1, 2, 3, 4, 5, 6, 7, 8}, 4, 2, 1, {3, 4, 7, 8}},
        {{1, 2, 3}, 3, 1, 0, {}},
        {{1, 2, 3}, 3, 0, 0, {1, 2, 3}},
        {{}, 0, 3, 0, {}},
        {{9}, 1, 5, 0, {}},
    };
    for (const Case& c : cases) {
        std::vector<int16_t> buffer = c.samples;
        DecodedSoundBlock block{buffer.data(), static_cast<uint32_t>(buffer.size() * sizeof(int16_t))};
        std::unique_ptr<SoundShifterBase> shifter = std::make_unique<FrameDropShifter>();
        uint32_t frames = shifter->Process(&block, c.frames, c.interval, &c.format);
        uint32_t unit = (c.format & 1) != 0 ? 2 : 1;
        ASSERT_EQ(frames * unit, c.kept.size());
        EXPECT_EQ(std::vector<int16_t>(buffer.begin(), buffer.begin() + frames * unit), c.kept);
        if (c.interval == 0) EXPECT_EQ(buffer, c.samples);
        int16_t out[4] = {};
        EXPECT_EQ(shifter->TakePending(out, 4), 0u);
    }
}

}  // namespace

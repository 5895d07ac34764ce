#include <gtest/gtest.h>

#include "core/camera/CaptureMode.h"
#include "core/camera/RateHistory.h"

namespace {

CaptureMode Mode(int32_t w, int32_t h, int32_t fps, bool favorArea = true) {
    return CaptureMode{w, h, fps, static_cast<uint8_t>(favorArea), 0};
}

TEST(CaptureMode, ScoresFollowTheirBands) {
    const CaptureMode request = Mode(320, 240, 30);
    struct Case {
        CaptureMode mode;
        float area;
        float rate;
    } cases[] = {
        {Mode(320, 240, 30), 0, 0},         // exact
        {Mode(640, 480, 15), 325, 50},      // r = 400: far too large; half the rate
        {Mode(280, 240, 60), 100 - 41, 0},  // cropped 280 x 210: r = 76.5625 -> 35.5625
        {Mode(160, 120, 30), 133 - 25, 0},  // r = 25
        {Mode(352, 288, 30), 21, 0},        // cropped 352 x 264: r = 121
    };
    cases[2].area = 76.5625f - 41;
    for (const Case& c : cases) {
        EXPECT_NEAR(AreaScore(c.mode, request), c.area, 0.01) << c.mode.width << "x" << c.mode.height;
        EXPECT_NEAR(RateScore(c.mode, request), c.rate, 0.01) << c.mode.width << "x" << c.mode.height;
    }
}

TEST(CaptureMode, ChoiceTable) {
    struct Case {
        const char* what;
        CaptureModeList modes;
        CaptureMode request;
        int32_t chosen;
    } cases[] = {
        {"area first picks the size", {Mode(640, 480, 30), Mode(320, 240, 30)}, Mode(320, 240, 15, true), 1},
        {"rate first keeps the rate within tolerance, then the size",
         {Mode(640, 480, 30), Mode(320, 240, 5)},
         Mode(320, 240, 30, false),
         0},
        {"equal scores choose the smaller area", {Mode(426, 240, 30), Mode(320, 240, 30)}, Mode(320, 240, 30), 1},
        {"equal areas keep the earlier", {Mode(640, 480, 30), Mode(640, 480, 30)}, Mode(640, 480, 30), 0},
        {"a wide request crops the 4:3 mode", {Mode(1280, 720, 30), Mode(640, 480, 30)}, Mode(640, 360, 30), 1},
    };
    for (Case& c : cases) {
        EXPECT_EQ(ChooseCaptureMode(c.modes, c.request), c.chosen) << c.what;
    }
    CaptureModeList none;
    EXPECT_EQ(ChooseCaptureMode(none, Mode(1, 1, 1)), -1);
}

TEST(CaptureMode, CropKeepsTheRequestAspect) {
    EXPECT_EQ(CropToAspect(Mode(640, 480, 30), Mode(1280, 720, 30)).height, 360);
    EXPECT_EQ(CropToAspect(Mode(1280, 720, 30), Mode(640, 480, 30)).width, 960);
    const CroppedSize same = CropToAspect(Mode(640, 480, 30), Mode(800, 600, 30));
    EXPECT_EQ(same.width, 640);
    EXPECT_EQ(same.height, 480);
}

TEST(RateHistory, RatesAndTruncatedFps) {
    RateHistory history;
    int64_t now = 1000;
    history.AddSample(1, 100, now);
    for (int i = 0; i < 15; ++i) history.AddSample(1, 100, now += 66);
    EXPECT_DOUBLE_EQ(history.CurrentFps(), 15.1);
    double samples = 0, amounts = 0;
    history.GetRates(&samples, &amounts);
    EXPECT_NEAR(samples, 15000.0 / 990, 1e-9);
    EXPECT_NEAR(amounts, 15000.0 / 990, 1e-9);

    // The window keeps about `window` samples once an amount was seen.
    RateHistory windowed;
    windowed.AddSample(0, 5, 1);
    for (int i = 0; i < 20; ++i) windowed.AddSample(i < 10 ? 0 : 7, 5, 2 + i);
    EXPECT_EQ(windowed.count(), 5u);
    windowed.Clear();
    EXPECT_EQ(windowed.CurrentFps(), 0);
    windowed.GetRates(&samples, &amounts);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(amounts, 0);
}

}  // namespace

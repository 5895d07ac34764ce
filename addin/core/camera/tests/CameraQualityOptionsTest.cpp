#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>

#include "FakeCamera.h"
#include "core/camera/CameraQualityOptions.h"

namespace {

class QualityOptions : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        m_device.reset(MakeFakeCamera({CaptureMode{640, 480, 30, 1, 0}}));
        m_device->coreCamera()->SetAdminSettingsForTesting(&m_admin);
    }
    void TearDown() override {
        m_device.reset();
        CameraTestHeap::TearDown();
    }
    CoreCamera& core() { return *m_device->coreCamera(); }
    EncoderSettings m_admin;
    std::unique_ptr<FakeCamera> m_device;
};

TEST_F(QualityOptions, NegativeKeepsAndRangesApplyEvenWhenAbsent) {
    CameraSettings& s = core().settings();
    s.zlibLevel = 12;
    s.iBlockLimit = 40;
    s.colorDepth = 16;
    CameraQualityOptions options;
    options.bandwidth = -1;
    options.quality = 80;
    ApplyQualityOptions(&core(), options);
    EXPECT_EQ(s.bandwidth, 16384);
    EXPECT_EQ(s.quality, 80);
    EXPECT_TRUE(s.qualityExplicit);
    EXPECT_EQ(s.zlibLevel, -1);
    EXPECT_EQ(s.iBlockLimit, 32);
    EXPECT_EQ(s.colorDepth, 24);

    struct Case {
        std::optional<double> prime, shortDiffs;
        bool usePrime, useShortDiffs;
    } cases[] = {{1, -1, true, true},
                 {0, -1, false, false},
                 {std::nullopt, -1, true, false},
                 {2, 0, true, false},
                 {-3, 5, false, true}};
    for (const Case& c : cases) {
        s.usePrime = true;
        s.useShortDiffs = true;
        CameraQualityOptions o;
        o.prime = c.prime;
        o.shortDiffs = c.shortDiffs;
        ApplyQualityOptions(&core(), o);
        EXPECT_EQ(s.usePrime, c.usePrime);
        EXPECT_EQ(s.useShortDiffs, c.useShortDiffs);
    }
}

TEST_F(QualityOptions, FpsAndCodecFollowTheAdministrator) {
    CameraQualityOptions options;
    options.fps = 24;
    options.codec = "H264";
    ApplyQualityOptions(&core(), options);
    EXPECT_EQ(core().settings().codec, kCodecH264);
    EXPECT_EQ(core().fps(), 24);
    EXPECT_EQ(core().captureFps(), 24);
    m_admin.cameraUseVP6 = true;
    m_admin.cameraFps = 10;
    CameraQualityOptions vp6;
    vp6.codec = "vp6";
    vp6.fps = 30;
    ApplyQualityOptions(&core(), vp6);
    EXPECT_EQ(core().fps(), 10);
    CameraQualityOptions keep;
    keep.fps = -1;
    ApplyQualityOptions(&core(), keep);
    EXPECT_EQ(core().fps(), 10);
}

TEST(CodecAvailable, ByDeviceKind) {
    struct Case {
        const char* name;
        bool screen, camera;
    } cases[] = {{"H264", true, false},    {"vp6", true, true},     {"VIDEO", false, true},
                 {"screen2", true, false}, {"screen", true, false}, {"lossless", false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(CodecAvailable(c.name, true), c.screen) << c.name;
        EXPECT_EQ(CodecAvailable(c.name, false), c.camera) << c.name;
    }
    EXPECT_FALSE(CodecAvailable(nullptr, true));
}

TEST(LegacyCameraInt, RoundsHalfAwayAndSaturates) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {std::nan(""), 0}, {1e20, INT32_MAX}, {-1e20, INT32_MIN}};
    for (const Case& c : cases) EXPECT_EQ(LegacyCameraInt(c.in), c.out) << c.in;
}

}  // namespace

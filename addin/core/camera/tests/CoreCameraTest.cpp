#include <gtest/gtest.h>

#include <memory>

#include "FakeCamera.h"

namespace {

CaptureMode Mode(int32_t w, int32_t h, int32_t fps) { return CaptureMode{w, h, fps, 1, 0}; }

class CoreCameraTest : public CameraTestHeap {
protected:
    void TearDown() override {
        m_device.reset();
        CameraTestHeap::TearDown();
    }
    CoreCamera& Make(CaptureModeList modes) {
        m_device.reset(MakeFakeCamera(std::move(modes)));
        m_device->coreCamera()->SetAdminSettingsForTesting(&m_admin);
        return *m_device->coreCamera();
    }
    void Stop(CoreCamera& core) {
        while (core.users() > 0) core.AddUsers(-1);
    }

    EncoderSettings m_admin;
    std::unique_ptr<FakeCamera> m_device;
};

TEST_F(CoreCameraTest, AttachingAppliesTheDefaults) {
    CoreCamera& core = Make({Mode(640, 480, 30), Mode(320, 240, 30), Mode(160, 120, 30)});
    EXPECT_EQ(core.width(), 160);
    EXPECT_EQ(core.height(), 120);
    EXPECT_EQ(core.fps(), 15);
    EXPECT_EQ(core.settings().bandwidth, 16384);
    EXPECT_EQ(core.settings().quality, 0);
    EXPECT_EQ(core.settings().motionLevel, 50);
    EXPECT_EQ(core.settings().motionTimeout, 2000);
    EXPECT_EQ(core.settings().keyFrameInterval, 15);
    EXPECT_EQ(core.modeGeneration(), 1u);
}

TEST_F(CoreCameraTest, ModeRequestsAreNormalised) {
    CoreCamera& core = Make({Mode(640, 480, 30)});
    struct Case {
        int32_t w, h;
        double fps;
        int32_t ew, eh, efps;
    } cases[] = {
        {3840, 2160, 30, 1920, 1080, 30}, {100, 4000, 30, 48, 1920, 30},  {0, -3, 90, 1, 1, 60},
        {320, 240, -5, 320, 240, 0},      {320, 240, 14.5, 320, 240, 15},
    };
    for (const Case& c : cases) {
        core.SetMode(c.w, c.h, true, c.fps);
        const CaptureMode& request = m_device->requests.back();
        EXPECT_EQ(request.width, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(request.height, c.eh) << c.w << "x" << c.h;
        EXPECT_EQ(request.fps, c.efps) << c.fps;
    }
}

TEST_F(CoreCameraTest, ModeChoiceSetsSizeAndRate) {
    CoreCamera& core = Make({Mode(640, 480, 30), Mode(320, 240, 30)});
    core.SetMode(320, 240, true, 15);
    EXPECT_EQ(core.width(), 320);
    EXPECT_EQ(core.nativeMode()->width, 320);
    EXPECT_EQ(core.fps(), 15);
    // A larger request keeps the 4:3 mode that fits it.
    core.SetMode(800, 600, true, 15);
    EXPECT_EQ(core.width(), 640);
    EXPECT_EQ(core.height(), 480);
    // Cropped wider than asked: the request's size.
    core.SetMode(600, 450, true, 15);
    EXPECT_EQ(core.width(), 600);
    EXPECT_EQ(core.height(), 450);
    // Codecs other than VP6 and H.264 cap the rate at the mode's.
    core.settings().codec = kCodecSorenson;
    core.SetMode(640, 480, true, 60);
    EXPECT_EQ(core.fps(), 30);
    core.settings().codec = kCodecVp6;
    m_admin.cameraUseVP6 = true;
    m_admin.cameraFps = 12;
    core.SetMode(640, 480, true, 60);
    EXPECT_EQ(core.fps(), 12);
}

TEST_F(CoreCameraTest, SettingsClamp) {
    CoreCamera& core = Make({Mode(640, 480, 30)});
    CameraSettings& s = core.settings();
    core.SetQuality(0, 0);
    EXPECT_EQ(s.bandwidth, 16384);
    EXPECT_EQ(s.quality, 0);
    core.SetQuality(-5, 50);
    EXPECT_EQ(s.bandwidth, 0);
    EXPECT_EQ(s.quality, 50);
    core.SetQuality(1000, 400);
    EXPECT_EQ(s.quality, 100);
    core.SetMotionLevel(150, -1);
    EXPECT_EQ(s.motionLevel, 100);
    EXPECT_EQ(s.motionTimeout, 2000);
    core.SetMotionLevel(10, -7);
    EXPECT_EQ(s.motionTimeout, 0);
    core.SetKeyFrameInterval(0);
    EXPECT_EQ(s.keyFrameInterval, 1);
    core.SetKeyFrameInterval(1000);
    EXPECT_EQ(s.keyFrameInterval, 300);
    struct Codec {
        const char* name;
        uint8_t codec;
    } codecs[] = {{"SCREEN", 3}, {"screen2", 6}, {"Video", 2}, {"h264", 7}, {"bogus", 7}, {"lossless", 3}, {"vp6", 4}};
    for (const Codec& c : codecs) {
        core.SetCodec(c.name);
        EXPECT_EQ(s.codec, c.codec) << c.name;
    }
    m_admin.ssUseVP6 = m_admin.ssUseH264 = true;
    core.SetCodec("video");
    EXPECT_EQ(s.codec, 7);
    EXPECT_EQ(CoreCamera::SetAccuracy(95), 2);
    EXPECT_EQ(CoreCamera::SetAccuracy(85), 4);
    EXPECT_EQ(CoreCamera::SetAccuracy(40), 8);
    EXPECT_EQ(CoreCamera::SetAccuracy(25), 16);
    EXPECT_EQ(CoreCamera::SetAccuracy(15), 32);
    EXPECT_EQ(CoreCamera::SetAccuracy(5), 64);
    EXPECT_EQ(CoreCamera::SetAccuracy(-1), 16);
}

TEST_F(CoreCameraTest, UsersStartAndStopTheDevice) {
    CoreCamera& core = Make({Mode(640, 480, 30)});
    core.AddUsers(1);
    core.AddUsers(1);
    EXPECT_TRUE(core.capturing());
    EXPECT_EQ(m_device->starts, 1);
    core.AddUsers(-1);
    EXPECT_TRUE(core.capturing());
    core.AddUsers(-1);
    EXPECT_FALSE(core.capturing());
    EXPECT_EQ(m_device->stops, 1);
    // A mode change stops the device; the next user starts it again.
    core.AddUsers(1);
    core.SetMode(320, 240, true, 15);
    EXPECT_FALSE(core.capturing());
    core.AddUsers(0);
    EXPECT_TRUE(core.capturing());
    Stop(core);
}

// Frames every 33 ms at 15 fps: the accepted intervals average about 66.7 ms (a frame comes early
// when the history ran late); after a stall frames catch up back to back.
TEST_F(CoreCameraTest, FrameLimiterKeepsTheAverageRate) {
    FakeTickClock clock;
    CoreCamera& core = Make({Mode(160, 120, 30)});
    core.AddUsers(1);
    std::vector<int64_t> accepted;
    for (int i = 0; i < 300; ++i) {
        if (core.OnFrame(1)) accepted.push_back(clock.NowMs());
        clock.Advance(i % 3 == 2 ? 34 : 33);
    }
    ASSERT_GT(accepted.size(), 100u);
    const double average =
        static_cast<double>(accepted.back() - accepted.front()) / static_cast<double>(accepted.size() - 1);
    EXPECT_NEAR(average, 1000.0 / 15, 1000.0 / 15 * 0.05);
    for (size_t i = 1; i < accepted.size(); ++i) {
        const int64_t gap = accepted[i] - accepted[i - 1];
        EXPECT_TRUE(gap >= 33 && gap <= 100) << gap;
    }
    clock.Advance(200);
    int backToBack = 0;
    int64_t last = clock.NowMs();
    ASSERT_TRUE(core.OnFrame(1));
    for (int i = 0; i < 10; ++i) {
        clock.Advance(33);
        if (core.OnFrame(1) && clock.NowMs() - last == 33) ++backToBack;
        last = clock.NowMs();
    }
    EXPECT_GE(backToBack, 1);
    // A rate of 0 accepts nothing.
    core.SetMode(160, 120, true, -5);
    core.AddUsers(0);
    for (int i = 0; i < 5; ++i) {
        clock.Advance(100);
        EXPECT_FALSE(core.OnFrame(1));
    }
    Stop(core);
}

TEST_F(CoreCameraTest, SizeChangeReallocatesWithPadding) {
    FakeTickClock clock;
    CoreCamera& core = Make({Mode(640, 480, 30)});
    core.SetMode(640, 480, true, 30);
    core.AddUsers(1);
    ASSERT_TRUE(core.OnFrame(1));
    EXPECT_EQ(core.rowPadding(), 0);
    m_device->frameWidth = 641;
    m_device->frameHeight = 480;
    clock.Advance(100);
    ASSERT_TRUE(core.OnFrame(1));
    EXPECT_EQ(core.width(), 641);
    EXPECT_EQ(core.rowPadding(), 1);
    {
        CoreCamera::SlotLock read(&core, false, core.CurrentSlot());
        ASSERT_TRUE(read.acquired());
        EXPECT_EQ(read.buffer()->size, 480u * 1924u);
        // A reader holds the slot: a writer may not take it, a second reader may.
        CoreCamera::SlotLock write(&core, true, core.CurrentSlot());
        EXPECT_FALSE(write.acquired());
        CoreCamera::SlotLock second(&core, false, core.CurrentSlot());
        EXPECT_TRUE(second.acquired());
        EXPECT_EQ(core.SlotState(core.CurrentSlot()), 2);
        // A size change waits while the other slot is read.
        m_device->frameWidth = 320;
        m_device->frameHeight = 240;
        clock.Advance(100);
        EXPECT_FALSE(core.OnFrame(1));
        EXPECT_EQ(core.width(), 641);
    }
    clock.Advance(100);
    EXPECT_TRUE(core.OnFrame(1));
    EXPECT_EQ(core.width(), 320);
    // A zero size frees the ring: no frame is taken until capture starts again.
    m_device->frameWidth = 0;
    m_device->frameHeight = -1;
    clock.Advance(100);
    EXPECT_FALSE(core.OnFrame(1));
    EXPECT_EQ(core.lastFrameTime(), 0);
    Stop(core);
}

}  // namespace

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "avcapture/SyntheticCamera.h"
#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "core/camera/testing/CameraTesting.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/MacCamera.h"

namespace {

using avcapture::CScriptedCaptureDevices;
using avcapture::TPackedFrame;
using avcapture::TTestPattern;

std::vector<uint8_t> PatternFrame(int width, int height, uint32_t number) {
    std::vector<uint8_t> rows(static_cast<size_t>(width) * 2 * static_cast<size_t>(height));
    TTestPattern::draw(rows.data(), static_cast<size_t>(width) * 2, width, height, number);
    return rows;
}

// The trace lines written while it lives.
struct TraceLines {
    TraceLines() {
        SetPlayerTraceObserver([this](const char* line) { lines += line; });
    }
    ~TraceLines() { SetPlayerTraceObserver(nullptr); }
    std::string lines;
};

class MacCameraTest : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        m_devices = std::make_shared<CScriptedCaptureDevices>(
            std::vector<avcapture::TCaptureDeviceInfo>{{"scripted:0", "Scripted Camera", true, false}});
        m_camera = std::make_unique<MacCamera>(m_devices, m_devices->devices()[0]);
        auto* core = new CoreCamera("0");
        m_camera->SetCoreCamera(core);
        core->AttachDevice(m_camera.get());
    }
    void TearDown() override {
        CoreCamera* core = m_camera->coreCamera();
        while (core->users() > 0) core->AddUsers(-1);
        m_camera.reset();
        CameraTestHeap::TearDown();
    }
    CoreCamera& core() { return *m_camera->coreCamera(); }
    // The current slot's frame as 32-bit blue, green, red, alpha rows, top first.
    std::vector<uint8_t> CurrentPicture(int64_t* frameTime = nullptr) {
        CoreCamera::SlotLock read(&core(), false, core().CurrentSlot());
        if (!read.acquired() || read.buffer() == nullptr || read.buffer()->frameTime == 0) return {};
        if (frameTime != nullptr) *frameTime = read.buffer()->frameTime;
        std::vector<uint8_t> picture(static_cast<size_t>(core().width()) * 4 * static_cast<size_t>(core().height()));
        m_camera->DrawFrame(read.buffer(),
                            FrameTarget{picture.data(), core().width(), core().height(), core().width() * 4});
        return picture;
    }

    std::shared_ptr<CScriptedCaptureDevices> m_devices;
    std::unique_ptr<MacCamera> m_camera;
};

TEST_F(MacCameraTest, ModesAreRoundedToTheDeviceSteps) {
    struct Case {
        int32_t w, h, fps, ew, eh, efps;
    } cases[] = {{100, 100, 5, 96, 96, 15},
                 {5000, 5000, 2000, 4096, 4096, 1000},
                 {10, 5, 30, 16, 12, 30},
                 {640, 480, 30, 640, 480, 30}};
    for (const Case& c : cases) {
        core().modes().clear();
        m_camera->AddCaptureMode(CaptureMode{c.w, c.h, c.fps, 1, 0});
        ASSERT_EQ(core().modes().size(), 1u);
        EXPECT_EQ(core().modes()[0].width, c.ew) << c.w;
        EXPECT_EQ(core().modes()[0].height, c.eh) << c.h;
        EXPECT_EQ(core().modes()[0].fps, c.efps) << c.fps;
    }
    m_camera->AddCaptureMode(CaptureMode{640, 480, 30, 1, 0});
    EXPECT_EQ(core().modes().size(), 1u);
}

// The synthetic camera's frame through the split and the kit's converter equals libswscale's
// conversion of the same frame within 2 levels, in both row layouts.
TEST_F(MacCameraTest, ConversionMatchesLibswscale) {
    FakeTickClock clock;
    constexpr int kW = 640, kH = 480;
    const std::vector<uint8_t> frame = PatternFrame(kW, kH, 1234);
    std::vector<uint8_t> reference(static_cast<size_t>(kW) * kH * 4);
    SwsContext* sws =
        sws_getContext(kW, kH, AV_PIX_FMT_UYVY422, kW, kH, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    ASSERT_NE(sws, nullptr);
    const uint8_t* src[1] = {frame.data()};
    const int srcStride[1] = {kW * 2};
    uint8_t* dst[1] = {reference.data()};
    const int dstStride[1] = {kW * 4};
    sws_scale(sws, src, srcStride, 0, kH, dst, dstStride);
    sws_freeContext(sws);

    core().SetMode(kW, kH, true, 30);
    ASSERT_EQ(core().width(), kW);
    core().AddUsers(1);
    for (int codec : {4, 2}) {
        m_camera->SetStreamCodec(codec);
        clock.AdvanceMicros(100'000);
        ASSERT_TRUE(m_devices->deliver(TPackedFrame{frame.data(), static_cast<size_t>(kW) * 2, kW, kH}));
        const std::vector<uint8_t> picture = CurrentPicture();
        ASSERT_EQ(picture.size(), reference.size());
        int worst = 0;
        for (size_t i = 0; i < picture.size(); ++i) {
            if (i % 4 != 3) worst = std::max(worst, std::abs(int{picture[i]} - int{reference[i]}));
        }
        EXPECT_LE(worst, 2) << "layout " << codec;
        auto counter = avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(picture.data()), kW * 4, kW);
        ASSERT_TRUE(counter.has_value());
        EXPECT_EQ(*counter, 1234u);
    }
}

// A capture size below the native mode's takes the window centred in it.
TEST_F(MacCameraTest, CaptureWindowIsCentred) {
    FakeTickClock clock;
    core().SetMode(630, 470, true, 30);
    ASSERT_TRUE(core().nativeMode().has_value());
    const int nw = core().nativeMode()->width, nh = core().nativeMode()->height;
    const int cw = core().width(), ch = core().height();
    ASSERT_EQ(nw, 624);
    ASSERT_EQ(nh, 468);
    ASSERT_LT(ch, nh);
    const int x0 = (nw - cw) / 2, y0 = (nh - ch) / 2;
    const std::vector<uint8_t> frame = PatternFrame(nw, nh, 77);
    std::vector<uint8_t> reference(size_t(nw) * nh * 4);
    SwsContext* sws =
        sws_getContext(nw, nh, AV_PIX_FMT_UYVY422, nw, nh, AV_PIX_FMT_BGRA, SWS_POINT, nullptr, nullptr, nullptr);
    const uint8_t* src[1] = {frame.data()};
    const int srcStride[1] = {nw * 2};
    uint8_t* dst[1] = {reference.data()};
    const int dstStride[1] = {nw * 4};
    sws_scale(sws, src, srcStride, 0, nh, dst, dstStride);
    sws_freeContext(sws);
    core().AddUsers(1);
    clock.AdvanceMicros(100'000);
    ASSERT_TRUE(m_devices->deliver(TPackedFrame{frame.data(), size_t(nw) * 2, nw, nh}));
    const std::vector<uint8_t> picture = CurrentPicture();
    ASSERT_EQ(picture.size(), size_t(cw) * ch * 4);
    int worst = 0;
    for (int y = 0; y < ch; ++y) {
        for (int x = 0; x < cw; ++x) {
            for (int c = 0; c < 3; ++c) {
                const int ours = picture[(size_t(y) * cw + x) * 4 + c];
                const int peer = reference[(size_t(y + y0) * nw + x + x0) * 4 + c];
                worst = std::max(worst, std::abs(ours - peer));
            }
        }
    }
    EXPECT_LE(worst, 2);
}

// A frame smaller than the mode, or with rows shorter than its width, is dropped unread.
TEST_F(MacCameraTest, ShortFramesAreDropped) {
    FakeTickClock clock;
    core().SetMode(320, 240, true, 30);
    core().AddUsers(1);
    const std::vector<uint8_t> small = PatternFrame(160, 120, 1);
    const std::vector<uint8_t> full = PatternFrame(320, 240, 2);
    struct Case {
        TPackedFrame frame;
        bool taken;
    } cases[] = {
        {{small.data(), 320, 160, 120}, false},
        {{full.data(), 320 * 2, 320, 120}, false},
        {{full.data(), 100, 320, 240}, false},
        {{full.data(), 320 * 2, 320, 240}, true},
    };
    for (const Case& c : cases) {
        const uint32_t before = core().framesCopied();
        clock.AdvanceMicros(100'000);
        ASSERT_TRUE(m_devices->deliver(c.frame));
        EXPECT_EQ(core().framesCopied() != before, c.taken) << c.frame.width << "x" << c.frame.height;
    }
}

// A device at 60 frames a second on a fake clock, 5 s: the frames in the ring carry the counters
// in order, none repeated, at the camera's rate within 10 %.
TEST_F(MacCameraTest, LimiterPacesTheCountersAtTheCameraRate) {
    constexpr int kW = 160, kH = 120;
    for (int fps : {5, 15, 30}) {
        FakeTickClock clock;
        core().SetMode(kW, kH, true, fps);
        core().AddUsers(0);
        if (!core().capturing()) core().AddUsers(1);
        std::vector<uint32_t> seen;
        int64_t lastTime = 0;
        constexpr int kDeviceFps = 60;
        for (uint32_t n = 0; n < 5 * kDeviceFps; ++n) {
            clock.AdvanceMicros(1'000'000 / kDeviceFps);
            const std::vector<uint8_t> frame = PatternFrame(kW, kH, n);
            ASSERT_TRUE(m_devices->deliver(TPackedFrame{frame.data(), kW * 2, kW, kH}));
            int64_t frameTime = 0;
            const std::vector<uint8_t> picture = CurrentPicture(&frameTime);
            if (picture.empty() || frameTime == lastTime) continue;
            lastTime = frameTime;
            auto counter = avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(picture.data()), kW * 4, kW);
            ASSERT_TRUE(counter.has_value());
            seen.push_back(*counter);
        }
        for (size_t i = 1; i < seen.size(); ++i) ASSERT_GT(seen[i], seen[i - 1]) << fps;
        EXPECT_NEAR(static_cast<double>(seen.size()) / 5.0, fps, fps * 0.1) << fps;
    }
}

// The synthetic camera on its own thread: frames reach the ring and wake the core's clients.
TEST_F(MacCameraTest, SyntheticCameraDeliversFrames) {
    auto synthetic = std::make_shared<avcapture::CSyntheticCameraDevices>();
    MacCamera camera(synthetic, synthetic->devices()[0]);
    auto* core = new CoreCamera("0");
    camera.SetCoreCamera(core);
    core->AttachDevice(&camera);
    struct Waker : CoreCameraClient {
        std::mutex lock;
        std::condition_variable woken;
        uint32_t copied = 0;
        CoreCamera* core = nullptr;
        void WakePlayer() override {
            std::lock_guard<std::mutex> hold(lock);
            copied = core->framesCopied();
            woken.notify_all();
        }
    } waker;
    waker.core = core;
    core->AddClient(&waker);
    core->SetMode(320, 240, true, 30);
    core->AddUsers(1);
    {
        std::unique_lock<std::mutex> hold(waker.lock);
        waker.woken.wait(hold, [&] { return waker.copied >= 5; });
    }
    core->AddUsers(-1);
    core->RemoveClient(&waker);
    EXPECT_FALSE(core->capturing());
}

// A start the device refuses says so and leaves the camera stopped; the next one runs and names
// the format it asked for.
TEST_F(MacCameraTest, ARefusedStartIsTracedAndTheNextOneRuns) {
    TraceLines trace;
    m_devices->failNextStart("busy");
    core().SetMode(320, 240, true, 30);
    core().AddUsers(1);
    EXPECT_FALSE(m_camera->started());
    EXPECT_NE(trace.lines.find("couldn't add output to session..., error -1 busy"), std::string::npos) << trace.lines;
    trace.lines.clear();
    m_camera->StartCapture();
    EXPECT_TRUE(m_camera->started());
    EXPECT_NE(trace.lines.find("attributes is {width 320, height 240, pixel format 2vuy}\n"), std::string::npos)
        << trace.lines;
    EXPECT_EQ(trace.lines.find("fCameraCocoa should always be NULL"), std::string::npos);
}

// A mode chosen while no session runs is taken as it is and said so; one chosen while capturing
// names the mode the session runs at.
TEST_F(MacCameraTest, ANativeModeIsACopyOfTheChosenOne) {
    TraceLines trace;
    const CaptureMode chosen{320, 240, 30, 1, 0};
    const CaptureMode made = m_camera->CreateNativeMode(chosen, 160, 120);
    EXPECT_EQ(made.width, 320);
    EXPECT_EQ(made.height, 240);
    EXPECT_EQ(made.fps, 30);
    EXPECT_NE(trace.lines.find("in CreativeNativeMode, no fDecompressedVideoOutput to modify\n"), std::string::npos);

    core().SetMode(640, 480, true, 30);
    core().AddUsers(1);
    ASSERT_TRUE(m_camera->started());
    trace.lines.clear();
    m_camera->CreateNativeMode(chosen, 320, 240);
    EXPECT_NE(trace.lines.find("CreateNativeMode (setMode), width is 640 & height is 480\n"), std::string::npos)
        << trace.lines;
}

}  // namespace

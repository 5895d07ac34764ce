#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "core/camera/testing/CameraTesting.h"
#include "core/video/TCMessage.h"
#include "core/vp6compressor/TVp6Compressor.h"
#include "platform/PlayerTrace.h"
#include "platform/osx/Mac/camera/MacCamera.h"

namespace {

// A camera whose frames are the picture the test sets: 24-bit rows, red, green, blue, top first.
class PictureCamera : public PlatformCamera {
public:
    std::string GetName() override { return "Picture"; }
    void StartCapture() override {}
    void StopCapture(bool) override {}
    void AddCaptureMode(const CaptureMode& request) override {
        CaptureModeList& modes = coreCamera()->modes();
        modes.clear();
        modes.push_back(CaptureMode{request.width, request.height, 30, 1, 0});
    }
    void CopyFrame(CameraFrameBuffer* buffer, int32_t) override {
        const int32_t w = coreCamera()->width(), h = coreCamera()->height(), row = coreCamera()->RowBytes();
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(buffer->data.get() + y * row, picture.data() + y * w * 3, size_t(w) * 3);
    }
    std::vector<uint8_t> picture;
};

// Smooth ramps with a bright square that moves `frame` x 6 pixels (0 keeps it still); the
// ramps scroll by `scroll` pixels.
std::vector<uint8_t> Picture(int w, int h, int frame, int scroll = 0) {
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    const int sx = (frame * 6) % (w - 64), sy = h / 3;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            const bool square = x >= sx && x < sx + 64 && y >= sy && y < sy + 64;
            const int sx2 = (x + scroll) % w;
            p[0] = square ? 230 : uint8_t(sx2 * 200 / w + 20);
            p[1] = square ? 230 : uint8_t((y * 200 / h + 20 + ((sx2 / 16) % 2) * 30) % 256);
            p[2] = square ? 60 : uint8_t((x + y) * 100 / (w + h) + 60);
        }
    }
    return rgb;
}

std::vector<uint8_t> LumaOf(const std::vector<uint8_t>& rgb) {
    std::vector<uint8_t> y(rgb.size() / 3);
    for (size_t i = 0; i < y.size(); ++i) {
        y[i] = uint8_t(((66 * rgb[3 * i] + 129 * rgb[3 * i + 1] + 25 * rgb[3 * i + 2] + 128) >> 8) + 16);
    }
    return y;
}

// Compressors are counted: the test gives its reference back.
struct Released {
    void operator()(TVp6Compressor* compressor) const { compressor->Release(); }
};
using Vp6Pointer = std::unique_ptr<TVp6Compressor, Released>;

class Vp6Test : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        m_device = std::make_unique<PictureCamera>();
        m_core = new CoreCamera("0");
        m_device->SetCoreCamera(m_core);
        m_core->AttachDevice(m_device.get());
    }
    void TearDown() override {
        while (m_core->users() > 0) m_core->AddUsers(-1);
        m_device.reset();
        CameraTestHeap::TearDown();
    }
    void Start(int w, int h) {
        m_core->SetMode(w, h, true, 30);
        m_core->AddUsers(1);
        m_info.Init(w, h, &m_core->settings(), 30);
    }
    // Puts a frame into the ring and asks for a message; waits for the worker to finish it.
    TCMessage* Step(TVp6Compressor& vp6, const std::vector<uint8_t>* picture, int32_t* similarity) {
        if (picture != nullptr) {
            m_device->picture = *picture;
            m_clock.Advance(34);
            EXPECT_TRUE(m_core->OnFrame(1));
        }
        CoreCamera::SlotLock read(m_core, false, m_core->CurrentSlot());
        m_info.SetPixels(read.buffer(), VideoFrameInfo::kPixelFormat24, m_core->width(), m_core->height());
        TCMessage* message = vp6.CreateVideoMessage(&m_info, similarity, false);
        while (vp6.state() == TVp6Compressor::kCompressing) std::this_thread::yield();
        return message;
    }

    FakeTickClock m_clock;
    std::unique_ptr<PictureCamera> m_device;
    CoreCamera* m_core = nullptr;
    VideoFrameInfo m_info;
};

TEST(Vp6Pacing, BandwidthHoldsTheNextMessageBack) {
    EXPECT_EQ(TVp6Compressor::NextSendTime(1000, 0, 12000, 16384), 1000 + 732);
    EXPECT_EQ(TVp6Compressor::NextSendTime(1000, 1500, 12000, 16384), 1500 + 732);
    EXPECT_EQ(TVp6Compressor::NextSendTime(1000, 1500, 12000, 0), 0);
}

TEST(Vp6Input, OddSizesClearTheirEdges) {
    struct Case {
        int w, h;
        bool cleared;
    } cases[] = {{162, 120, true}, {160, 128, false}, {160, 120, true}};
    for (const Case& c : cases) {
        const int rowBytes = c.w * 3 + 2;
        std::vector<uint8_t> rows(size_t(rowBytes) * c.h, 0xAB);
        std::vector<uint8_t> out;
        TVp6Compressor::PrepareInput(rows.data(), rowBytes, c.w, c.h, &out);
        ASSERT_EQ(out.size(), size_t(c.w) * 3 * c.h);
        auto at = [&](int x, int y) { return out[(size_t(y) * c.w + x) * 3]; };
        EXPECT_EQ(at(c.w - 1, 0), c.cleared ? 0 : 0xAB) << c.w << "x" << c.h;
        EXPECT_EQ(at(c.w - 3, 5), c.cleared ? 0 : 0xAB);
        EXPECT_EQ(at(c.w - 4, 5), 0xAB);
        EXPECT_EQ(at(10, c.h - 1), c.cleared ? 0 : 0xAB);
        EXPECT_EQ(at(10, c.h - 3), 0xAB);
    }
}

TEST_F(Vp6Test, HandOffTakesTheCamerasSettingsInRange) {
    Start(160, 120);
    m_core->SetQuality(200000, 0);
    m_core->SetKeyFrameInterval(1);
    Vp6Pointer owner(new TVp6Compressor(160, 120, kCodecVp6, m_core));
    TVp6Compressor& vp6 = *owner;
    int32_t similarity = 0;
    // No frame yet: nothing handed over.
    EXPECT_EQ(Step(vp6, nullptr, &similarity), nullptr);
    EXPECT_EQ(similarity, 100);
    const std::vector<uint8_t> picture = Picture(160, 120, 0);
    EXPECT_EQ(Step(vp6, &picture, &similarity), nullptr);
    EXPECT_EQ(vp6.requested().targetBitRate, 1048576);
    EXPECT_EQ(vp6.requested().keyFrameInterval, 3);
    TCMessage* first = Step(vp6, nullptr, &similarity);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Type(), TCMessage::kTypeVideo);
    EXPECT_EQ(first->Payload()[0], 0x14);
    EXPECT_EQ(first->Payload()[1], 0);
    EXPECT_GT(vp6.nextSendTime(), 0);
    first->Delete();
    // The same frame again: no hand-off, nothing comes.
    EXPECT_EQ(Step(vp6, nullptr, &similarity), nullptr);
    EXPECT_EQ(vp6.state(), TVp6Compressor::kIdle);
}

// The encoder holds the camera it reads (so a device refresh keeps its device) until it goes.
TEST_F(Vp6Test, TheEncoderHoldsTheCameraItReadsUntilItGoes) {
    Start(160, 120);
    CoreCamera other("1");
    {
        Vp6Pointer owner(new TVp6Compressor(160, 120, kCodecVp6, m_core));
        EXPECT_EQ(m_core->holders(), 1);
        owner->SetCamera(&other);
        EXPECT_EQ(m_core->holders(), 0);
        EXPECT_EQ(other.holders(), 1);
    }
    EXPECT_EQ(other.holders(), 0);
}

// Messages decoded by FFmpeg's VP6 decoder: one picture per frame, key frames where the interval
// puts them, and at least 30 dB against the source at quality 80.
TEST_F(Vp6Test, FfmpegDecodesWhatItWrites) {
    constexpr int kW = 640, kH = 480, kFrames = 24, kInterval = 8;
    Start(kW, kH);
    m_core->SetQuality(0, 80);
    m_core->SetKeyFrameInterval(kInterval);
    Vp6Pointer owner(new TVp6Compressor(kW, kH, kCodecVp6, m_core));
    TVp6Compressor& vp6 = *owner;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
    ASSERT_NE(codec, nullptr);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->extradata = static_cast<uint8_t*>(av_mallocz(1 + AV_INPUT_BUFFER_PADDING_SIZE));
    context->extradata_size = 1;
    ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
    AVPacket* packet = av_packet_alloc();
    AVFrame* decoded = av_frame_alloc();
    std::vector<std::vector<uint8_t>> sources;
    std::vector<int> keys;
    int pictures = 0;
    double worstPsnr = 1000;
    int32_t similarity = 0;
    for (int i = 0; i <= kFrames; ++i) {
        if (i < kFrames) sources.push_back(Picture(kW, kH, i));
        TCMessage* message = Step(vp6, i < kFrames ? &sources.back() : nullptr, &similarity);
        if (message == nullptr) continue;
        const int index = pictures;
        if ((message->Payload()[0] >> 4) == 1) keys.push_back(index);
        ASSERT_EQ(av_new_packet(packet, int(message->Length()) - 2), 0);
        std::memcpy(packet->data, message->Payload() + 2, message->Length() - 2);
        message->Delete();
        ASSERT_EQ(avcodec_send_packet(context, packet), 0);
        av_packet_unref(packet);
        ASSERT_EQ(avcodec_receive_frame(context, decoded), 0);
        ASSERT_EQ(decoded->width, kW);
        ASSERT_EQ(decoded->height, kH);
        const std::vector<uint8_t> luma = LumaOf(sources[size_t(index)]);
        double error = 0;
        for (int y = 0; y < kH; ++y) {
            for (int x = 0; x < kW; ++x) {
                const double d = double(decoded->data[0][y * decoded->linesize[0] + x]) - luma[size_t(y) * kW + x];
                error += d * d;
            }
        }
        const double mse = error / (kW * kH);
        worstPsnr = std::min(worstPsnr, mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse));
        ++pictures;
    }
    EXPECT_EQ(pictures, kFrames);
    EXPECT_GE(worstPsnr, 30.0);
    // A key frame opens the stream and each interval.
    EXPECT_EQ(keys, (std::vector<int>{0, kInterval, 2 * kInterval}));
    av_frame_free(&decoded);
    av_packet_free(&packet);
    avcodec_free_context(&context);
}

// Key frames are coded at quality 50 when the camera asks for 80 or less; a quality set by the
// legacy object (or a key-frame request) makes the next frame a key frame.
TEST_F(Vp6Test, KeyFramesOnRequestAtTheirOwnQuality) {
    std::mutex linesLock;
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) {
        std::lock_guard<std::mutex> hold(linesLock);
        lines.emplace_back(line);
    });
    Start(160, 120);
    m_core->SetQuality(0, 70);
    m_core->SetKeyFrameInterval(100);
    Vp6Pointer owner(new TVp6Compressor(160, 120, kCodecVp6, m_core));
    TVp6Compressor& vp6 = *owner;
    int32_t similarity = 0;
    std::vector<bool> keys;
    for (int i = 0; i < 8; ++i) {
        if (i == 5) m_core->settings().qualityExplicit = true;
        const std::vector<uint8_t> picture = Picture(160, 120, i);
        if (TCMessage* message = Step(vp6, &picture, &similarity)) {
            keys.push_back((message->Payload()[0] >> 4) == 1);
            message->Delete();
        }
    }
    SetPlayerTraceObserver(nullptr);
    EXPECT_FALSE(m_core->settings().qualityExplicit);
    ASSERT_EQ(keys.size(), 7u);
    EXPECT_TRUE(keys[0]);
    EXPECT_FALSE(keys[2]);
    EXPECT_TRUE(keys[5]);
    int keyQualityLines = 0;
    for (const std::string& line : lines) keyQualityLines += line == "////Keyframe Quality: 50\n";
    EXPECT_EQ(keyQualityLines, 2);
}

// Activity is 100 minus the similarity: none for a still picture, much for a moving one.
TEST_F(Vp6Test, ActivityFollowsTheMotion) {
    Start(320, 240);
    Vp6Pointer owner(new TVp6Compressor(320, 240, kCodecVp6, m_core));
    TVp6Compressor& vp6 = *owner;
    auto activity = [&](bool moving) {
        int32_t last = -1;
        for (int i = 0; i < 6; ++i) {
            const std::vector<uint8_t> picture = Picture(320, 240, moving ? i * 8 : 0, moving ? i * 24 : 0);
            int32_t similarity = 0;
            TCMessage* message = Step(vp6, &picture, &similarity);
            if (message != nullptr) {
                last = 100 - similarity;
                message->Delete();
            }
        }
        return last;
    };
    EXPECT_EQ(activity(false), 0);
    EXPECT_GT(activity(true), 20);
}

// The synthetic camera's pattern through the camera device, the ring and the VP6 compressor,
// decoded by FFmpeg: the frame counters come back in order, none repeated.
class Vp6Camera : public CameraTestHeap {};

TEST_F(Vp6Camera, CountersSurviveTheDeviceTheRingAndTheCodec) {
    {
        FakeTickClock clock;
        constexpr int kW = 320, kH = 240, kFrames = 20;
        auto devices = std::make_shared<avcapture::CScriptedCaptureDevices>(
            std::vector<avcapture::TCaptureDeviceInfo>{{"scripted:0", "Scripted", true, false}});
        MacCamera camera(devices, devices->devices()[0]);
        auto* core = new CoreCamera("0");
        camera.SetCoreCamera(core);
        core->AttachDevice(&camera);
        core->SetMode(kW, kH, true, 30);
        core->SetQuality(0, 90);
        core->AddUsers(1);
        Vp6Pointer owner(new TVp6Compressor(kW, kH, kCodecVp6, core));
        VideoFrameInfo info;
        info.Init(kW, kH, &core->settings(), 30);
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6F);
        AVCodecContext* context = avcodec_alloc_context3(codec);
        context->extradata = static_cast<uint8_t*>(av_mallocz(1 + AV_INPUT_BUFFER_PADDING_SIZE));
        context->extradata_size = 1;
        ASSERT_EQ(avcodec_open2(context, codec, nullptr), 0);
        AVPacket* packet = av_packet_alloc();
        AVFrame* decoded = av_frame_alloc();
        std::vector<uint8_t> rows(size_t(kW) * 2 * kH);
        std::vector<uint32_t> counters;
        for (int n = 0; n <= kFrames; ++n) {
            if (n < kFrames) {
                avcapture::TTestPattern::draw(rows.data(), size_t(kW) * 2, kW, kH, uint32_t(100 + n));
                clock.Advance(40);
                ASSERT_TRUE(devices->deliver(avcapture::TPackedFrame{rows.data(), size_t(kW) * 2, kW, kH}));
            }
            int32_t similarity = 0;
            info.SetPixels(nullptr, core->pixelFormat(), core->width(), core->height());
            TCMessage* message = owner->CreateVideoMessage(&info, &similarity, false);
            while (owner->state() == TVp6Compressor::kCompressing) std::this_thread::yield();
            if (message == nullptr) continue;
            ASSERT_EQ(av_new_packet(packet, int(message->Length()) - 2), 0);
            std::memcpy(packet->data, message->Payload() + 2, message->Length() - 2);
            message->Delete();
            ASSERT_EQ(avcodec_send_packet(context, packet), 0);
            av_packet_unref(packet);
            ASSERT_EQ(avcodec_receive_frame(context, decoded), 0);
            // The counter blocks are luma: a grey picture of the decoded luma carries them.
            std::vector<uint8_t> grey(size_t(kW) * 4 * avcapture::TTestPattern::kCounterRows);
            for (int y = 0; y < avcapture::TTestPattern::kCounterRows; ++y) {
                for (int x = 0; x < kW; ++x) {
                    const uint8_t l = decoded->data[0][y * decoded->linesize[0] + x];
                    for (int c = 0; c < 3; ++c) grey[(size_t(y) * kW + x) * 4 + c] = l;
                }
            }
            auto counter =
                avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(grey.data()), size_t(kW) * 4, kW);
            if (!counter) {
                std::string top, bottom;
                for (int x = 0; x < kW; x += 10)
                    top += std::to_string(decoded->data[0][8 * decoded->linesize[0] + x]) + " ";
                for (int x = 0; x < kW; x += 10)
                    bottom += std::to_string(decoded->data[0][(kH - 8) * decoded->linesize[0] + x]) + " ";
                ADD_FAILURE() << "frame " << counters.size() << " size " << decoded->width << "x" << decoded->height
                              << " core " << core->width() << "x" << core->height() << " top " << top << " bottom "
                              << bottom;
                break;
            }
            counters.push_back(*counter);
        }
        ASSERT_EQ(counters.size(), size_t(kFrames));
        for (size_t i = 0; i < counters.size(); ++i) EXPECT_EQ(counters[i], 100 + i);
        av_frame_free(&decoded);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        owner.reset();
        core->AddUsers(-1);
    }
}

}  // namespace

// The synthetic camera linked to a publishing stream: what its frame steps send, when, and what
// stops it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/camera/VideoFrameInfo.h"
#include "core/capture/CameraInstance.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

constexpr int32_t kPublishing = 1;
constexpr uint8_t kSorensonKey = 0x12;
constexpr uint8_t kSorensonInter = 0x22;

struct Sent {
    int32_t channel;
    uint8_t type;
    uint32_t time;
    uint8_t frameByte;
    uint32_t length;
};

class RecordingHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return now; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t channel, TCMessage* message, bool) override {
        sent.push_back(
            Sent{channel, message->Type(), message->Timestamp(), message->PayloadByte(0), message->Length()});
        DeleteMessage(message);
    }
    uint32_t now = 5000;
    std::vector<Sent> sent;
};

class CameraStream : public ::testing::Test {
protected:
    CameraStream() {
        stream.hasConnection = true;
        stream.streamId = 1;
    }
    // The stream's frame steps every 10 ms for `ms`.
    void Steps(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 10) {
            stream.CaptureDue();
            host.now += 10;
        }
    }
    RecordingHost host;
    NetStream stream{&host};
    CameraInstance camera{"test", 0};
};

TEST_F(CameraStream, APublishingStreamSendsFramesAtTheCamerasRateWithKeyFramesAtItsInterval) {
    camera.SetMode(64, 48, 10);
    camera.SetKeyFrameInterval(4);
    camera.SetQuality(0, 80);
    stream.AttachCamera(&camera, true, -1, true);
    EXPECT_EQ(stream.snapshotMode, 0);
    // Attached but not publishing: nothing goes.
    Steps(500);
    EXPECT_TRUE(host.sent.empty());

    stream.streamKind = kPublishing;
    Steps(1200);
    ASSERT_EQ(host.sent.size(), 12u);
    for (size_t i = 0; i < host.sent.size(); ++i) {
        const Sent& s = host.sent[i];
        EXPECT_EQ(s.channel, 1);
        EXPECT_EQ(s.type, TCMessage::kTypeVideo);
        EXPECT_GT(s.length, 1u);
        EXPECT_EQ(s.frameByte, i % 4 == 0 ? kSorensonKey : kSorensonInter) << "frame " << i;
        if (i > 0) EXPECT_EQ(s.time - host.sent[i - 1].time, 100u) << "frame " << i;
    }
    // Each frame sent counts on the stream's frame-rate meter.
    EXPECT_EQ(stream.decodedFrames, 12u);
    // The frames went with the camera's description: its mode, 32-bit pixels, and its settings,
    // whose later changes reach the next frame.
    const VideoFrameInfo& info = camera.frameInfo();
    EXPECT_EQ(info.width, 64);
    EXPECT_EQ(info.height, 48);
    EXPECT_EQ(info.fps, 10.0f);
    EXPECT_EQ(info.pixelFormat, VideoFrameInfo::kPixelFormat32);
    ASSERT_NE(info.frameBuffer, nullptr);
    EXPECT_NE(info.frameBuffer->data.get(), nullptr);
    ASSERT_NE(info.settings, nullptr);
    camera.SetQuality(0, 50);
    EXPECT_EQ(info.settings->quality, 50);
    EXPECT_EQ(SorensonFrame(info).keyFrameInterval, 4);

    // Paused, then let go: nothing more.
    stream.paused = true;
    Steps(300);
    stream.paused = false;
    const size_t before = host.sent.size();
    stream.AttachCamera(nullptr, false, 0, true);
    EXPECT_EQ(stream.cameraLink, nullptr);
    EXPECT_FALSE(camera.IsLinkedTo(&stream));
    Steps(500);
    EXPECT_EQ(host.sent.size(), before);
}

TEST_F(CameraStream, ASecondAttachStartsAgainWithAKeyFrameAndASnapshotIntervalIsKept) {
    camera.SetMode(32, 32, 20);
    stream.streamKind = kPublishing;
    stream.AttachCamera(&camera, false, 0, true);
    Steps(200);
    ASSERT_FALSE(host.sent.empty());
    CameraInstance other("other", 1);
    other.SetMode(32, 32, 20);
    host.sent.clear();
    stream.AttachCamera(&other, true, 500, false);
    EXPECT_FALSE(camera.IsLinkedTo(&stream));
    EXPECT_TRUE(other.IsLinkedTo(&stream));
    EXPECT_EQ(stream.snapshotMode, 1);
    EXPECT_EQ(stream.snapshotMilliseconds, 500u);
    Steps(100);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.front().frameByte, kSorensonKey);
    // The same camera again changes nothing.
    stream.AttachCamera(&other, true, 200, false);
    EXPECT_EQ(stream.snapshotMilliseconds, 500u);
    stream.AttachCamera(nullptr, false, 0, false);
}

TEST_F(CameraStream, LinksEndWithWhicheverGoesFirst) {
    stream.streamKind = kPublishing;
    {
        auto gone = std::make_unique<CameraInstance>("gone", 0);
        stream.AttachCamera(gone.get(), false, 0, true);
    }
    EXPECT_EQ(stream.cameraLink, nullptr);
    Steps(200);
    EXPECT_TRUE(host.sent.empty());

    auto streamGone = std::make_unique<NetStream>(&host);
    streamGone->hasConnection = true;
    streamGone->AttachCamera(&camera, false, 0, true);
    EXPECT_TRUE(camera.IsLinkedTo(streamGone.get()));
    const NetStream* address = streamGone.get();
    streamGone.reset();
    EXPECT_FALSE(camera.IsLinkedTo(address));

    // A stream without a connection takes no camera.
    NetStream unconnected(&host);
    unconnected.AttachCamera(&camera, false, 0, true);
    EXPECT_EQ(unconnected.cameraLink, nullptr);
}

// A stream on a connection to null that publishes to a file records the camera: ffmpeg decodes the
// recording as the camera's frames in order.
class FileHost : public RecordingHost {
public:
    bool ConnectedToNull() override { return true; }
    bool FileReferenceUrl(NetStream*, const StreamValue& value, std::string* url) override {
        if (!value || value->marker != SolValue::kString) return false;
        *url = value->text;
        return true;
    }
    PlatformFileAccess* FileAccess() override { return PosixPlatformFileAccess(); }
};

double Psnr(const std::vector<uint8_t>& a, const uint8_t* b) {
    double squares = 0;
    size_t count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
        ++count;
    }
    return squares == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(count) / squares);
}

TEST(CameraRecording, ALocalPublishRecordsTheCamerasFramesForFfmpeg) {
    constexpr int32_t kWidth = 64;
    constexpr int32_t kHeight = 48;
    constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
    quenth::testpeers::TempDirectory folder("camera-recording");
    const std::string path = (folder.Path() / "cam.zlv").string();
    FileHost host;
    NetStream stream(&host);
    stream.hasConnection = true;
    CameraInstance camera("c", 0);
    camera.SetMode(kWidth, kHeight, 10);
    camera.SetQuality(0, 90);
    stream.EnsureController();
    stream.AttachCamera(&camera, false, 0, true);
    StreamCall publish;
    publish.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                      SolValue::String("file://" + path)};
    stream.Call(&publish);
    ASSERT_TRUE(publish.result);
    for (int step = 0; step < 100; ++step, host.now += 10) stream.CaptureDue();
    stream.Close(false);
    EXPECT_TRUE(host.sent.empty());

    // The runtime's files begin with its own signature letter; ffmpeg reads them under the
    // container's usual one.
    const std::string readable = (folder.Path() / "cam.flv").string();
    std::filesystem::copy_file(path, readable);
    {
        std::fstream file(readable, std::ios::in | std::ios::out | std::ios::binary);
        file.put('F');
    }
    const std::string raw = (folder.Path() / "cam.bgra").string();
    const auto decoded =
        quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", readable,
                                       "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", raw},
                                      std::chrono::seconds(60));
    ASSERT_EQ(decoded.exit_code, 0) << decoded.Describe();
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size(), kFrameBytes * 10);
    std::vector<uint8_t> expected(kFrameBytes);
    for (uint32_t n = 0; n < 10; ++n) {
        CameraInstance::DrawFrame(kWidth, kHeight, n, expected.data());
        const std::vector<uint8_t> picture(pictures.begin() + ptrdiff_t(n * kFrameBytes),
                                           pictures.begin() + ptrdiff_t((n + 1) * kFrameBytes));
        // About 35 dB at this size; the frame before is well below it (the square moved).
        const double own = Psnr(picture, expected.data());
        EXPECT_GE(own, 32) << "frame " << n;
        if (n > 0) {
            CameraInstance::DrawFrame(kWidth, kHeight, n - 1, expected.data());
            EXPECT_LT(Psnr(picture, expected.data()), own - 3) << "frame " << n;
        }
    }
}

TEST(CameraInstanceSettings, ModesAndQualitiesStayInTheirRanges) {
    CameraInstance camera("c", 0);
    EXPECT_EQ(camera.width(), 160);
    EXPECT_EQ(camera.height(), 120);
    EXPECT_EQ(camera.fps(), 15);
    struct Case {
        int32_t width, height;
        double fps;
        int32_t wantWidth, wantHeight;
        double wantFps;
    };
    for (const Case& c : {Case{0, -5, 0, 1, 1, 1}, Case{5000, 90000, 1e9, 1920, 1920, 120},
                          Case{320, 240, std::numeric_limits<double>::quiet_NaN(), 320, 240, 15}}) {
        camera.SetMode(c.width, c.height, c.fps);
        EXPECT_EQ(camera.width(), c.wantWidth);
        EXPECT_EQ(camera.height(), c.wantHeight);
        EXPECT_EQ(camera.fps(), c.wantFps);
    }
    camera.SetQuality(-1, 300);
    EXPECT_EQ(camera.bandwidth(), 0);
    EXPECT_EQ(camera.quality(), 100);
    camera.SetKeyFrameInterval(0);
    EXPECT_EQ(camera.keyFrameInterval(), 1);
    camera.SetKeyFrameInterval(1000);
    EXPECT_EQ(camera.keyFrameInterval(), 48);
}

}  // namespace

namespace {

// Counts how often an encoder reaches for the kit's lock.
class CountingKitHost final : public VideoCodecHost {
public:
    std::mutex& KitMutex() override {
        ++lockTakes;
        return mutex;
    }
    std::mutex mutex;
    int32_t lockTakes = 0;
};

}  // namespace

// Init, SetPixels and Reset each set their own fields and keep the others.
TEST(VideoFrameInfoTest, EachInitialiserKeepsWhatItDoesNotSet) {
    CameraSettings settings;
    const CameraFrameBuffer buffer;
    VideoFrameInfo info;
    info.Init(160, 120, &settings, 15.0f);
    EXPECT_EQ(info.settings, &settings);
    EXPECT_EQ(info.frameBuffer, nullptr);
    EXPECT_EQ(info.pixelFormat, 0);
    info.SetPixels(&buffer, 3, 320, 240);
    EXPECT_EQ(info.frameBuffer, &buffer);
    EXPECT_EQ(info.width, 320);
    EXPECT_EQ(info.fps, 15.0f);
    EXPECT_EQ(info.settings, &settings);
    info.Reset(640, 480, 30.0f);
    EXPECT_EQ(info.frameBuffer, nullptr);
    EXPECT_EQ(info.pixelFormat, 3);
    EXPECT_EQ(info.settings, &settings);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.fps, 30.0f);
}

// The camera's Sorenson encoder takes the kit's shared state only with its first kit encoder,
// under the kit's lock, and gives it back as it goes; one that never encoded takes nothing.
TEST(VideoFrameInfoTest, TheCamerasEncoderTakesTheKitOnlyWithItsFirstFrame) {
    CountingKitHost host;
    BandwidthWindow window([] { return int64_t{0}; });
    (new SorensonCompressor(&host, &window))->Release();
    EXPECT_EQ(host.lockTakes, 0);

    auto* encoder = new SorensonCompressor(&host, &window);
    EXPECT_EQ(encoder->frameCounter(), 0);
    CameraSettings settings;
    settings.keyFrameInterval = 4;
    settings.bandwidth = 0;
    settings.quality = 80;
    CameraFrameBuffer buffer;
    buffer.size = 64 * 48 * 4;
    buffer.data = std::make_unique<uint8_t[]>(buffer.size);
    std::fill_n(buffer.data.get(), buffer.size, 0x80);
    VideoFrameInfo info;
    info.Init(64, 48, &settings, 10.0f);
    for (int i = 0; i < 3; ++i) {
        info.SetPixels(&buffer, VideoFrameInfo::kPixelFormat32, 64, 48);
        int32_t quality = 0;
        std::unique_ptr<EncodedVideoMessage> message(encoder->CompressFrame(SorensonFrame(info), &quality));
        ASSERT_NE(message, nullptr) << i;
    }
    // A new size makes the kit encoder again without taking the shared state twice.
    info.Reset(32, 32, 10.0f);
    info.SetPixels(&buffer, VideoFrameInfo::kPixelFormat32, 32, 32);
    int32_t quality = 0;
    std::unique_ptr<EncodedVideoMessage> resized(encoder->CompressFrame(SorensonFrame(info), &quality));
    EXPECT_NE(resized, nullptr);
    EXPECT_EQ(host.lockTakes, 1);
    encoder->Release();
    EXPECT_EQ(host.lockTakes, 2);
}

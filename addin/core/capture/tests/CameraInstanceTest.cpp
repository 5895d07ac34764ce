// A camera instance over a scripted capture device: the device's frames, delivered on a fake
// clock, reach the publishing streams and the videos the instance is attached to; what stops it.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "avcapture/TestPattern.h"
#include "avcapture/testing/PatternReader.h"
#include "avcapture/testing/ScriptedCaptureDevices.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/Security/SecurityContextTable.h"
#include "core/camera/VideoFrameInfo.h"
#include "core/camera/testing/CameraTesting.h"
#include "core/camera/testing/ScriptedScreen.h"
#include "core/capture/AvcCompressor.h"
#include "core/capture/CameraInstance.h"
#include "core/capture/CameraInstanceManager.h"
#include "core/capture/tests/RecorderGlobals.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "core/vp6compressor/TVp6Compressor.h"
#include "platform/osx/Mac/camera/CameraNames.h"
#include "platform/osx/Mac/camera/MacCamera.h"
#include "platform/osx/Mac/camera/PlatformCameraManager.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

constexpr int32_t kPublishing = 1;
constexpr uint8_t kSorensonKey = 0x12;
constexpr uint8_t kSorensonInter = 0x22;
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// The device delivers faster than any camera rate the tests ask for.
constexpr int kDeviceFrameMs = 10;

struct Sent {
    int32_t channel;
    uint8_t type;
    uint32_t time;
    uint8_t frameByte;
    uint32_t length;
    std::vector<uint8_t> bytes;
};

class RecordingHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return now; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t channel, TCMessage* message, bool) override {
        sent.push_back(Sent{channel, message->Type(), message->Timestamp(), message->PayloadByte(0), message->Length(),
                            std::vector<uint8_t>(message->Payload(), message->Payload() + message->Length())});
        DeleteMessage(message);
    }
    int32_t ObjectEncoding(NetStream*) override { return encoding; }
    bool LinkCanTakeData(NetStream*) override { return linkTakes; }
    int32_t PeerVideoFlowReady(NetStream*) override { return peerFlow; }
    int32_t encoding = 0;
    bool linkTakes = true;
    int32_t peerFlow = kPeerFlowNone;
    uint32_t now = 5000;
    std::vector<Sent> sent;
};

// Shows pictures by counting them and reading their frame counters.
class CountingPreview : public CameraPreview {
public:
    void ShowCameraPicture(int32_t width, int32_t height, const std::vector<uint32_t>& pixels) override {
        auto counter =
            avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(pixels.data()), size_t(width) * 4, width);
        counters.push_back(counter.value_or(~0u));
        sizes.push_back({width, height});
        pictures.push_back(pixels);
    }
    void CameraGone() override { gone = true; }
    std::vector<uint32_t> counters;
    std::vector<std::pair<int32_t, int32_t>> sizes;
    std::vector<std::vector<uint32_t>> pictures;
    bool gone = false;
};

// One scripted capture device with its core, and the frames it delivers on the fake clock.
class ScriptedCamera {
public:
    ScriptedCamera()
        : devices(std::make_shared<avcapture::CScriptedCaptureDevices>(
              std::vector<avcapture::TCaptureDeviceInfo>{{"scripted:0", "Scripted Camera", true, false}})),
          device(std::make_unique<MacCamera>(devices, devices->devices()[0])) {
        auto* core = new CoreCamera("0");
        device->SetCoreCamera(core);
        core->AttachDevice(device.get());
        core->SetMode(kWidth, kHeight, true, 10);
    }
    CoreCamera* core() const { return device->coreCamera(); }
    // The next device frame `ms` later (dropped by the device while no one captures).
    void Deliver(int ms) {
        clock.Advance(ms);
        std::vector<uint8_t> rows(size_t(kWidth) * 2 * kHeight);
        avcapture::TTestPattern::draw(rows.data(), size_t(kWidth) * 2, kWidth, kHeight, number++);
        devices->deliver(avcapture::TPackedFrame{rows.data(), size_t(kWidth) * 2, kWidth, kHeight});
    }
    FakeTickClock clock;
    std::shared_ptr<avcapture::CScriptedCaptureDevices> devices;
    std::unique_ptr<MacCamera> device;
    uint32_t number = 0;
};

class CameraStream : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        source = std::make_unique<ScriptedCamera>();
        // Sorenson encodes each frame at once, so the steps below see every message.
        source->core()->SetCodec("video");
        camera = std::make_unique<CameraInstance>(source->core(), "test", 0);
        stream = std::make_unique<NetStream>(&host);
        stream->hasConnection = true;
        stream->streamId = 1;
    }
    void TearDown() override {
        stream.reset();
        camera.reset();
        source.reset();
        CameraTestHeap::TearDown();
    }
    // Device frames every 10 ms for `ms`, each followed by the player's step.
    void Steps(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kDeviceFrameMs) {
            source->Deliver(kDeviceFrameMs);
            host.now += kDeviceFrameMs;
            camera->Process();
        }
    }
    RecordingHost host;
    std::unique_ptr<ScriptedCamera> source;
    std::unique_ptr<CameraInstance> camera;
    std::unique_ptr<NetStream> stream;
};

TEST_F(CameraStream, APublishingStreamSendsFramesAtTheCamerasRateWithKeyFramesAtItsInterval) {
    camera->SetKeyFrameInterval(4);
    camera->SetQuality(0, 80);
    stream->AttachCamera(camera.get(), true, -1, true);
    EXPECT_EQ(stream->snapshotMode, 0);
    // Attached but not publishing: nothing goes.
    Steps(500);
    EXPECT_TRUE(host.sent.empty());

    stream->streamKind = kPublishing;
    Steps(1200);
    ASSERT_GE(host.sent.size(), 11u);
    ASSERT_LE(host.sent.size(), 13u);
    for (size_t i = 0; i < host.sent.size(); ++i) {
        const Sent& s = host.sent[i];
        EXPECT_EQ(s.channel, 1);
        EXPECT_EQ(s.type, TCMessage::kTypeVideo);
        EXPECT_GT(s.length, 1u);
        EXPECT_EQ(s.frameByte, i % 4 == 0 ? kSorensonKey : kSorensonInter) << "frame " << i;
        if (i > 0) EXPECT_EQ(s.time - host.sent[i - 1].time, 100u) << "frame " << i;
    }
    // Each frame sent counts on the stream's frame-rate meter.
    EXPECT_EQ(stream->decodedFrames, host.sent.size());
    EXPECT_NEAR(camera->currentFps(), 10, 1);
    // The frames went with the camera's description: the core's size, rate, pixel format and
    // settings, whose later changes reach the next frame.
    const VideoFrameInfo* info = camera->frameInfo();
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->width, kWidth);
    EXPECT_EQ(info->height, kHeight);
    EXPECT_EQ(info->fps, 10.0f);
    EXPECT_EQ(info->pixelFormat, source->core()->pixelFormat());
    ASSERT_NE(info->frameBuffer, nullptr);
    ASSERT_NE(info->settings, nullptr);
    camera->SetQuality(0, 50);
    EXPECT_EQ(info->settings->quality, 50);
    EXPECT_EQ(SorensonFrame(*info).keyFrameInterval, 4);

    // Paused, then let go: nothing more, and the device stops.
    stream->paused = true;
    const size_t paused = host.sent.size();
    Steps(300);
    EXPECT_EQ(host.sent.size(), paused);
    stream->paused = false;
    const size_t before = host.sent.size();
    stream->AttachCamera(nullptr, false, 0, true);
    EXPECT_EQ(stream->cameraLink, nullptr);
    EXPECT_FALSE(camera->IsLinkedTo(stream.get()));
    EXPECT_FALSE(camera->capturing());
    EXPECT_FALSE(source->core()->capturing());
    EXPECT_EQ(camera->activityLevel(), -1);
    Steps(500);
    EXPECT_EQ(host.sent.size(), before);
}

// Each video message sent is told once, after the pass, with its key-frame flag and length.
TEST_F(CameraStream, EachVideoMessageSentIsToldWithItsKeyFlagAndLength) {
    std::vector<std::pair<bool, uint32_t>> told;
    camera->SetCameraDiagListener([&](bool keyFrame, uint32_t length) { told.emplace_back(keyFrame, length); });
    camera->SetKeyFrameInterval(4);
    camera->SetQuality(0, 80);
    stream->AttachCamera(camera.get(), true, -1, true);
    stream->streamKind = kPublishing;
    Steps(1200);
    std::vector<std::pair<bool, uint32_t>> sent;
    for (const Sent& message : host.sent)
        if (message.type == TCMessage::kTypeVideo) sent.emplace_back(message.frameByte == kSorensonKey, message.length);
    ASSERT_GE(sent.size(), 8u);
    EXPECT_TRUE(sent[0].first);
    EXPECT_FALSE(sent[1].first);
    EXPECT_EQ(told, sent);
    camera->SetCameraDiagListener(nullptr);
}

// A full link counts each frame dropped and a busy peer flow skips it; either way nothing is sent.
TEST_F(CameraStream, FramesGoOnlyToStreamsWhoseLinkAndPeerFlowTakeThem) {
    struct Case {
        const char* name;
        bool linkTakes;
        int32_t peerFlow;
        bool sends;
        bool dropsFrames;
    };
    const Case cases[] = {
        {"link and flow take data", true, NetStreamHost::kPeerFlowReady, true, false},
        {"no peer flow", true, NetStreamHost::kPeerFlowNone, true, false},
        {"link full", false, NetStreamHost::kPeerFlowNone, false, true},
        {"peer flow busy", true, NetStreamHost::kPeerFlowBusy, false, false},
    };
    stream->streamKind = kPublishing;
    stream->AttachCamera(camera.get(), false, 0, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.linkTakes = c.linkTakes;
        host.peerFlow = c.peerFlow;
        host.sent.clear();
        stream->droppedFrames = 0;
        Steps(500);
        EXPECT_EQ(!host.sent.empty(), c.sends);
        if (c.dropsFrames) {
            EXPECT_GE(stream->droppedFrames, 4);
        } else {
            EXPECT_EQ(stream->droppedFrames, 0);
        }
    }
    // With an activity listener the frame is measured all the same, and the full link still drops it.
    camera->SetMotionLevel(50, 1000);
    camera->SetActivityListener([](bool) {});
    host.linkTakes = false;
    host.peerFlow = NetStreamHost::kPeerFlowNone;
    stream->droppedFrames = 0;
    host.sent.clear();
    Steps(500);
    EXPECT_TRUE(host.sent.empty());
    EXPECT_GE(stream->droppedFrames, 4);
    stream->AttachCamera(nullptr, false, 0, true);
}

// The stream's H.264 profile and level reach the encoder through the camera's settings and come back.
TEST_F(CameraStream, TheStreamsProfileAndLevelGoThroughTheCameraSettings) {
    stream->streamKind = kPublishing;
    stream->AttachCamera(camera.get(), false, 0, true);
    CameraSettings* own = camera->StreamSettings(stream.get());
    ASSERT_NE(own, nullptr);
    own->streamPair[0] = 1;
    own->streamPair[1] = 31;
    Steps(300);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(source->core()->settings().streamPair[0], 1);
    EXPECT_EQ(source->core()->settings().streamPair[1], 31);
    EXPECT_EQ(own->streamPair[1], 31);
    stream->AttachCamera(nullptr, false, 0, true);
}

TEST_F(CameraStream, ASecondAttachStartsAgainWithAKeyFrameAndASnapshotIntervalIsKept) {
    stream->streamKind = kPublishing;
    stream->AttachCamera(camera.get(), false, 0, true);
    Steps(300);
    ASSERT_FALSE(host.sent.empty());
    CameraInstance other(source->core(), "other", 1);
    host.sent.clear();
    stream->AttachCamera(&other, true, 500, false);
    EXPECT_FALSE(camera->IsLinkedTo(stream.get()));
    EXPECT_TRUE(other.IsLinkedTo(stream.get()));
    EXPECT_EQ(stream->snapshotMode, 1);
    EXPECT_EQ(stream->snapshotMilliseconds, 500u);
    for (int i = 0; i < 20; ++i) {
        source->Deliver(kDeviceFrameMs);
        host.now += kDeviceFrameMs;
        other.Process();
    }
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.front().frameByte, kSorensonKey);
    // The same camera again changes nothing.
    stream->AttachCamera(&other, true, 200, false);
    EXPECT_EQ(stream->snapshotMilliseconds, 500u);
    stream->AttachCamera(nullptr, false, 0, false);
}

TEST_F(CameraStream, LinksEndWithWhicheverGoesFirst) {
    stream->streamKind = kPublishing;
    {
        CameraInstance gone(source->core(), "gone", 0);
        stream->AttachCamera(&gone, false, 0, true);
        gone.Process();
        EXPECT_TRUE(source->core()->capturing());
    }
    EXPECT_EQ(stream->cameraLink, nullptr);
    // The instance that went gave back its use of the device.
    EXPECT_FALSE(source->core()->capturing());

    auto streamGone = std::make_unique<NetStream>(&host);
    streamGone->hasConnection = true;
    streamGone->AttachCamera(camera.get(), false, 0, true);
    EXPECT_TRUE(camera->IsLinkedTo(streamGone.get()));
    const NetStream* address = streamGone.get();
    streamGone.reset();
    EXPECT_FALSE(camera->IsLinkedTo(address));

    // A stream without a connection takes no camera.
    NetStream unconnected(&host);
    unconnected.AttachCamera(camera.get(), false, 0, true);
    EXPECT_EQ(unconnected.cameraLink, nullptr);
}

// A video alone makes the instance capture and shows the device's frames in order; when it goes
// the device stops; a frame is processed once however often the player steps. The frame listener
// hears of each frame once the videos show it, and of none while no video shows them.
TEST_F(CameraStream, AVideoAloneCapturesAndItsDetachStopsTheDevice) {
    CountingPreview preview;
    size_t told = 0;
    camera->SetVideoFrameListener([&] {
        ++told;
        EXPECT_EQ(told, preview.counters.size());
    });
    camera->AttachPreview(&preview);
    Steps(1000);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(camera->Process());
    ASSERT_GE(preview.counters.size(), 9u);
    EXPECT_EQ(told, preview.counters.size());
    for (size_t i = 1; i < preview.counters.size(); ++i) EXPECT_GT(preview.counters[i], preview.counters[i - 1]);
    EXPECT_EQ(preview.sizes.front(), std::make_pair(kWidth, kHeight));
    EXPECT_TRUE(source->core()->capturing());
    camera->DetachPreview(&preview);
    EXPECT_FALSE(source->core()->capturing());
    const size_t shown = preview.counters.size();
    // Frames that only a stream takes are shown nowhere.
    stream->AttachCamera(camera.get(), true, -1, true);
    stream->streamKind = kPublishing;
    Steps(300);
    EXPECT_FALSE(host.sent.empty());
    EXPECT_EQ(preview.counters.size(), shown);
    EXPECT_EQ(told, shown);
    stream->AttachCamera(nullptr, false, 0, true);
    camera->AttachPreview(&preview);
    camera.reset();
    EXPECT_TRUE(preview.gone);
}

// A video that goes without detaching leaves the camera's list, so the frames after it reach only
// the videos still there; a video attached to another instance leaves the first one.
TEST_F(CameraStream, AVideoThatGoesOrMovesLeavesTheCamerasList) {
    auto* dropped = new CountingPreview;
    CountingPreview kept;
    camera->AttachPreview(dropped);
    camera->AttachPreview(&kept);
    Steps(300);
    ASSERT_FALSE(dropped->counters.empty());
    delete dropped;
    const size_t before = kept.counters.size();
    Steps(300);
    EXPECT_GT(kept.counters.size(), before);

    auto other = std::make_unique<CameraInstance>(source->core(), "other", 0);
    other->AttachPreview(&kept);
    EXPECT_FALSE(camera->HasPreview(&kept));
    EXPECT_TRUE(other->HasPreview(&kept));
    camera.reset();
    EXPECT_FALSE(kept.gone);
    other.reset();
    EXPECT_TRUE(kept.gone);
}

// With loopback on, the video shows the frames as the Sorenson encoder and decoder give them back:
// the counters still read in order, the pictures are not the device's exact pixels, and no frame
// counts in the camera's rate; off again, the raw frames come back.
TEST_F(CameraStream, LoopbackShowsTheFramesThroughTheEncoderAndDecoder) {
    CountingPreview raw;
    camera->AttachPreview(&raw);
    Steps(300);
    camera->DetachPreview(&raw);
    ASSERT_FALSE(raw.pictures.empty());
    source->core()->SetQuality(0, 60);
    source->core()->SetLoopback(true);
    CountingPreview preview;
    camera->AttachPreview(&preview);
    Steps(1000);
    ASSERT_GE(preview.counters.size(), 5u);
    for (size_t i = 1; i < preview.counters.size(); ++i) EXPECT_GT(preview.counters[i], preview.counters[i - 1]);
    EXPECT_NE(preview.counters.back(), ~0u);
    EXPECT_EQ(preview.sizes.back(), std::make_pair(kWidth, kHeight));
    EXPECT_EQ(camera->currentFps(), 0);
    // Lossy, yet close: against a raw frame (of another counter) each channel is off by little
    // on average.
    const std::vector<uint32_t>& shown = preview.pictures.back();
    const std::vector<uint32_t>& device = raw.pictures.back();
    ASSERT_EQ(shown.size(), device.size());
    EXPECT_NE(shown, device);
    double difference = 0;
    for (size_t i = 0; i < shown.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            difference += std::abs(int((shown[i] >> shift) & 0xff) - int((device[i] >> shift) & 0xff));
    difference /= double(shown.size() * 3);
    // A blank or garbled picture would be far off.
    EXPECT_LT(difference, 24.0);
    source->core()->SetLoopback(false);
    const size_t before = preview.pictures.size();
    Steps(300);
    ASSERT_GT(preview.pictures.size(), before);
    EXPECT_GT(camera->currentFps(), 0);
    camera->DetachPreview(&preview);
}

// While the offline recorder prepares its file or is paused, frames are not taken; they come again
// once it records or resumes.
TEST_F(CameraStream, TheRecordersPauseAndFileWaitHoldFramesBack) {
    RecorderGlobals globals;
    CountingPreview preview;
    camera->AttachPreview(&preview);
    Steps(300);
    ASSERT_FALSE(preview.counters.empty());
    struct Phase {
        int32_t pending;
        bool active, paused, frames;
    };
    for (const Phase& p : {Phase{1, false, false, false}, Phase{1, true, false, true}, Phase{0, true, true, false},
                           Phase{0, true, false, true}}) {
        globals.offlineRecordingsPending = p.pending;
        globals.offlineRecordingActive = p.active;
        if (p.paused != CoreGlobals::IsRecordingPaused()) {
            if (p.paused)
                CoreGlobals::PauseRecording();
            else
                CoreGlobals::ResumeRecording();
        }
        const size_t before = preview.counters.size();
        Steps(300);
        EXPECT_EQ(preview.counters.size() > before, p.frames) << p.pending << p.active << p.paused;
    }
    camera->DetachPreview(&preview);
}

TEST_F(CameraStream, FramesWaitForThePrivacyDecisionWhichIsAskedOnlyWhileFramesAreWanted) {
    int asked = 0;
    bool denied = true;
    camera->SetAccessCheck([&] {
        ++asked;
        return denied;
    });
    Steps(300);
    EXPECT_EQ(asked, 0);
    CountingPreview preview;
    camera->AttachPreview(&preview);
    Steps(300);
    EXPECT_GT(asked, 0);
    EXPECT_TRUE(preview.counters.empty());
    EXPECT_FALSE(camera->capturing());
    denied = false;
    Steps(300);
    EXPECT_FALSE(preview.counters.empty());
    // Refused again: capture stops.
    denied = true;
    Steps(300);
    EXPECT_FALSE(camera->capturing());
    camera->DetachPreview(&preview);
}

struct ActivityCase {
    int32_t motionLevel;
    bool publish;
    std::vector<bool> events;
    int32_t level;
};

// Activity decisions: motion level 100 turns them off; without an encoder's measure the camera
// counts as fully active (the Sorenson encoder measures nothing).
TEST_F(CameraStream, ActivityCrossesTheMotionLevelOnceAndMotionLevel100TurnsItOff) {
    for (const ActivityCase& c : {ActivityCase{50, true, {true}, 100}, ActivityCase{100, true, {}, 100},
                                  ActivityCase{50, false, {true}, 100}}) {
        CameraInstance instance(source->core(), "a", 0);
        std::vector<bool> events;
        instance.SetActivityListener([&](bool active) { events.push_back(active); });
        instance.SetMotionLevel(c.motionLevel, 2000);
        NetStream publisher(&host);
        publisher.hasConnection = true;
        publisher.streamKind = kPublishing;
        CountingPreview preview;
        if (c.publish) {
            publisher.AttachCamera(&instance, false, 0, true);
        } else {
            instance.AttachPreview(&preview);
        }
        for (int i = 0; i < 30; ++i) {
            source->Deliver(kDeviceFrameMs);
            host.now += kDeviceFrameMs;
            instance.Process();
        }
        EXPECT_EQ(instance.activityLevel(), c.level) << c.motionLevel;
        EXPECT_EQ(events, c.events) << c.motionLevel << " " << c.publish;
        // Stopping after activity reports inactivity only once the motion timeout has passed.
        publisher.AttachCamera(nullptr, false, 0, true);
        instance.DetachPreview(&preview);
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(instance.activityLevel(), -1);
    }
}

// A stream on a connection to null that publishes to a file records the camera: ffmpeg decodes the
// recording, and the device's frame counters come back in order.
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

// Waits until the stream's encoder is done with the frame it was handed: the VP6 and H.264
// compressors work on threads of their own; the Sorenson encoder is done at once.
void WaitForEncoder(VideoCompressor* encoder, int32_t* avcFrames) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto settled = [&] {
        if (auto* vp6 = dynamic_cast<TVp6Compressor*>(encoder)) return vp6->state() != TVp6Compressor::kCompressing;
        if (auto* avc = dynamic_cast<AvcCompressor*>(encoder)) return avc->framesEncoded() > *avcFrames;
        return true;
    };
    while (!settled() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(settled());
    if (auto* avc = dynamic_cast<AvcCompressor*>(encoder)) *avcFrames = avc->framesEncoded();
}

struct PublishedCodec {
    const char* asked;    // the codec name script gives the camera
    uint8_t codecId;      // the low nibble of every video message
    const char* ffprobe;  // ffprobe's name of the codec it reads
};

class CameraCodecs : public CameraStream, public ::testing::WithParamInterface<PublishedCodec> {};

// A stream publishing to a local file is sent the codec asked for; ffmpeg decodes it to the
// device's frames, their counters in order.
TEST_P(CameraCodecs, ALocalPublishRecordsTheDevicesFramesInTheAskedCodecForFfmpeg) {
    const PublishedCodec& c = GetParam();
    quenth::testpeers::TempDirectory folder("camera-recording");
    const std::string path = (folder.Path() / "cam.zlv").string();
    FileHost fileHost;
    NetStream recorder(&fileHost);
    recorder.hasConnection = true;
    source->core()->SetCodec(c.asked);
    camera->SetQuality(0, 90);
    recorder.EnsureController();
    recorder.AttachCamera(camera.get(), false, 0, true);
    StreamCall publish;
    publish.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                      SolValue::String("file://" + path)};
    recorder.Call(&publish);
    ASSERT_TRUE(publish.result);
    int32_t avcFrames = 0;
    // A second of device frames, and one more that takes the last encoded message out.
    for (int step = 0; step <= 100; ++step) {
        source->Deliver(kDeviceFrameMs);
        fileHost.now += kDeviceFrameMs;
        if (!camera->Process()) continue;
        VideoCompressor* encoder = camera->StreamEncoder(&recorder);
        ASSERT_NE(encoder, nullptr);
        EXPECT_EQ(encoder->GetCodecId(), c.codecId);
        WaitForEncoder(encoder, &avcFrames);
    }
    EXPECT_EQ(camera->GetStreamCodec(), c.codecId);
    recorder.Close(false);
    EXPECT_TRUE(fileHost.sent.empty());

    // The runtime's files begin with its own signature letter; ffmpeg reads them under the
    // container's usual one.
    const std::string readable = (folder.Path() / "cam.flv").string();
    std::filesystem::copy_file(path, readable);
    {
        std::fstream file(readable, std::ios::in | std::ios::out | std::ios::binary);
        file.put('F');
    }
    const auto probed =
        quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                       "stream=codec_name,width,height", "-of", "csv=p=0", readable},
                                      std::chrono::seconds(60));
    ASSERT_EQ(probed.exit_code, 0) << probed.Describe();
    // VP6 pictures are coded in whole 16-pixel blocks, uncropped: 160 x 128 here.
    const int codedHeight = c.codecId == kCodecVp6 ? (kHeight + 15) / 16 * 16 : kHeight;
    EXPECT_EQ(probed.output.substr(0, probed.output.find_first_of("\r\n")),
              std::string(c.ffprobe) + "," + std::to_string(kWidth) + "," + std::to_string(codedHeight));
    const size_t frameBytes = size_t(kWidth) * size_t(codedHeight) * 4;
    const std::string raw = (folder.Path() / "cam.bgra").string();
    const auto decoded =
        quenth::testpeers::RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", readable,
                                       "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "bgra", raw},
                                      std::chrono::seconds(60));
    ASSERT_EQ(decoded.exit_code, 0) << decoded.Describe();
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size() % frameBytes, 0u);
    const size_t frames = pictures.size() / frameBytes;
    ASSERT_GE(frames, 9u);
    ASSERT_LE(frames, 11u);
    std::optional<uint32_t> last;
    for (size_t n = 0; n < frames; ++n) {
        auto counter = avcapture::readFrameCounter(reinterpret_cast<const std::byte*>(&pictures[n * frameBytes]),
                                                   size_t(kWidth) * 4, kWidth);
        ASSERT_TRUE(counter.has_value()) << "frame " << n;
        if (last) EXPECT_GT(*counter, *last) << "frame " << n;
        last = counter;
    }
}

INSTANTIATE_TEST_SUITE_P(EachCamerasCodec, CameraCodecs,
                         ::testing::Values(PublishedCodec{"video", kCodecSorenson, "flv1"},
                                           PublishedCodec{"vp6", kCodecVp6, "vp6f"},
                                           PublishedCodec{"h264", kCodecH264, "h264"}),
                         [](const auto& info) { return std::string(info.param.ffprobe); });

// A stream's codec is its own: changing it replaces the stream's encoder on the next frame, and
// the device lays its rows out for it; the codec the camera had when the stream took it stays.
TEST_F(CameraStream, AStreamSwitchingCodecGetsAnEncoderOfTheNewCodecOnTheNextFrame) {
    source->core()->SetCodec("vp6");
    stream->streamKind = kPublishing;
    stream->AttachCamera(camera.get(), false, 0, true);
    source->core()->SetCodec("video");
    auto frame = [&] {
        for (int i = 0; i < 30 && !camera->Process(); ++i) source->Deliver(kDeviceFrameMs);
    };
    frame();
    ASSERT_NE(camera->StreamEncoder(stream.get()), nullptr);
    EXPECT_EQ(camera->StreamEncoder(stream.get())->GetCodecId(), kCodecVp6);
    EXPECT_EQ(source->device->streamCodec(), kCodecVp6);
    camera->StreamSettings(stream.get())->codec = kCodecH264;
    EXPECT_EQ(camera->GetStreamCodec(), kCodecH264);
    frame();
    EXPECT_EQ(camera->StreamEncoder(stream.get())->GetCodecId(), kCodecH264);
    EXPECT_EQ(source->device->streamCodec(), kCodecH264);
    stream->AttachCamera(nullptr, false, 0, true);
    EXPECT_EQ(camera->StreamSettings(stream.get()), nullptr);
    EXPECT_EQ(camera->GetStreamCodec(), kCodecVp6);
}

// A stream that ends its video gets, after its next frame, a one-byte message of the codec id
// stamped the closing offset later, and is let go; without an offset it is let go after the frame.
TEST_F(CameraStream, AClosingStreamGetsItsEndMessageAfterTheNextFrameAndIsLetGo) {
    stream->streamKind = kPublishing;
    stream->AttachCamera(camera.get(), false, 0, true);
    Steps(300);
    ASSERT_FALSE(host.sent.empty());
    camera->CloseStreamVideo(stream.get(), 40);
    const size_t before = host.sent.size();
    Steps(100);
    ASSERT_EQ(host.sent.size(), before + 2);
    const Sent& frame = host.sent[before];
    const Sent& end = host.sent[before + 1];
    EXPECT_GT(frame.length, 1u);
    EXPECT_EQ(end.type, TCMessage::kTypeVideo);
    EXPECT_EQ(end.channel, 1);
    EXPECT_EQ(end.length, 1u);
    EXPECT_EQ(end.frameByte, 2);
    EXPECT_EQ(end.time, frame.time + 40);
    EXPECT_EQ(stream->cameraLink, nullptr);
    EXPECT_FALSE(camera->IsLinkedTo(stream.get()));
    Steps(300);
    EXPECT_EQ(host.sent.size(), before + 2);

    stream->AttachCamera(camera.get(), false, 0, true);
    Steps(200);
    camera->CloseStreamVideo(stream.get(), 0);
    const size_t reopened = host.sent.size();
    Steps(100);
    ASSERT_EQ(host.sent.size(), reopened + 1);
    EXPECT_GT(host.sent.back().length, 1u);
    EXPECT_FALSE(camera->IsLinkedTo(stream.get()));
}

// The values of a data message as text, read back by the AMF0 reader (after the zero byte of an
// AMF3 message).
std::string DataValues(const Sent& sent) {
    const size_t start = sent.type == TCMessage::kTypeDataAmf3 ? 1 : 0;
    SolAmf0Reader reader(sent.bytes.data(), sent.bytes.size(), start);
    std::string text;
    while (!reader.AtEnd()) {
        std::shared_ptr<SolValue> value;
        if (!reader.ReadValue(&value)) return text + " <bad>";
        if (!text.empty()) text += ' ';
        switch (value->marker) {
        case SolValue::kString: text += value->text; break;
        case SolValue::kNumber: text += std::to_string(int64_t(value->number)); break;
        case SolValue::kBoolean: text += value->boolean ? "true" : "false"; break;
        default: text += "?"; break;
        }
    }
    return text;
}

class ScreenReports : public CameraTestHeap {
protected:
    void SetUp() override {
        CameraTestHeap::SetUp();
        screen = std::make_unique<ScriptedScreen>(kWidth, kHeight);
        AttachScriptedCore(screen.get());
        camera = std::make_unique<CameraInstance>(screen->coreCamera(), "screen", 0);
        stream = std::make_unique<NetStream>(&host);
        stream->hasConnection = true;
        stream->streamId = 3;
        stream->streamKind = kPublishing;
        stream->AttachCamera(camera.get(), false, 0, true);
        screen->cursor = CursorState{10, 20, 1, 0, 1};
    }
    void TearDown() override {
        CameraInstance::SetWindowInteractivity(false);
        stream.reset();
        camera.reset();
        screen.reset();
        CameraTestHeap::TearDown();
    }
    // The player's steps every 100 ms until `ms` after the start; each data message sent is
    // noted with its time since the start.
    void StepUntil(int64_t ms) {
        while (elapsed <= ms) {
            camera->Process();
            for (; seen < host.sent.size(); ++seen) {
                if (host.sent[seen].type != TCMessage::kTypeVideo)
                    reports.push_back(std::to_string(elapsed) + " " + DataValues(host.sent[seen]));
            }
            clock.Advance(100);
            host.now += 100;
            elapsed += 100;
        }
    }
    CoreCamera* core() { return screen->coreCamera(); }
    FakeTickClock clock;
    RecordingHost host;
    std::unique_ptr<ScriptedScreen> screen;
    std::unique_ptr<CameraInstance> camera;
    std::unique_ptr<NetStream> stream;
    int64_t elapsed = 0;
    size_t seen = 0;
    std::vector<std::string> reports;
};

// The cursor goes to the publishing streams under the core's handler name at most once a period;
// an unchanged cursor again 20 periods after it was sent, and with window interactivity on the
// message also says whether the pointer is over something that takes input.
TEST_F(ScreenReports, TheCursorGoesAtItsPeriodAndUnchangedEveryTwentyPeriods) {
    // No handler name: nothing.
    StepUntil(1000);
    EXPECT_TRUE(reports.empty());
    core()->cursorDataMessage = "onCursor";
    core()->cursorPeriod = 500;
    StepUntil(11100);
    // A change waits for the period to pass.
    screen->cursor = CursorState{11, 20, 1, 1, 1};
    StepUntil(11600);
    CameraInstance::SetWindowInteractivity(true);
    screen->cursor = CursorState{12, 25, 1, 0, 0};
    StepUntil(12500);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "1100 onCursor 10 20 1 false",
                           "11100 onCursor 10 20 1 false",
                           "11600 onCursor 11 20 1 true",
                           "12100 onCursor 12 25 1 false false",
                       }));
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.front().type, TCMessage::kTypeData);
    EXPECT_EQ(host.sent.front().channel, NetStream::kCommandChannel);
    EXPECT_EQ(core()->lastCursor, (CursorState{12, 25, 1, 0, 0}));

    // A paused screen still reports its cursor; one neither capturing nor paused does not, nor
    // does a stream that does not publish.
    reports.clear();
    screen->active = false;
    screen->paused = true;
    screen->cursor = CursorState{1, 2, 1, 0, 1};
    StepUntil(13000);
    screen->paused = false;
    screen->cursor = CursorState{3, 4, 1, 0, 1};
    StepUntil(14000);
    screen->active = true;
    stream->streamKind = 0;
    StepUntil(15000);
    EXPECT_EQ(reports, (std::vector<std::string>{"12600 onCursor 1 2 1 false true"}));
}

// Script hears the cursor only while it listens, at the cursor period and unchanged every twenty
// periods, without a handler name for the data message.
TEST_F(ScreenReports, ScriptHearsTheCursorWhileItListens) {
    bool listening = false;
    std::vector<std::string> heard;
    camera->SetScreenCursorListener(
        {[&] { return listening; },
         [&](const CursorState& state) {
             heard.push_back(std::to_string(elapsed) + " " + std::to_string(state.x) + " " + std::to_string(state.y) +
                             " " + std::to_string(state.leftButtonDown) + " " + std::to_string(state.interactable));
         }});
    core()->cursorPeriod = 500;
    StepUntil(1000);
    EXPECT_TRUE(heard.empty());
    listening = true;
    StepUntil(11200);
    screen->cursor = CursorState{11, 20, 1, 1, 0};
    StepUntil(11600);
    listening = false;
    screen->cursor = CursorState{12, 25, 1, 0, 0};
    StepUntil(13000);
    EXPECT_EQ(heard, (std::vector<std::string>{"1100 10 20 0 1", "11100 10 20 0 1", "11600 11 20 1 0"}));
    EXPECT_TRUE(reports.empty());
    // The listener's state ends here; the instance steps again as the fixture lets go.
    camera->SetScreenCursorListener({});
}

// The caret goes as "onCaretState" with its flag, its three numbers and whether a display is
// shared, at its period and unchanged every ten periods, only while the screen captures; the body
// is written in the first publishing stream's object encoding.
TEST_F(ScreenReports, TheCaretGoesAtItsPeriodInTheStreamsEncoding) {
    host.encoding = 3;
    screen->hasCaret = true;
    screen->caret = CaretState{{5, 6, 7}, {1, 0}};
    // Caret period 0: no caret messages.
    StepUntil(500);
    EXPECT_TRUE(reports.empty());
    core()->caretPeriod = 200;
    StepUntil(3000);
    screen->caret = CaretState{{8, 6, 7}, {0, 0}};
    StepUntil(3300);
    screen->active = false;
    screen->paused = true;
    screen->caret = CaretState{{9, 9, 9}, {1, 0}};
    StepUntil(4000);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "600 onCaretState true 5 6 7 true",
                           "2600 onCaretState true 5 6 7 true",
                           "3100 onCaretState false 8 6 7 true",
                       }));
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent.front().type, TCMessage::kTypeDataAmf3);
    EXPECT_EQ(host.sent.front().bytes.front(), 0);
}

// The user's choice of another default camera moves the instance that follows the default to that
// device: the old device stops, the new one takes its mode and settings, the stream keeps its codec
// and encoder and the video shows the new device's frames; a named instance stays. The same
// choice again, or one without a device, changes nothing.
TEST_F(CameraStream, AnInstanceFollowingTheDefaultMovesToTheCameraChosen) {
    auto otherDevices = std::make_shared<avcapture::CScriptedCaptureDevices>(
        std::vector<avcapture::TCaptureDeviceInfo>{{"scripted:1", "Other Camera", true, false}});
    auto other = std::make_unique<MacCamera>(otherDevices, otherDevices->devices()[0]);
    auto* otherCore = new CoreCamera("1");
    other->SetCoreCamera(otherCore);
    otherCore->AttachDevice(other.get());
    otherCore->SetCodec("vp6");
    uint32_t otherNumber = 1000;
    const auto deliverBoth = [&](CameraInstanceManager& manager, int32_t frames) {
        for (int32_t i = 0; i < frames; ++i) {
            source->Deliver(kDeviceFrameMs);
            std::vector<uint8_t> rows(size_t(kWidth) * 2 * kHeight);
            avcapture::TTestPattern::draw(rows.data(), size_t(kWidth) * 2, kWidth, kHeight, otherNumber++);
            otherDevices->deliver(avcapture::TPackedFrame{rows.data(), size_t(kWidth) * 2, kWidth, kHeight});
            host.now += kDeviceFrameMs;
            (void)manager.ProcessAll();
        }
    };
    CountingPreview preview;
    std::string chosen = "0";
    CameraInstanceManager manager(
        {[] {
             return std::vector<std::optional<std::string>>{"Scripted Camera", "Other Camera"};
         },
         [&](const std::string& id) { return id == "0"   ? source->core()
                                             : id == "1" ? otherCore
                                                         : nullptr; },
         [&] { return chosen; }, nullptr});
    CameraInstance* follows = manager.GetCamera(nullptr);
    CameraInstance* named = manager.GetCamera("0");
    ASSERT_NE(follows, nullptr);
    ASSERT_NE(named, nullptr);
    follows->SetQuality(2000, 70);
    follows->SetMotionLevel(30, 800);
    follows->SetKeyFrameInterval(7);
    follows->core()->SetLoopback(true);
    stream->AttachCamera(follows, true, -1, true);
    stream->streamKind = kPublishing;
    follows->AttachPreview(&preview);
    deliverBoth(manager, 30);
    ASSERT_TRUE(source->core()->capturing());
    ASSERT_FALSE(preview.counters.empty());
    const size_t shownBefore = preview.counters.size();
    const size_t sentBefore = host.sent.size();
    EXPECT_GT(sentBefore, 0u);
    const int32_t codec = follows->StreamSettings(stream.get())->codec;
    VideoCompressor* encoder = follows->StreamEncoder(stream.get());
    ASSERT_NE(encoder, nullptr);
    // The fixture's instance and both of these hold the first core (a Sorenson encoder keeps none).
    EXPECT_EQ(source->core()->holders(), 3);

    chosen = "1";
    manager.RebindDefaultInstances();
    EXPECT_EQ(follows->core(), otherCore);
    EXPECT_EQ(source->core()->holders(), 2);
    EXPECT_EQ(otherCore->holders(), 1);
    EXPECT_EQ(follows->identifier(), "1");
    EXPECT_EQ(follows->name(), "Other Camera");
    EXPECT_EQ(follows->index(), 1);
    EXPECT_EQ(named->core(), source->core());
    EXPECT_FALSE(source->core()->capturing());
    EXPECT_EQ(otherCore->width(), kWidth);
    EXPECT_EQ(otherCore->height(), kHeight);
    EXPECT_EQ(otherCore->fps(), 10);
    EXPECT_EQ(otherCore->settings().bandwidth, 2000);
    EXPECT_EQ(otherCore->settings().quality, 70);
    EXPECT_EQ(otherCore->settings().motionLevel, 30);
    EXPECT_EQ(otherCore->settings().motionTimeout, 800);
    EXPECT_EQ(otherCore->settings().keyFrameInterval, 7);
    EXPECT_TRUE(otherCore->settings().loopback);
    EXPECT_EQ(follows->StreamSettings(stream.get())->codec, codec);
    EXPECT_NE(otherCore->settings().codec, codec);
    EXPECT_EQ(follows->StreamEncoder(stream.get()), encoder);
    EXPECT_EQ(manager.GetCamera(nullptr), follows);

    deliverBoth(manager, 30);
    EXPECT_TRUE(otherCore->capturing());
    ASSERT_GT(preview.counters.size(), shownBefore);
    for (size_t i = shownBefore; i < preview.counters.size(); ++i) {
        EXPECT_GE(preview.counters[i], 1000u);
        if (i > shownBefore) EXPECT_GT(preview.counters[i], preview.counters[i - 1]);
    }
    EXPECT_GT(host.sent.size(), sentBefore);

    manager.RebindDefaultInstances();
    chosen = "7";
    manager.RebindDefaultInstances();
    EXPECT_EQ(follows->core(), otherCore);
    EXPECT_TRUE(otherCore->capturing());
    stream->AttachCamera(nullptr, false, 0, true);
    manager.Clear();
    // A device refresh may now free the other device.
    EXPECT_EQ(source->core()->holders(), 1);
    EXPECT_EQ(otherCore->holders(), 0);
}

// The screen's capture size is told once each time it changes to a positive size, with whether
// the target is minimised and a whole display; nothing while access is denied. A pause and the
// resume after it are told once each.
TEST_F(ScreenReports, SizeChangesAndPausesAreToldOnceEach) {
    std::vector<std::string> heard;
    camera->SetSizeListener([&](const CameraInstance::FrameSize& size) {
        heard.push_back(std::to_string(size.width) + "x" + std::to_string(size.height) + " " +
                        (size.minimized ? "minimized" : "shown") + " " + (size.display ? "display" : "window"));
    });
    camera->SetStatusListener([&](const char* code) { heard.emplace_back(code); });
    bool denied = false;
    camera->SetAccessCheck([&] { return denied; });
    struct Step {
        int32_t width, height;
        bool active, paused, minimized, denied;
    };
    const Step steps[] = {
        {kWidth, kHeight, true, false, false, false}, {kWidth, kHeight, true, false, false, false},
        {800, 600, true, false, true, false},         {0, 0, true, false, false, false},
        {800, 600, true, false, false, false},        {1024, 768, true, false, false, true},
        {1024, 768, true, false, false, false},       {1024, 768, false, true, false, false},
        {640, 360, false, true, false, false},        {640, 360, true, false, false, false},
        {640, 360, false, false, false, false},
    };
    for (const Step& step : steps) {
        screen->SetSize(step.width, step.height);
        screen->active = step.active;
        screen->paused = step.paused;
        screen->minimized = step.minimized;
        denied = step.denied;
        camera->Process();
    }
    EXPECT_EQ(heard, (std::vector<std::string>{
                         std::to_string(kWidth) + "x" + std::to_string(kHeight) + " shown display",
                         "800x600 minimized display",
                         // Back from nothing to the same size: told again.
                         "800x600 shown display",
                         "1024x768 shown display",
                         "Camera.Paused",
                         "640x360 shown display",
                         "Camera.UnPaused",
                     }));
}

// A screen that stopped sharing refuses the player's screen share once and clears its pause,
// telling no size that step; a stop asked for while access is denied is dropped untold.
TEST_F(ScreenReports, AStoppedShareIsRefusedOnceAndADeniedOneIsDropped) {
    std::vector<std::string> heard;
    camera->SetSizeListener(
        [&](const CameraInstance::FrameSize& size) { heard.push_back(std::to_string(size.width)); });
    camera->SetStatusListener([&](const char* code) { heard.emplace_back(code); });
    CameraInstance::DeviceRequests requests;
    requests.sharingStopped = [&] { heard.emplace_back("stopped"); };
    camera->SetDeviceRequests(std::move(requests));
    bool denied = false;
    camera->SetAccessCheck([&] { return denied; });
    screen->active = false;
    screen->paused = true;
    camera->Process();
    screen->stopRequested = true;
    screen->active = true;
    screen->paused = false;
    camera->Process();
    camera->Process();
    denied = true;
    screen->stopRequested = true;
    camera->Process();
    EXPECT_FALSE(screen->stopRequested);
    denied = false;
    camera->Process();
    // Resumed after the stop: no UnPaused, since the stop cleared the pause.
    EXPECT_EQ(heard, (std::vector<std::string>{"Camera.Paused", "stopped", std::to_string(kWidth)}));
}

// A screen decision that allows the screen again makes its instances tell their size anew; one
// that mutes it, or a camera decision, does not. The screen is shared while it captures or pauses.
TEST_F(ScreenReports, AScreenAllowedAgainTellsItsSizeAnew) {
    CameraInstanceManager manager(
        {nullptr, [&](const std::string& id) { return id == "Screen" ? core() : nullptr; }, nullptr, nullptr});
    EXPECT_FALSE(manager.IsScreenSharingActive());
    CameraInstance* shared = manager.GetCamera("Screen");
    ASSERT_NE(shared, nullptr);
    // Sharing while the screen captures or is paused.
    const std::pair<bool, bool> states[] = {{true, false}, {false, true}, {false, false}};
    for (const auto& [active, paused] : states) {
        screen->active = active;
        screen->paused = paused;
        EXPECT_EQ(manager.IsScreenSharingActive(), active || paused);
    }
    screen->active = true;
    screen->paused = false;
    int32_t sizes = 0;
    bool muted = false;
    shared->SetSizeListener([&](const CameraInstance::FrameSize&) { ++sizes; });
    shared->SetPrivacyListener([&] { return muted; });
    (void)manager.ProcessAll();
    (void)manager.ProcessAll();
    EXPECT_EQ(sizes, 1);
    muted = true;
    manager.UpdateScreenPrivacy();
    (void)manager.ProcessAll();
    manager.UpdateCameraPrivacy();
    (void)manager.ProcessAll();
    EXPECT_EQ(sizes, 1);
    muted = false;
    manager.UpdateScreenPrivacy();
    (void)manager.ProcessAll();
    EXPECT_EQ(sizes, 2);
    manager.Clear();
}

// A frame the device takes wakes the player of each instance a manager with a wake made over
// that device; an instance that went wakes nobody, while frames still come for the others.
TEST_F(CameraStream, AFrameTakenWakesThePlayerOfEachInstanceOfTheDevice) {
    int32_t woken = 0;
    CameraInstanceManager manager({[] { return std::vector<std::optional<std::string>>{"Scripted Camera"}; },
                                   [&](const std::string& id) { return id == "0" ? source->core() : nullptr; },
                                   [] { return std::string("0"); }, nullptr});
    manager.SetWake([&] { ++woken; });
    CameraInstance* made = manager.GetCamera("0");
    ASSERT_NE(made, nullptr);
    CountingPreview madePreview, fixturePreview;
    made->AttachPreview(&madePreview);
    camera->AttachPreview(&fixturePreview);
    for (int i = 0; i < 20; ++i) {
        source->Deliver(kDeviceFrameMs);
        (void)manager.ProcessAll();
        camera->Process();
    }
    ASSERT_FALSE(madePreview.counters.empty());
    EXPECT_GT(woken, 0);
    made->DetachPreview(&madePreview);
    manager.Clear();
    const int32_t before = woken;
    const size_t shown = fixturePreview.counters.size();
    Steps(200);
    EXPECT_GT(fixturePreview.counters.size(), shown);
    EXPECT_EQ(woken, before);
    camera->DetachPreview(&fixturePreview);
}

// The manager finds devices by identifier: the default camera's instance is kept for every call
// without a name, a named one of the same device is another instance, an unknown identifier has
// none; its setters reach the device's core within the core's ranges.
TEST_F(CameraStream, TheManagerMakesInstancesOverTheDevicesCores) {
    std::vector<std::string> asked;
    CameraInstanceManager manager(
        {[] {
             return std::vector<std::optional<std::string>>{"Scripted Camera", std::nullopt, "Other"};
         },
         [&](const std::string& id) {
             asked.push_back(id);
             return id == "0" ? source->core() : nullptr;
         },
         [] { return std::string("0"); }, nullptr});
    EXPECT_EQ(manager.Names().size(), 3u);
    EXPECT_FALSE(manager.Names()[1].has_value());
    CameraInstance* first = manager.GetCamera(nullptr);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->usesDefault());
    EXPECT_EQ(first, manager.GetCamera(nullptr));
    CameraInstance* named = manager.GetCamera("0");
    ASSERT_NE(named, nullptr);
    EXPECT_NE(named, first);
    EXPECT_FALSE(named->usesDefault());
    EXPECT_EQ(named, manager.GetCamera("0"));
    EXPECT_EQ(first->name(), "Scripted Camera");
    EXPECT_EQ(first->identifier(), "0");
    EXPECT_EQ(manager.GetCamera("2"), nullptr);
    EXPECT_EQ(manager.GetCamera("Screen"), nullptr);
    EXPECT_EQ(asked, (std::vector<std::string>{"0", "0", "0", "0", "2", "Screen"}));
    // Content of another domain gets an instance of its own; content that may reach the first's,
    // or of no known context, shares it.
    {
        SecurityContextTable table;
        const SecurityContext* home =
            table.CreateContext("http://home.example/a.dwz", 10, true, SecurityContextTable::kNetworkDefault, nullptr);
        const SecurityContext* sibling =
            table.CreateContext("http://home.example/b.dwz", 10, true, SecurityContextTable::kNetworkDefault, nullptr);
        const SecurityContext* stranger =
            table.CreateContext("http://other.example/c.dwz", 10, true, SecurityContextTable::kNetworkDefault, nullptr);
        CameraInstanceManager scoped({[] { return std::vector<std::optional<std::string>>{"Scripted Camera"}; },
                                      [&](const std::string& id) { return id == "0" ? source->core() : nullptr; },
                                      [] { return std::string("0"); }, nullptr});
        CameraInstance* homes = scoped.GetCamera("0", home);
        ASSERT_NE(homes, nullptr);
        EXPECT_EQ(scoped.GetCamera("0", sibling), homes);
        EXPECT_EQ(scoped.GetCamera("0", nullptr), homes);
        CameraInstance* strangers = scoped.GetCamera("0", stranger);
        ASSERT_NE(strangers, nullptr);
        EXPECT_NE(strangers, homes);
        EXPECT_EQ(scoped.GetCamera("0", stranger), strangers);
        scoped.Clear();
    }
    EXPECT_EQ(manager.FindInstance(first->serial()), first);
    EXPECT_EQ(manager.FindInstance(0), nullptr);
    first->SetQuality(-1, 300);
    EXPECT_EQ(first->bandwidth(), source->core()->settings().bandwidth);
    EXPECT_LE(first->quality(), 100);
    first->SetKeyFrameInterval(0);
    EXPECT_GE(first->keyFrameInterval(), 1);
    CountingPreview preview;
    first->AttachPreview(&preview);
    bool delivered = false;
    for (int i = 0; i < 30; ++i) {
        source->Deliver(kDeviceFrameMs);
        delivered = manager.ProcessAll() || delivered;
    }
    EXPECT_TRUE(delivered);
    EXPECT_FALSE(preview.counters.empty());
    first->DetachPreview(&preview);
    const uint32_t serial = first->serial();
    // A changed camera decision reaches each camera instance once, at the next step; a screen
    // decision none of them.
    int32_t firstTold = 0;
    int32_t namedTold = 0;
    first->SetPrivacyListener([&] { return ++firstTold < 0; });
    named->SetPrivacyListener([&] { return ++namedTold < 0; });
    manager.UpdateScreenPrivacy();
    manager.UpdateCameraPrivacy();
    EXPECT_EQ(firstTold + namedTold, 0);
    (void)manager.ProcessAll();
    (void)manager.ProcessAll();
    EXPECT_EQ(firstTold, 1);
    EXPECT_EQ(namedTold, 1);
    manager.UpdateScreenPrivacy();
    (void)manager.ProcessAll();
    EXPECT_EQ(firstTold + namedTold, 2);
    manager.Clear();
    EXPECT_EQ(manager.FindInstance(serial), nullptr);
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

namespace {

// A device list the test plugs cameras into and out of; no sessions.
class PluggedDevices : public avcapture::ICaptureDevices {
public:
    std::vector<avcapture::TCaptureDeviceInfo> devices() override {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_list;
    }
    std::unique_ptr<avcapture::ICaptureSession> openSession(const std::string&) override { return nullptr; }
    void Set(std::vector<avcapture::TCaptureDeviceInfo> list) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_list = std::move(list);
    }

private:
    std::mutex m_lock;
    std::vector<avcapture::TCaptureDeviceInfo> m_list;
};

class CameraNamesRescan : public CameraTestHeap {};

// Script's names list the devices again, so a camera plugged in later shows; the rescan keeps
// the device an instance uses even once it is unplugged (a freed core fails under the
// sanitizers), and finding a camera never rescans behind the core it just found.
TEST_F(CameraNamesRescan, NamesShowNewCamerasAndKeepTheCoresInUse) {
    auto devices = std::make_shared<PluggedDevices>();
    devices->Set({{"a", "Cam A", true, false}});
    PlatformCameraManager platform(devices);
    int rescans = 0;
    CameraInstanceManager manager({[&] { return CameraNames(platform); },
                                   [&](const std::string& id) {
                                       platform.LazyInitialize(id.c_str());
                                       return platform.FindCamera(id.c_str());
                                   },
                                   [] { return std::string("0"); },
                                   [&] {
                                       ++rescans;
                                       platform.ReleaseDisplaced(platform.RescanHardware());
                                   }});
    CameraInstance* first = manager.GetCamera("0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rescans, 0);
    // Cam A goes, Cam B comes.
    devices->Set({{"b", "Cam B", true, false}});
    EXPECT_EQ(manager.Names(), (std::vector<std::optional<std::string>>{"Cam A"}));
    EXPECT_EQ(manager.GetNames(), (std::vector<std::optional<std::string>>{"Cam B"}));
    EXPECT_EQ(rescans, 1);
    ASSERT_NE(first->core()->device(), nullptr);
    EXPECT_EQ(first->core()->device()->GetName(), "Cam A");
    EXPECT_EQ(platform.keptDeviceCount(), 1u);
    CameraInstance* second = manager.GetCamera("0");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    EXPECT_EQ(second->core()->device()->GetName(), "Cam B");
    manager.GetNames();
    EXPECT_EQ(first->core()->device()->GetName(), "Cam A");
    EXPECT_EQ(rescans, 2);
    manager.Clear();
    manager.GetNames();
    EXPECT_EQ(platform.keptDeviceCount(), 0u);
}

}  // namespace

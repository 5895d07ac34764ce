// A compiled script publishes the camera and the microphone on nginx's RTMP module (free loopback
// port) through a NetStream it attached them to, and an outside ffmpeg viewer decodes the live
// stream: each picture it shows is one of the synthetic camera's frames, their counters read back in
// order at nearly every frame the device made, and it hears the microphone's tone.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "audiodevices/SyntheticAudioDevices.h"
#include "avcapture/SyntheticCamera.h"
#include "avcapture/testing/PatternReader.h"
#include "core/capture/MicrophoneManager.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
// A camera publishes VP6 unless told otherwise; its pictures are coded in whole 16-pixel blocks,
// uncropped, so the viewer sees 160 x 128.
constexpr int kViewedHeight = (kHeight + 15) / 16 * 16;
constexpr size_t kFrameBytes = size_t(kWidth) * kViewedHeight * 4;
constexpr int kViewedFrames = 20;
// Of the device's frames between the first and the last viewed, the share the viewer saw at least.
constexpr double kLeastFrameShare = 0.9;
// The longest an idle step waits: the camera's frames fall due on the clock.
constexpr int32_t kFrameStepMs = 10;
// The viewer listens this long; the microphone's tone crosses zero twice a period.
constexpr int kHeardSeconds = 2;

std::string PublisherScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Camera;\n"
           "import zorvel.media.Microphone;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "import zorvel.events.CameraDiagEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var publisher: NetStream = null;\n"
           "var camera: Camera = Camera.getCamera();\n"
           "trace('camera', Camera.names.length, camera.name, camera.index, camera == Camera.getCamera(),\n"
           "      Camera.getCamera('none') == null, camera.width, camera.height, camera.fps);\n"
           "camera.setMode(" +
           std::to_string(kWidth) + ", " + std::to_string(kHeight) +
           ", 15);\n"
           // At quality 80 or less the VP6 encoder codes a key frame at every interval, where a
           // viewer joining the live stream starts.
           "camera.setQuality(0, 80);\n"
           "camera.setKeyFrameInterval(5);\n"
           // The first video message sent is the stream's first key frame; the newest object of
           // the camera hears its events.
           "var heard: Camera = Camera.getCamera();\n"
           "function onDiag(e: CameraDiagEvent): void {\n"
           "    trace('diag', e.type, e.keyFrame, e.frameSize > 0);\n"
           "    heard.removeEventListener('cameradiag', onDiag);\n"
           "}\n"
           "heard.addEventListener('cameradiag', onDiag);\n"
           "trace('mode', camera.width, camera.height, camera.fps, camera.bandwidth, camera.quality,\n"
           "      camera.keyFrameInterval);\n"
           "function onPublisherStatus(e: NetStatusEvent): void { trace('publisher', e.info.code); }\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    trace('connection', e.info.code);\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    publisher = new NetStream(connection);\n"
           "    publisher.addEventListener(NetStatusEvent.NET_STATUS, onPublisherStatus);\n"
           "    publisher.attachCamera(camera);\n"
           "    var microphone: Microphone = Microphone.getMicrophone();\n"
           "    trace('microphone', Microphone.names.length, microphone.name, microphone.rate,\n"
           "          microphone == Microphone.getMicrophone(0), Microphone.getMicrophone(3) == null);\n"
           "    publisher.attachAudio(microphone);\n"
           "    publisher.publish('cam');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The microphone's device: the synthetic one, a steady tone; its messages are the speech codec's
// at 8 kHz.
constexpr int32_t kMicrophoneRate = 8000;

TEST(NetStreamCameraOverNginx, AnOutsideViewerDecodesTheCameraAStreamPublishes) {
    IAudioDeviceSystem::install(std::make_shared<CSyntheticAudioDevices>());
    avcapture::ICaptureDevices::setSystemForTests(std::make_shared<avcapture::CSyntheticCameraDevices>());
    struct Restore {
        ~Restore() {
            MicrophoneManager::Install(nullptr);
            IAudioDeviceSystem::install(nullptr);
        }
    } restore;
    NginxRtmpOptions options;
    RtmpApplication live("live");
    // A viewer joining a live stream starts at its next key frame.
    live.extra_directives = {"wait_key on"};
    options.applications = {live};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    TempDirectory folder("camera-viewer");
    const auto raw = folder.Path() / "viewed.bgra";
    const auto heard = folder.Path() / "heard.s16";

    ProgramResult viewer;
    std::atomic<bool> viewed{false};
    std::thread run;
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        auto pumpUntil = [&](auto done) { return PumpStreamsUntil(core, kFrameStepMs, done); };
        ASSERT_TRUE(pumpUntil([&] { return Has(CurrentLines(), "publisher NetStream.Publish.Start"); }))
            << ::testing::PrintToString(CurrentLines());
        run = std::thread([&] {
            viewer = RunProgram({kFfmpeg,
                                 "-hide_banner",
                                 "-loglevel",
                                 "info",
                                 "-nostats",
                                 "-y",
                                 "-i",
                                 server.Url("live", "cam"),
                                 "-map",
                                 "0:v:0",
                                 "-frames:v",
                                 std::to_string(kViewedFrames),
                                 "-vsync",
                                 "passthrough",
                                 "-f",
                                 "rawvideo",
                                 "-pix_fmt",
                                 "bgra",
                                 raw.string(),
                                 "-map",
                                 "0:a:0",
                                 "-t",
                                 std::to_string(kHeardSeconds),
                                 "-f",
                                 "s16le",
                                 "-ac",
                                 "1",
                                 "-ar",
                                 "8000",
                                 heard.string()},
                                60s);
            viewed = true;
        });
        // The camera sends from the stream's frame steps until the viewer has its frames.
        EXPECT_TRUE(pumpUntil([&] { return viewed.load(); }));
        run.join();
    };
    ScriptRun result = RunPrograms({PublisherScript(server.Url("live"))}, runOptions);
    if (run.joinable()) run.join();

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string> expected{"camera 1 Quenth Synthetic Camera 0 false true 160 120 15",
                                            "mode 160 120 15 0 80 5"};
    ASSERT_GE(result.lines.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(result.lines.begin(), result.lines.begin() + 2), expected);
    ASSERT_EQ(viewer.exit_code, 0) << viewer.Describe();
    // The stream the viewer reads is the camera's codec.
    EXPECT_NE(viewer.errors.find("Video: vp6f"), std::string::npos) << viewer.errors;
    EXPECT_TRUE(Has(result.lines, "microphone 1 Synthetic microphone 8 true true"))
        << ::testing::PrintToString(result.lines);
    EXPECT_TRUE(Has(result.lines, "diag cameradiag true true")) << ::testing::PrintToString(result.lines);

    // The sound is the microphone's tone: its crossings of zero give its pitch, and it is loud.
    {
        std::ifstream sound(heard, std::ios::binary);
        const std::vector<char> bytes((std::istreambuf_iterator<char>(sound)), std::istreambuf_iterator<char>());
        std::vector<int16_t> samples(bytes.size() / 2);
        std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
        ASSERT_GE(samples.size(), size_t(kMicrophoneRate) * kHeardSeconds * 9 / 10);
        size_t crossings = 0;
        double squares = 0;
        for (size_t i = 1; i < samples.size(); ++i) {
            if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
            squares += double(samples[i]) * samples[i];
        }
        const double seconds = double(samples.size()) / kMicrophoneRate;
        EXPECT_NEAR(crossings / seconds / 2, CSyntheticAudioDevices::kToneHz, CSyntheticAudioDevices::kToneHz * 0.05);
        EXPECT_GT(std::sqrt(squares / double(samples.size())), CSyntheticAudioDevices::kToneAmplitude * 32767 / 4);
    }

    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> pictures((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(pictures.size(), kFrameBytes * kViewedFrames);
    // Each viewed picture carries the device's frame counter: in order, and nearly every frame of
    // the device between the first and the last.
    std::vector<uint32_t> counters;
    for (int i = 0; i < kViewedFrames; ++i) {
        auto counter = avcapture::readFrameCounter(
            reinterpret_cast<const std::byte*>(&pictures[size_t(i) * kFrameBytes]), size_t(kWidth) * 4, kWidth);
        ASSERT_TRUE(counter.has_value()) << "picture " << i;
        if (!counters.empty()) ASSERT_GT(*counter, counters.back()) << "picture " << i;
        counters.push_back(*counter);
    }
    const double share = double(kViewedFrames - 1) / double(counters.back() - counters.front());
    EXPECT_GE(share, kLeastFrameShare) << ::testing::PrintToString(counters);
}

}  // namespace

// A compiled script connects to nginx's RTMP module on a free loopback port, plays the H.264 and
// AAC stream that ffmpeg publishes there into a Video, and hears the status events in order; each
// frame the Video shows equals, within the colour conversion's rounding, a frame that ffmpeg
// decodes from nginx's recording of the same stream, in order. Audio plays on the mixer's null
// device, whose clock paces the frames; what it plays is the recording's AAC tone at ffmpeg's
// level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PumpStreams.h"
#include "ScriptRunner.h"
#include "WavLevel.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/sobject/SBitmap.h"
#include "platform/osx/sound/MacSoundMix.h"
#include "platform/osx/sound/testing/NullDeviceGlobals.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/display/VideoGlue.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

// The longest an idle step waits for stream activity: frames fall due on the sound clock, which
// moves with the mixer's buffers, not with an event of the stream's own.
constexpr int32_t kFrameStepMs = 10;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr int kFrameBytes = kWidth * kHeight * 4;

// The mixer is the null device: it pulls on its own thread at the device's rate, so the streams'
// audio clock runs.
using macsoundtesting::NullDeviceGlobals;

// The frames a Video showed, copied as they were shown.
struct ShownFrames {
    std::mutex lock;
    std::vector<std::vector<uint8_t>> frames;
};
ShownFrames* g_shown = nullptr;

void RecordFrame(const SBitmap& bitmap) {
    if (g_shown == nullptr || bitmap.GetWidth() != kWidth || bitmap.GetHeight() != kHeight) return;
    std::vector<uint8_t> pixels(kFrameBytes);
    SBitmap& b = const_cast<SBitmap&>(bitmap);
    for (int y = 0; y < kHeight; ++y)
        std::copy_n(b.GetBits() + y * b.GetRowBytes(), kWidth * 4, &pixels[y * kWidth * 4]);
    std::lock_guard<std::mutex> hold(g_shown->lock);
    g_shown->frames.push_back(std::move(pixels));
}

// Each presented picture's time and the stream's clock then, as the stream presented them.
struct Presentation {
    int32_t frameMs;
    int32_t clockMs;
};
std::vector<Presentation> g_presented;  // script thread while the run lasts
void RecordPresentation(int32_t frameMs, int32_t clockMs) { g_presented.push_back({frameMs, clockMs}); }

// The largest difference of one colour channel between two frames (alpha ignored).
int LargestDifference(const uint8_t* a, const uint8_t* b) {
    int largest = 0;
    for (int i = 0; i < kFrameBytes; ++i) {
        if (i % 4 == 3) continue;
        largest = std::max(largest, std::abs(int(a[i]) - int(b[i])));
    }
    return largest;
}

std::string PlayerScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.net.NetStreamInfo;\n"
           "import zorvel.media.Video;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "import zorvel.events.NetDataEvent;\n"
           "import zorvel.events.VideoEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var stream: NetStream = null;\n"
           "var video: Video = new Video(160, 120);\n"
           "var metaSeen: Boolean = false;\n"

           "function report(): void {\n"
           "    var info: NetStreamInfo = stream.info;\n"
           "    trace('codecs', stream.videoCodec, stream.audioCodec);\n"
           "    trace('frames', video.videoWidth, video.videoHeight);\n"
           "    trace('bytes', info.videoByteCount > 0, info.audioByteCount > 0,\n"
           "          info.byteCount >= info.videoByteCount + info.audioByteCount);\n"
           "    trace('live', info.isLive, info.uri, info.resourceName);\n"
           "    trace('dropped', info.droppedFrames);\n"
           "    trace('info metadata', info.metaData.width, info.metaData.height, info.xmpData);\n"
           "    trace('decoded', stream.decodedFrames);\n"
           "    stream.close();\n"
           "    connection.close();\n"
           "    trace('closed', connection.connected);\n"
           "    trace('without a stream', stream.time, stream.bufferLength, stream.info.byteCount,\n"
           "          stream.videoCodec);\n"
           "}\n"
           "function onStreamStatus(e: NetStatusEvent): void {\n"
           "    trace('stream', e.info.code, e.info.level);\n"

           "}\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    trace('connection', e.info.code);\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    stream = new NetStream(connection);\n"
           "    stream.addEventListener(NetStatusEvent.NET_STATUS, onStreamStatus);\n"
           "    stream.addEventListener(NetDataEvent.MEDIA_TYPE_DATA, function(e: NetDataEvent): void {\n"
           "        trace('data', e.info.handler, e.info.args.length, e.info.args[0].width, e.timestamp >= 0,\n"
           "              e.bubbles, e.cancelable, metaSeen);\n"
           "    });\n"
           "    stream.client = { onMetaData: function(m: Object): void {\n"
           "        if (!metaSeen) trace('metadata', m.width, m.height);\n"
           "        metaSeen = true;\n"
           "    } };\n"
           "    stream.bufferTime = 0.5;\n"
           "    video.addEventListener(VideoEvent.RENDER_STATE, function(e: VideoEvent): void {\n"
           "        trace('render', e.status, e.codecInfo, e.target == video);\n"
           "    });\n"
           "    video.attachNetStream(stream);\n"
           "    stream.play('x');\n"
           "    trace('buffer', stream.bufferTime, stream.videoCodec, stream.audioCodec);\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url +
           "');\n"
           "trace('connecting', connection.connected);\n";
}

// ffmpeg's decode of nginx's recording, converted to the pixel layout of the Video's bitmap.
std::vector<uint8_t> DecodeRecording(NginxRtmpServer& server) {
    const auto recorded = server.MediaDirectory("live") / "x.flv";
    const auto raw = server.MediaDirectory("live") / "x.bgra";
    const ProgramResult decode = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             recorded.string(), "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The loudest sample of ffmpeg's decode of the recording's sound.
int RecordedSoundLevel(NginxRtmpServer& server) {
    const auto recorded = server.MediaDirectory("live") / "x.flv";
    const auto wav = server.MediaDirectory("live") / "x.wav";
    const ProgramResult decode = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-i",
                                             recorded.string(), "-vn", "-c:a", "pcm_s16le", wav.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    return LoudestSample(wav);
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(NetStreamOverNginx, ScriptPlaysWhatFfmpegPublishesIntoAVideo) {
    NginxRtmpOptions options;
    RtmpApplication live("live");
    live.record = "all";
    options.applications = {live};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());

    ShownFrames shown;
    g_shown = &shown;
    ShownVideo::SetFrameObserver(&RecordFrame);
    g_presented.clear();
    SetStreamPresentationObserver(&RecordPresentation);
    // Off the stack: the render thread writes the globals' sound lock while the collector scans.
    const std::filesystem::path heard = server.MediaDirectory("live") / "heard.wav";
    auto globals = std::make_unique<NullDeviceGlobals>(heard.string());

    ProgramResult publisher;
    std::vector<uint8_t> reference;
    std::thread run;
    std::atomic<bool> published{false};
    std::vector<std::string> lines;
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        auto pumpUntil = [&](auto done) { return PumpStreamsUntil(core, kFrameStepMs, done); };
        ASSERT_TRUE(pumpUntil([&] { return Has(CurrentLines(), "stream NetStream.Play.Start status"); }))
            << ::testing::PrintToString(CurrentLines());
        run = std::thread([&] {
            publisher = RunProgram({kFfmpeg,
                                    "-hide_banner",
                                    "-loglevel",
                                    "error",
                                    "-re",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "testsrc=size=160x120:rate=15:duration=4",
                                    "-f",
                                    "lavfi",
                                    "-i",
                                    "sine=frequency=440:sample_rate=44100:duration=5",
                                    "-c:v",
                                    "libx264",
                                    "-profile:v",
                                    "baseline",
                                    "-pix_fmt",
                                    "yuv420p",
                                    "-g",
                                    "15",
                                    "-c:a",
                                    "aac",
                                    "-ar",
                                    "44100",
                                    "-ac",
                                    "2",
                                    "-f",
                                    "flv",
                                    server.Url("live", "x")},
                                   60s);
            // Decoded on this thread, so that the player's steps go on meanwhile: a stalled
            // step would leave the pictures behind the sound.
            if (publisher.exit_code == 0) reference = DecodeRecording(server);
            published = true;
        });
        // Once the publisher has gone, nginx's recording holds every frame it sent. The sound
        // lasts a second longer than the pictures, so its clock makes every frame due: the stream
        // shows them all, and then the script reports and closes.
        ASSERT_TRUE(pumpUntil([&] { return published.load(); }));
        run.join();
        ASSERT_EQ(publisher.exit_code, 0) << publisher.Describe();
        const size_t sent = reference.size() / kFrameBytes;
        ASSERT_GE(sent, 55u);
        const uint8_t* last = &reference[(sent - 1) * kFrameBytes];
        ASSERT_TRUE(pumpUntil([&] {
            std::lock_guard<std::mutex> hold(shown.lock);
            return Has(CurrentLines(), "stream NetStream.Buffer.Flush status") && !shown.frames.empty() &&
                   LargestDifference(shown.frames.back().data(), last) <= 3;
        })) << ::testing::PrintToString(CurrentLines())
            << " shown " << shown.frames.size() << " of " << sent;
        const CompileResult report = compileSources({{"report.zs", "report();\n"}});
        ASSERT_FALSE(report.abc.empty()) << report.errorText();
        core->RunActionBlock(report.abc.data(), static_cast<int32_t>(report.abc.size()));
        // The device's thread reads the collector's heap: it stops before the heap goes.
        globals->ShutDownMixer();
    };
    ScriptRun result = RunPrograms({PlayerScript(server.Url("live"))}, runOptions);
    if (run.joinable()) run.join();
    globals->ShutDownMixer();
    ShownVideo::SetFrameObserver(nullptr);
    SetStreamPresentationObserver(nullptr);
    g_shown = nullptr;

    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    lines = result.lines;
    // The status events in their order.
    const std::vector<std::string> expected{"connecting false", "connection NetConnection.Connect.Success",
                                            "buffer 0.5 2048 128"};
    ASSERT_GE(lines.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
    const auto start = std::find(lines.begin(), lines.end(), "stream NetStream.Play.Start status");
    const auto full = std::find(lines.begin(), lines.end(), "stream NetStream.Buffer.Full status");
    const auto flush = std::find(lines.begin(), lines.end(), "stream NetStream.Buffer.Flush status");
    EXPECT_NE(start, lines.end());
    EXPECT_NE(full, lines.end());
    EXPECT_NE(flush, lines.end());
    EXPECT_LT(start, full);
    EXPECT_LT(full, flush);
    EXPECT_TRUE(Has(lines, "codecs 7 10")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "frames 160 120")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "bytes true true true")) << ::testing::PrintToString(lines);
    // The stream's metadata reached the client's handler, then the data event after it, and the
    // stream keeps it for its info.
    EXPECT_TRUE(Has(lines, "metadata 160 120")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "data onMetaData 1 160 true false false true")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "info metadata 160 120 null")) << ::testing::PrintToString(lines);
    // The Video heard once how the stream's frames are decoded (in software here).
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "render software null true"), 1)
        << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "closed false")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(Has(lines, "live true " + server.Url("live") + " null")) << ::testing::PrintToString(lines);
    // A closed connection takes its streams: their getters answer 0.
    EXPECT_TRUE(Has(lines, "without a stream 0 0 0 0")) << ::testing::PrintToString(lines);

    const size_t referenceFrames = reference.size() / kFrameBytes;
    ASSERT_GE(referenceFrames, 55u);
    // Every frame sent was shown or counted as dropped (late behind the clock).
    const auto droppedLine =
        std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("dropped ", 0) == 0; });
    ASSERT_NE(droppedLine, lines.end());
    const size_t dropped = size_t(std::stoul(droppedLine->substr(8)));
    EXPECT_EQ(shown.frames.size() + dropped, referenceFrames)
        << "shown " << shown.frames.size() << ", dropped " << dropped;
    // The frame-rate meter counted every frame the stream showed.
    EXPECT_TRUE(Has(lines, "decoded " + std::to_string(shown.frames.size())));
    // A loaded machine drops more; the first and the last frame are shown whatever the load.
    EXPECT_GE(shown.frames.size(), 10u);

    // Each shown frame is one of ffmpeg's, later than the one before (the test pattern changes
    // from frame to frame, so only its own frame matches).
    size_t next = 0;
    for (size_t i = 0; i < shown.frames.size(); ++i) {
        size_t found = referenceFrames;
        for (size_t r = next; r < referenceFrames; ++r) {
            if (LargestDifference(shown.frames[i].data(), &reference[r * kFrameBytes]) <= 3) {
                found = r;
                break;
            }
        }
        ASSERT_LT(found, referenceFrames) << "shown frame " << i << " is none of ffmpeg's after " << next;
        next = found + 1;
    }
    std::printf("shown %zu of ffmpeg's %zu frames, %zu dropped\n", shown.frames.size(), referenceFrames, dropped);

    // Pictures follow the sound clock: none goes up more than 40 ms before its time; how late one
    // may be depends on when the loaded machine runs the player's step, so only a stalled clock
    // fails that side.
    int32_t early = 0, late = 0;
    for (const Presentation& p : g_presented) {
        early = std::max(early, p.frameMs - p.clockMs);
        late = std::max(late, p.clockMs - p.frameMs);
    }
    std::printf("A/V sync: %zu pictures presented, at most %d ms before and %d ms after the audio clock\n",
                g_presented.size(), early, late);
    EXPECT_EQ(g_presented.size(), shown.frames.size());
    EXPECT_LE(early, 40);
    EXPECT_LE(late, 500);

    // The AAC sound reached the device at the level ffmpeg decodes from the recording (silent
    // before: the stream's sound had no context to play in).
    const int level = RecordedSoundLevel(server);
    const int loudest = LoudestSample(heard);
    std::printf("sound heard at %d, ffmpeg decodes %d\n", loudest, level);
    EXPECT_GT(level, 1000);
    EXPECT_NEAR(loudest, level, level / 50);
}

}  // namespace

// A script plays a recorded file that nginx's RTMP module (free loopback port) serves. nginx sends
// "NetStream.Play.Complete" as a data message when it has sent the whole file, long before the
// stream has shown it: the stream holds the message until playback ends, so the client hears it
// after the last frame, then as a mediaTypeData event.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace quenth::testpeers;
using namespace std::chrono_literals;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kFrames = 30;

std::string PlayerScript(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.media.Video;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "import zorvel.events.NetDataEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var stream: NetStream = null;\n"
           "var video: Video = new Video(160, 120);\n"
           "function onConnectionStatus(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    stream = new NetStream(connection);\n"
           "    stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "        trace('stream', e.info.code);\n"
           "    });\n"
           "    stream.addEventListener(NetDataEvent.MEDIA_TYPE_DATA, function(e: NetDataEvent): void {\n"
           "        if (e.info.handler == 'onPlayStatus') trace('event', e.info.args[0].code);\n"
           "    });\n"
           "    stream.client = { onPlayStatus: function(info: Object): void {\n"
           "        trace('client', info.code, info.level, stream.decodedFrames + stream.info.droppedFrames);\n"
           "    } };\n"
           "    stream.bufferTime = 0.5;\n"
           "    video.attachNetStream(stream);\n"
           "    stream.play('x');\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, onConnectionStatus);\n"
           "connection.connect('" +
           url + "');\n";
}

TEST(NetStreamPlayCompleteOverNginx, TheServersCompleteMessageWaitsForTheEndOfPlayback) {
    NginxRtmpOptions options;
    RtmpApplication vod("vod", false);
    vod.play = true;
    options.applications = {vod};
    NginxRtmpServer server(options);
    QUENTH_START_PEER(server.Start());
    const auto file = server.MediaDirectory("vod") / "x.flv";
    const ProgramResult made = RunProgram({kFfmpeg,    "-hide_banner", "-loglevel",
                                           "error",    "-y",           "-f",
                                           "lavfi",    "-i",           "testsrc=size=160x120:rate=15:duration=2",
                                           "-c:v",     "libx264",      "-profile:v",
                                           "baseline", "-pix_fmt",     "yuv420p",
                                           "-g",       "15",           "-f",
                                           "flv",      file.string()},
                                          60s);
    ASSERT_EQ(made.exit_code, 0) << made.Describe();

    auto ends = [](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("event ", 0) == 0; });
    };
    ScriptRunOptions runOptions;
    runOptions.remote = true;
    runOptions.collectBetween = false;
    runOptions.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!ends(CurrentLines())) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            // Frames fall due on the stream's clock, not on an event of their own.
            WaitForStreamActivityAfter(seen, 10);
        }
    };
    ScriptRun result = RunPrograms({PlayerScript(server.Url("vod"))}, runOptions);
    ASSERT_TRUE(result.booted);
    EXPECT_EQ(result.uncaught, 0);
    const std::vector<std::string>& lines = result.lines;
    const auto start = std::find(lines.begin(), lines.end(), "stream NetStream.Play.Start");
    const auto client =
        std::find(lines.begin(), lines.end(), "client NetStream.Play.Complete status " + std::to_string(kFrames));
    const auto event = std::find(lines.begin(), lines.end(), "event NetStream.Play.Complete");
    ASSERT_NE(start, lines.end()) << ::testing::PrintToString(lines);
    // Every frame was shown or dropped before the client heard of the end.
    ASSERT_NE(client, lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(event, lines.end()) << ::testing::PrintToString(lines);
    EXPECT_LT(start, client);
    EXPECT_EQ(client + 1, event) << ::testing::PrintToString(lines);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("client ", 0) == 0; }), 1)
        << ::testing::PrintToString(lines);
}

}  // namespace

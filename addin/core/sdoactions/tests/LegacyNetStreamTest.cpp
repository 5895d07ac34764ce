// A legacy movie plays a recorded file that nginx's RTMP module (free loopback port) serves: its
// NetConnection connects, its NetStream plays, and the handlers the movie set on the two objects
// hear the connection's and the stream's status events, the metadata and the end of play, in
// order, on the player's idle step; close ends it, and the player goes without a leak or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "MoviePlay.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "testpeers/nginxrtmpserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"

using namespace quenth::testpeers;
using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr int kFrames = 30;

// The frame script: a connection whose success makes the stream, which plays "x".
std::string PlayerScript(const std::string& url) {
    std::string onStream = TraceJoined("ns ", Get("info.code"));
    std::string onPlayStatus = TraceJoined("play ", Get("info.code"));
    std::string onMeta = TraceJoined("meta ", Get("m.width") + Str("x") + "add2\n" + Get("m.height") + "add2\n");
    std::string onConnection = TraceJoined("nc ", Get("info.code"));
    onConnection += Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnection += SetMember("_root", "ns", New("NetStream", {Get("_root.nc")}));
    onConnection += SetMember("_root.ns", "onStatus", Function("nsStatusEnd", {"info"}, onStream));
    onConnection += SetMember("_root.ns", "onPlayStatus", Function("nsPlayEnd", {"info"}, onPlayStatus));
    onConnection += SetMember("_root.ns", "onMetaData", Function("nsMetaEnd", {"m"}, onMeta));
    onConnection += CallMethod("_root.ns", "setBufferTime", {Num(0.5)}) + "pop\n";
    onConnection += CallMethod("_root.ns", "play", {Str("x")}) + "pop\n";
    onConnection += "ncDone:\n";
    std::string script = Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
    script += Trace(CallMethod("nc", "connect", {Str(url)}));
    return script;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class LegacyNetStreamOverNginx : public ::testing::Test {
protected:
    void SetUp() override {
        NginxRtmpOptions options;
        RtmpApplication vod("vod", false);
        vod.play = true;
        options.applications = {vod};
        m_server = std::make_unique<NginxRtmpServer>(options);
        QUENTH_START_PEER(m_server->Start());
        const auto file = m_server->MediaDirectory("vod") / "x.flv";
        const ProgramResult made = RunProgram({kFfmpeg,    "-hide_banner", "-loglevel",
                                               "error",    "-y",           "-f",
                                               "lavfi",    "-i",           "testsrc=size=160x120:rate=15:duration=2",
                                               "-c:v",     "libx264",      "-profile:v",
                                               "baseline", "-pix_fmt",     "yuv420p",
                                               "-g",       "15",           "-f",
                                               "flv",      file.string()},
                                              60s);
        ASSERT_EQ(made.exit_code, 0) << made.Describe();
    }

    // Services the player's idle step until `done` holds for the movie's trace (false after the
    // bound); pictures fall due on the stream clock, so a pass also follows a short wait.
    template <typename Done>
    bool ServiceUntil(MoviePlay& m, Done done, std::chrono::seconds bound = 30s) {
        LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done(m.trace.lines)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            const uint64_t seen = host->ActivityCount();
            m.player.ServiceIdleClients();
            host->WaitForActivityAfter(seen, 10);
        }
        return true;
    }

    std::unique_ptr<NginxRtmpServer> m_server;
};

TEST_F(LegacyNetStreamOverNginx, TheHandlersHearTheStatusEventsInOrderAndCloseEndsThePlay) {
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(PlayerScript(m_server->Url("vod"))));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_EQ(m.trace.lines, Lines{"true"});

    ASSERT_TRUE(ServiceUntil(m, [](const Lines& lines) { return Has(lines, "play NetStream.Play.Complete"); }))
        << ::testing::PrintToString(m.trace.lines);
    const Lines& lines = m.trace.lines;
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    ASSERT_NE(at("nc NetConnection.Connect.Success"), lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(at("ns NetStream.Play.Start"), lines.end()) << ::testing::PrintToString(lines);
    ASSERT_NE(at("meta 160x120"), lines.end()) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[1], "nc NetConnection.Connect.Success");
    EXPECT_EQ(lines[2], "ns NetStream.Play.Start");
    EXPECT_LT(at("ns NetStream.Play.Start"), at("play NetStream.Play.Complete"));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "play NetStream.Play.Complete"), 1);

    // The read-only properties read the stream; writing one changes nothing.
    Lines read = m.Run("", Trace(Get("_root.ns.bufferTime")) + SetMember("_root.ns", "bufferTime", Num(9)) +
                               Trace(Get("_root.ns.bufferTime")) + Trace(Get("_root.ns.decodedFrames")) +
                               Trace(Get("_root.nc.isConnected")) + Trace(Get("_root.nc.uri")));
    ASSERT_EQ(read.size(), 5u);
    EXPECT_EQ(read[0], "0.5");
    EXPECT_EQ(read[1], "0.5");
    EXPECT_EQ(read[2], std::to_string(kFrames));
    EXPECT_EQ(read[3], "true");
    EXPECT_EQ(read[4], m_server->Url("vod"));

    m.trace.lines.clear();
    m.Run("", CallMethod("_root.ns", "close", {}) + "pop\n" + CallMethod("_root.nc", "close", {}) + "pop\n" +
                  Trace(Get("_root.nc.isConnected")));
    EXPECT_EQ(m.trace.lines, Lines{"false"});
    // The connection's own close reaches its handler, and after it nothing more.
    ASSERT_TRUE(ServiceUntil(m, [](const Lines& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("nc NetConnection.Connect.", 0) == 0; });
    })) << ::testing::PrintToString(m.trace.lines);
    m.trace.lines.clear();
    for (int i = 0; i < 5; ++i) m.player.ServiceIdleClients();
    EXPECT_EQ(m.trace.lines, Lines{});
}

}  // namespace

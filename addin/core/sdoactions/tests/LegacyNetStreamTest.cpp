// A legacy movie plays a recorded file that nginx's RTMP module (free loopback port) serves: its
// NetConnection connects, its NetStream plays, and the handlers the movie set on the two objects
// hear the connection's and the stream's status events, the metadata and the end of play, in
// order, on the player's idle step; close ends it, and the player goes without a leak or a hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"
#include "core/splay/ScriptThread.h"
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
constexpr int32_t kWidth = 160, kHeight = 120;
// The video sits this many pixels from the stage's corner.
constexpr int32_t kMargin = 8;
constexpr int32_t kStageWidth = kWidth + 2 * kMargin, kStageHeight = kHeight + 2 * kMargin;

// The frame script: a connection whose success makes the stream, which plays "x" (into the
// placed video "v" when `video`).
std::string PlayerScript(const std::string& url, bool video = false) {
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
    if (video) {
        // Twice: the second attach of the same stream changes nothing.
        onConnection += CallMethod("_root.v", "attachVideo", {Get("_root.ns")}) + "pop\n";
        onConnection += CallMethod("_root.v", "attachVideo", {Get("_root.ns")}) + "pop\n";
    }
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

    template <typename Done>
    bool ServiceUntil(MoviePlay& m, Done done, std::chrono::seconds bound = 30s) {
        return ServiceStreamsUntil(m, done, bound);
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
    // A loaded machine may drop a late picture before it is decoded; the rest were.
    const int decoded = std::stoi(read[2]);
    EXPECT_LE(decoded, kFrames);
    EXPECT_GE(decoded, kFrames - 5);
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

// ffmpeg's decode of the served file, in the pixel layout of the canvas (BGRA).
std::vector<uint8_t> DecodeFile(const std::filesystem::path& file) {
    const auto raw = file.parent_path() / "x.bgra";
    const ProgramResult decode = RunProgram({kFfmpeg, "-hide_banner", "-loglevel", "error", "-y", "-i", file.string(),
                                             "-f", "rawvideo", "-pix_fmt", "bgra", raw.string()},
                                            60s);
    EXPECT_EQ(decode.exit_code, 0) << decode.Describe();
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The largest difference of one colour lane, and the mean, between the canvas's video area and a
// frame.
struct Difference {
    int32_t largest = 0;
    double mean = 0;
};

Difference Compare(const MemoryCanvas& canvas, const uint8_t* bgra) {
    Difference d;
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = canvas.Pixel(kMargin + x, kMargin + y);
            const uint8_t* q = bgra + (size_t(y) * kWidth + x) * 4;
            for (int32_t lane = 0; lane < 3; ++lane) {
                const int32_t diff = std::abs(int32_t((p >> (8 * lane)) & 0xFF) - q[lane]);
                d.largest = std::max(d.largest, diff);
                sum += diff;
            }
        }
    }
    d.mean = double(sum) / (kWidth * kHeight * 3.0);
    return d;
}

// A movie whose first frame places the video "v" at the margin and runs the script.
std::vector<uint8_t> PlacedVideoMovie(const std::string& script) {
    DwzWriter writer(8, SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, 15 << 8);
    writer.DefineVideoStream(1, 0, kWidth, kHeight);
    DwzPlacement placed;
    placed.depth = 1;
    placed.id = 1;
    placed.name = "v";
    GeomMatrix at;
    GeomMatrix::SetIdentity(&at, nullptr);
    at.tx = at.ty = kMargin * 20;
    placed.matrix = at;
    writer.PlaceObject2(placed);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    return writer.Finish(false);
}

// The node of the placed video "v".
SObject* PlacedVideo(MoviePlay& m) {
    for (SObject* c = m.movie().RootObject()->m_bottomChild; c != nullptr; c = c->m_above)
        if (c->m_name != nullptr && std::string(c->m_name) == "v") return c;
    return nullptr;
}

TEST_F(LegacyNetStreamOverNginx, APlayedStreamDrawsInAPlacedVideoAsFfmpegDecodesIt) {
    MoviePlay m(PlacedVideoMovie(PlayerScript(m_server->Url("vod"), true)));
    ASSERT_EQ(m.trace.lines, Lines{"true"});
    ASSERT_TRUE(ServiceUntil(m, [](const Lines& lines) { return Has(lines, "play NetStream.Play.Complete"); }))
        << ::testing::PrintToString(m.trace.lines);
    // Attached once, though attachVideo ran twice.
    ScriptAtom ns;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    LegacyStream* stream = LegacyStreamOf(ns);
    ASSERT_NE(stream, nullptr);
    {
        TMutexLocker hold(&stream->streamLock);
        EXPECT_EQ(stream->attachedVideos.Count(), 1u);
    }

    DisplayList* display = m.movie().GetDisplayList();
    ASSERT_NE(display, nullptr);
    display->SetCamera(SRECT{0, kStageWidth * 20, 0, kStageHeight * 20}, SRECT{0, kStageWidth, 0, kStageHeight}, 2,
                       DisplayList::kShowAll);
    DisplayRenderer renderer(display);
    MemoryCanvas canvas;
    canvas.Allocate(kStageWidth, kStageHeight);
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0x000000));

    // Every frame was shown or dropped: what is drawn now is one of the last frames ffmpeg decodes.
    const std::vector<uint8_t> reference = DecodeFile(m_server->MediaDirectory("vod") / "x.flv");
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    ASSERT_EQ(reference.size(), kFrames * frameBytes);
    size_t best = 0;
    Difference closest{256, 256};
    for (size_t i = 0; i < size_t(kFrames); ++i) {
        const Difference d = Compare(canvas, &reference[i * frameBytes]);
        if (d.mean < closest.mean) closest = d, best = i;
    }
    std::printf("drawn frame closest to ffmpeg's frame %zu: largest difference %d, mean %.3f\n", best, closest.largest,
                closest.mean);
    EXPECT_GE(best, size_t(kFrames - 3));
    // Our colour conversion and libswscale's round differently; the picture itself is the same.
    EXPECT_LE(closest.largest, 6);
    EXPECT_LT(closest.mean, 1.0);
    // Nothing outside the video's bounds.
    EXPECT_EQ(canvas.Pixel(kMargin - 1, kMargin + 20), 0xFF000000u);
    EXPECT_EQ(canvas.Pixel(kMargin + kWidth, kMargin + 20), 0xFF000000u);

    // The natives of the placed video.
    Lines read =
        m.Run("", Trace(Get("v.width")) + Trace(Get("v.height")) + SetMember("v", "width", Num(5)) +
                      Trace(Get("v.width")) + Trace(Get("v.smoothing")) + SetMember("v", "smoothing", Bool(true)) +
                      Trace(Get("v.smoothing")) + SetMember("v", "deblocking", Num(9)) + Trace(Get("v.deblocking")) +
                      SetMember("v", "deblocking", Num(-3)) + Trace(Get("v.deblocking")) +
                      Trace(Get("v") + Get("Video") + "instanceOf\n"));
    EXPECT_EQ(read, (Lines{"160", "120", "160", "false", "true", "7", "0", "true"}));

    // clear drops the picture: the area is the background again.
    m.Run("", CallMethod("v", "clear", {}) + "pop\n");
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0x000000));
    EXPECT_EQ(canvas.Pixel(kMargin + 20, kMargin + 20), 0xFF000000u);
    m.Run("", CallMethod("ns", "close", {}) + "pop\n" + CallMethod("nc", "close", {}) + "pop\n");
}

// The library's seek and pause go to the server through the dispatcher (seconds as milliseconds,
// pause with the stream's time): nginx answers each with its notice.
TEST_F(LegacyNetStreamOverNginx, SeekAndPauseReachTheServerAndItsAnswersTheHandler) {
    std::string onStream = TraceJoined("ns ", Get("info.code"));
    onStream += Get("info.code") + Str("NetStream.Play.Start") + "equals2\nnot\nif nsNotStart\n";
    onStream += Get("_root.seeked") + "if nsNotStart\n" + SetMember("_root", "seeked", Bool(true));
    onStream += CallMethod("_root.ns", "seek", {Num(1)}) + "pop\n";
    onStream += "nsNotStart:\n";
    onStream += Get("info.code") + Str("NetStream.Seek.Notify") + "equals2\nnot\nif nsNotSeek\n";
    onStream += CallMethod("_root.ns", "pause", {Bool(true)}) + "pop\n";
    onStream += "nsNotSeek:\n";
    onStream += Get("info.code") + Str("NetStream.Pause.Notify") + "equals2\nnot\nif nsNotPause\n";
    onStream += CallMethod("_root.ns", "pause", {Bool(false)}) + "pop\n";
    onStream += "nsNotPause:\n";
    std::string onConnection = Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnection += SetMember("_root", "ns", New("NetStream", {Get("_root.nc")}));
    onConnection += SetMember("_root.ns", "onStatus", Function("nsStatusEnd", {"info"}, onStream));
    onConnection += CallMethod("_root.ns", "setBufferTime", {Num(0.5)}) + "pop\n";
    onConnection += CallMethod("_root.ns", "play", {Str("x")}) + "pop\n";
    onConnection += "ncDone:\n";
    std::string script = Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
    script += CallMethod("nc", "connect", {Str(m_server->Url("vod"))}) + "pop\n";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceUntil(m, [](const Lines& lines) { return Has(lines, "ns NetStream.Unpause.Notify"); }))
        << ::testing::PrintToString(m.trace.lines);
    const Lines& lines = m.trace.lines;
    const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
    EXPECT_LT(at("ns NetStream.Play.Start"), at("ns NetStream.Seek.Notify"));
    EXPECT_LT(at("ns NetStream.Seek.Notify"), at("ns NetStream.Pause.Notify"));
    EXPECT_LT(at("ns NetStream.Pause.Notify"), at("ns NetStream.Unpause.Notify"));
    m.Run("", CallMethod("ns", "close", {}) + "pop\n" + CallMethod("nc", "close", {}) + "pop\n");
}

// A stream script made in a handler and let go of at once keeps playing to its end while a shown
// video or a clip plays it: collections run meanwhile, its object still hears its statuses, and
// the video shows its pictures.
TEST_F(LegacyNetStreamOverNginx, AStreamAShownVideoOrAClipPlaysKeepsPlayingAfterScriptLetsGoOfIt) {
    struct Case {
        const char* name;
        bool video;
        std::string attach;
    };
    const Case cases[] = {
        {"video", true, CallMethod("_root.v", "attachVideo", {Get("ns")}) + "pop\n"},
        {"sound", false, CallMethod("_root", "attachAudio", {Get("ns")}) + "pop\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string onConnection =
            Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
        onConnection += Var("ns", New("NetStream", {Get("_root.nc")}));
        onConnection += SetMember("ns", "onPlayStatus", Get("_root.playEnd"));
        onConnection += CallMethod("ns", "setBufferTime", {Num(0.5)}) + "pop\n";
        onConnection += c.attach;
        onConnection += CallMethod("ns", "play", {Str("x")}) + "pop\n";
        onConnection += "ncDone:\n";
        // Made outside the handler: a function made inside would keep the handler's locals.
        std::string script =
            SetMember("_root", "playEnd", Function("playEnd", {"info"}, TraceJoined("play ", Get("info.code"))));
        script += SetMember("_root", "nc", New("NetConnection"));
        script += SetMember("_root.nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
        script += CallMethod("_root.nc", "connect", {Str(m_server->Url("vod"))}) + "pop\n";
        MoviePlay m(PlacedVideoMovie(script));
        ScriptHeap& heap = m.in().Heap();
        heap.SetMinCollectBytes(2048);
        const size_t collectionsBefore = heap.Collections();
        ASSERT_TRUE(ServiceUntil(m,
                                 [&](const Lines& lines) {
                                     // A run clears the trace: the pass's lines are read first.
                                     if (Has(lines, "play NetStream.Play.Complete")) return true;
                                     CollectGarbage(m);
                                     return false;
                                 }))
            << LegacyStreamHost::For(&m.player)->StreamCount() << " streams";
        EXPECT_GE(heap.Collections(), collectionsBefore + 3);
        LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
        EXPECT_EQ(host->StreamCount(), 1u);
        // The stream holds its object itself: the collector's conservative look at the stack may
        // keep one dropped object for a while, so the collections alone would not tell.
        const LegacyStream* stream =
            c.video ? host->FindVideo(PlacedVideo(m))->source() : host->AudioSourceOf(&m.movie());
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(m.in().NativeHolds()->CountOf(stream->owner()), 1);
        if (c.video) EXPECT_EQ(m.Run("", Trace(Get("v.width"))), Lines{"160"});
        m.Run("", CallMethod("_root.nc", "close", {}) + "pop\n");
    }
}

// Round after round a movie closes its connection, connects its object again, plays a stream on
// the new connection in place of the last one and drops a second playing stream at once: only the
// last connection and its stream stay. (The connection's object is kept, so that what goes does not
// wait for collections.)
TEST_F(LegacyNetStreamOverNginx, ConnectingAndPlayingInALoopKeepsOnlyTheLastConnectionAndStream) {
    constexpr int kRounds = 50;
    std::string onStream = Get("info.code") + Str("NetStream.Play.Start") + "equals2\nnot\nif nsDone\n";
    onStream += Trace(Str("ns started")) + "nsDone:\n";
    std::string onConnection = Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnection += SetMember("_global", "ns", New("NetStream", {Get("_global.nc")}));
    onConnection += SetMember("_global.ns", "onStatus", Function("nsStatusEnd", {"info"}, onStream));
    onConnection += CallMethod("_global.ns", "play", {Str("x")}) + "pop\n";
    onConnection += Var("lost", New("NetStream", {Get("_global.nc")}));
    onConnection += CallMethod("lost", "play", {Str("x")}) + "pop\n";
    onConnection += "ncDone:\n";
    const std::string connection = SetMember("_global", "nc", New("NetConnection")) +
                                   SetMember("_global.nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnection));
    const std::string round = CallMethod("_global.nc", "close", {}) + "pop\n" +
                              CallMethod("_global.nc", "connect", {Str(m_server->Url("vod"))}) + "pop\n";
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    m.in().Heap().SetMinCollectBytes(2048);
    EXPECT_EQ(m.Run("", connection), Lines{});
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
    // A run clears the trace: each round's run starts with none.
    const auto started = [](const Lines& lines) { return Has(lines, "ns started"); };
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(m.Run("", round), Lines{});
        ASSERT_TRUE(ServiceUntil(m, started)) << "round " << i << ": " << host->ConnectionCount() << " connections";
    }
    ASSERT_TRUE(ServiceUntil(m,
                             [&](const Lines&) {
                                 CollectGarbage(m);
                                 return host->ConnectionCount() == 1 && host->StreamCount() <= 1 + kKeptByAStaleWord;
                             }))
        << host->ConnectionCount() << " connections, " << host->StreamCount() << " streams";
    EXPECT_EQ(m.Run("", Trace(Get("_global.nc.isConnected"))), Lines{"true"});
    m.Run("", CallMethod("_global.nc", "close", {}) + "pop\n");
}

}  // namespace

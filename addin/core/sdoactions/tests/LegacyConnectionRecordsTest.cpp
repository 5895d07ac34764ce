// The player keeps a legacy connection's record only while something can still reach it: a movie
// that reconnects in a loop, to null or to a small RTMP server (a Python peer on a free loopback
// port), keeps a bounded number of them; a closed connection's streams play no more and go with
// it; a connection the server closed leaves the asynchronous-target list as one script closed does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "testpeers/peerstatus.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

constexpr int kReconnects = 300;

size_t Connections(MoviePlay& m) { return LegacyStreamHost::For(&m.player)->ConnectionCount(); }

size_t Listed(MoviePlay& m) {
    m.player.EmptyTrash();
    size_t count = 0;
    AsyncTargetIterator walk(&m.player);
    while (walk.Next() != nullptr) ++count;
    return count;
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

size_t Count(const Lines& lines, const std::string& line) {
    return size_t(std::count(lines.begin(), lines.end(), line));
}

// `_global.name`, a connection whose statuses trace with its name.
std::string TracedConnection(const std::string& name) {
    std::string script = SetMember("_global", name, New("NetConnection"));
    script += SetMember("_global." + name, "onStatus",
                        Function(name + "StatusEnd", {"info"}, TraceJoined(name + " ", Get("info.code"))));
    return script;
}

std::vector<uint8_t> EmptyMovie() {
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    return writer.Finish(false);
}

// One object reconnects kReconnects times, and each round also makes a connection, closes it and
// drops its object; then only the last connection of the kept object is left, and it works.
void ReconnectInALoop(const std::string& pushTarget) {
    MoviePlay m(EmptyMovie());
    std::string script = SetMember("_global", "nc", New("NetConnection"));
    script += SetMember("_global.nc", "onStatus",
                        Function("ncStatusEnd", {"info"}, SetMember("_global", "ncCode", Get("info.code"))));
    EXPECT_EQ(m.Run("", script), Lines{});
    std::string round = CallMethod("_global.nc", "connect", {pushTarget}) + "pop\n";
    round += Var("dropped", New("NetConnection"));
    round += CallMethod("dropped", "connect", {pushTarget}) + "pop\n";
    round += CallMethod("dropped", "close", {}) + "pop\n";
    ScriptHeap& heap = m.in().Heap();
    const size_t kept = ObjectsKeptBy(heap, [&] {
        EXPECT_EQ(m.Run("", Rounds(round, kReconnects) + Var("dropped", "push undefined\n")), Lines{});
        // The dropped objects go at a collection; their connections at a pass after it.
        ASSERT_TRUE(ServiceStreamsUntil(m,
                                        [&](const Lines&) {
                                            CollectGarbage(m);
                                            return m.Run("", Trace(Get("_global.ncCode"))) ==
                                                       Lines{"NetConnection.Connect.Success"} &&
                                                   Connections(m) <= 1 + kKeptByAStaleWord;
                                        }))
            << Connections(m) << " connections";
    });
    EXPECT_LT(kept, size_t(kReconnects));
    EXPECT_EQ(m.Run("", Trace(Get("_global.nc.isConnected"))), Lines{"true"});
    EXPECT_EQ(Listed(m), 1u);
}

// _global.nc, tracing its status, connected to the peer: whether the connection succeeded.
bool ConnectTracedToPeer(MoviePlay& m, RtmpCallPeer& peer) {
    EXPECT_EQ(m.Run("", TracedConnection("nc") + CallMethod("_global.nc", "connect", {Str(peer.Url())}) + "pop\n"),
              Lines{});
    return ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "nc NetConnection.Connect.Success"); });
}

}  // namespace

TEST(LegacyConnectionRecords, ReconnectingToNullInALoopKeepsOnlyTheLastConnection) { ReconnectInALoop("push null\n"); }

TEST(LegacyConnectionRecords, ReconnectingToAServerInALoopKeepsOnlyTheLastConnection) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    ReconnectInALoop(Str(peer.Url()));
}

// A closed connection's streams play no more: a play on one, in the run that closed it or after
// the idle step let it go, starts no feeder and tells its object nothing, while a stream of an open
// connection plays the same file. The closed connection then goes with its streams.
TEST(LegacyConnectionRecords, AClosedConnectionsStreamStartsNoFeederAndGoesWithIt) {
    MoviePlay m(EmptyMovie());
    // A file next to the movie that is not there.
    m.movie().SetURL(("file://" + std::filesystem::temp_directory_path().string() + "/movie.dwz").c_str());
    const std::string missing = Str("nothing-here-" + std::to_string(::getpid()) + ".zlv");
    std::string script = TracedConnection("nc") + TracedConnection("open");
    script += CallMethod("_global.nc", "connect", {"push null\n"}) + "pop\n";
    script += CallMethod("_global.open", "connect", {"push null\n"}) + "pop\n";
    for (const char* name : {"ns", "other"}) {
        const std::string path = std::string("_global.") + name;
        script += SetMember("_global", name,
                            New("NetStream", {Get(name == std::string("ns") ? "_global.nc" : "_global.open")}));
        script += SetMember(path, "onStatus",
                            Function(std::string(name) + "StatusEnd", {"info"},
                                     TraceJoined(std::string(name) + " ", Get("info.code"))));
    }
    // Reconnecting closes the stream's connection; the stream is played before any idle step.
    script += Rounds(CallMethod("_global.nc", "connect", {"push null\n"}) + "pop\n", 20);
    script += CallMethod("_global.ns", "play", {missing}) + "pop\n";
    EXPECT_EQ(m.Run("", script), Lines{});
    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [&](const Lines& lines) {
                                        return Count(lines, "nc NetConnection.Connect.Success") == 21 &&
                                               Connections(m) == 2;
                                    }))
        << Connections(m) << " connections";
    EXPECT_EQ(m.Run("", CallMethod("_global.ns", "play", {missing}) + "pop\n" +
                            CallMethod("_global.other", "play", {missing}) + "pop\n" + Trace(Get("_global.ns.time"))),
              Lines{"0"});
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
        return Has(lines, "other NetStream.Play.StreamNotFound");
    })) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(Count(m.trace.lines, "ns NetStream.Play.StreamNotFound"), 0u) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(LegacyStreamHost::For(&m.player)->StreamCount(), 1u);
    m.in().Heap().SetMinCollectBytes(2048);
    CollectGarbage(m);
    m.player.ServiceIdleClients();
    EXPECT_EQ(Connections(m), 2u);
}

// The server ends the session: the connection hears it, is no longer listed, and goes once its
// object connects elsewhere; a call made on it meanwhile still hears that it failed.
TEST(LegacyConnectionRecords, AConnectionTheServerClosedIsNoLongerListedAndGoesOnceLeft) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    MoviePlay m(EmptyMovie());
    ASSERT_TRUE(ConnectTracedToPeer(m, peer)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(Listed(m), 1u);

    EXPECT_EQ(m.Run("", CallMethod("_global.nc", "call", {Str("hangup"), "push null\n"}) + "pop\n"), Lines{});
    ASSERT_TRUE(
        ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "nc NetConnection.Connect.Closed"); }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(Listed(m), 0u);
    EXPECT_EQ(m.Run("", Trace(Get("_global.nc.isConnected"))), Lines{"false"});
    // Its object still names it.
    m.in().Heap().SetMinCollectBytes(2048);
    CollectGarbage(m);
    m.player.ServiceIdleClients();
    EXPECT_EQ(Connections(m), 1u);

    std::string responder = SetMember("_global", "r", New("Object"));
    responder +=
        SetMember("_global.r", "onStatus", Function("rStatusEnd", {"info"}, TraceJoined("r ", Get("info.code"))));
    EXPECT_EQ(m.Run("", responder + Trace(CallMethod("_global.nc", "call", {Str("echo"), Get("_global.r")}))),
              Lines{"true"});
    EXPECT_EQ(m.Run("", CallMethod("_global.nc", "connect", {"push null\n"}) + "pop\n"), Lines{});
    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [&](const Lines& lines) {
                                        return Has(lines, "r NetConnection.Call.Failed") &&
                                               Has(lines, "nc NetConnection.Connect.Success") && Connections(m) == 1;
                                    }))
        << Connections(m) << " connections; " << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(Listed(m), 1u);
}

// The server ends the session while a stream plays on it: the stream stops and goes with its
// connection's end, and a play on its object afterwards reaches no server.
TEST(LegacyConnectionRecords, AStreamOfAConnectionTheServerEndedStopsAndGoes) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    MoviePlay m(EmptyMovie());
    ASSERT_TRUE(ConnectTracedToPeer(m, peer)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.Run("", SetMember("_global", "ns", New("NetStream", {Get("_global.nc")})) +
                            CallMethod("_global.ns", "play", {Str("first")}) + "pop\n"),
              Lines{});
    const auto played = [&](const std::string& name) {
        const std::vector<std::string> calls = peer.Calls();
        return std::any_of(calls.begin(), calls.end(), [&](const std::string& c) { return c.rfind(name, 0) == 0; });
    };
    ASSERT_TRUE(ServiceStreamsUntil(m, [&](const Lines&) { return played("play"); }))
        << ::testing::PrintToString(peer.Calls()) << peer.CollectLogs();
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
    EXPECT_EQ(host->StreamCount(), 1u);

    EXPECT_EQ(m.Run("", CallMethod("_global.nc", "call", {Str("hangup"), "push null\n"}) + "pop\n"), Lines{});
    ASSERT_TRUE(ServiceStreamsUntil(
        m,
        [&](const Lines& lines) { return Has(lines, "nc NetConnection.Connect.Closed") && host->StreamCount() == 0; }))
        << host->StreamCount() << " streams; " << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.Run("", CallMethod("_global.ns", "play", {Str("second")}) + "pop\n" + Trace(Get("_global.ns.time"))),
              Lines{"0"});
    // The object still names its connection, which stays for it, streamless.
    m.in().Heap().SetMinCollectBytes(2048);
    CollectGarbage(m);
    m.player.ServiceIdleClients();
    EXPECT_EQ(Connections(m), 1u);
    EXPECT_EQ(host->StreamCount(), 0u);
    for (const std::string& call : peer.Calls()) EXPECT_EQ(call.find("second"), std::string::npos) << call;
}

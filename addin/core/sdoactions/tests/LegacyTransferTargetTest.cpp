// A movie's connections end with the movie: a movie loaded into a level connects to a small RTMP
// server (a Python peer on a free loopback port), or to null for its streams, as the root movie
// does; unloading the level closes the level's connection (at the server too), silently for
// script, and leaves the root's open.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/PlayerHost/AsyncTarget.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sobject/testing/WholeMovie.h"
#include "platform/PlayerTrace.h"
#include "testpeers/peerstatus.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

// A one-frame movie whose frame connects the connection `name` (a global) to what the code
// pushes, tracing its statuses with the prefix.
std::vector<uint8_t> ConnectingMovie(const std::string& name, const std::string& pushTarget) {
    std::string script = SetMember("_global", name, New("NetConnection"));
    script += SetMember("_global." + name, "onStatus",
                        Function(name + "StatusEnd", {"info"}, TraceJoined(name + " ", Get("info.code"))));
    script += CallMethod("_global." + name, "connect", {pushTarget}) + "pop\n";
    // A stream on it, which goes with the connection.
    script += SetMember("_global", name + "Ns", New("NetStream", {Get("_global." + name)}));
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    return writer.Finish(false);
}

bool Has(const Lines& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

TEST(LegacyTransferTarget, UnloadingALevelClosesTheConnectionsItsMovieMadeAndNoOther) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    MoviePlay m(ConnectingMovie("rootNc", Str(peer.Url())));
    ScriptPlayer* level = m.player.GetOrCreateLevel(m.player.GetDisplayList(), 1, false, false);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(PushWholeMovie(level, ConnectingMovie("levelNc", Str(peer.Url()))));
    m.player.DoActions(0);
    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [](const Lines& lines) {
                                        return Has(lines, "rootNc NetConnection.Connect.Success") &&
                                               Has(lines, "levelNc NetConnection.Connect.Success");
                                    }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(peer.ClosedSessions(), 0u);

    ASSERT_TRUE(m.player.UnloadLevel(1));
    m.trace.lines.clear();
    // The server sees the level's connection end; nothing waits for a guessed time.
    ASSERT_TRUE(ServiceStreamsUntil(
        m, [&](const Lines&) { return peer.ClosedSessions() >= 1; }, std::chrono::seconds(15)))
        << peer.CollectLogs();
    EXPECT_EQ(peer.ClosedSessions(), 1u);
    // The movie that made it is gone: its script hears nothing of the close.
    EXPECT_TRUE(m.trace.lines.empty()) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", Trace(Get("_global.rootNc.isConnected"))), Lines{"true"});
    EXPECT_EQ(m.Run("", Trace(Get("_global.levelNc.isConnected"))), Lines{"false"});
}

TEST(LegacyTransferTarget, UnloadingALevelClosesItsConnectionToNullWithItsStreams) {
    MoviePlay m(ConnectingMovie("rootNc", "push null\n"));
    ScriptPlayer* level = m.player.GetOrCreateLevel(m.player.GetDisplayList(), 1, false, false);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(PushWholeMovie(level, ConnectingMovie("levelNc", "push null\n")));
    m.player.DoActions(0);
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
        return Has(lines, "rootNc NetConnection.Connect.Success") &&
               Has(lines, "levelNc NetConnection.Connect.Success");
    })) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", Trace(Get("_global.levelNc.isConnected"))), Lines{"true"});

    ASSERT_TRUE(m.player.UnloadLevel(1));
    m.trace.lines.clear();
    m.player.ServiceIdleClients();
    EXPECT_TRUE(m.trace.lines.empty()) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", Trace(Get("_global.rootNc.isConnected"))), Lines{"true"});
    EXPECT_EQ(m.Run("", Trace(Get("_global.levelNc.isConnected"))), Lines{"false"});
}

// One object reconnected many times leaves only its open connection listed: the closed ones are
// neither kept by the list nor closed again when their movie ends, and a connection script closed
// is not either.
TEST(LegacyTransferTarget, OnlyOpenConnectionsStayListedAndEndWithTheirMovie) {
    constexpr int kReconnects = 300;
    MoviePlay m(ConnectingMovie("rootNc", "push null\n"));
    ScriptPlayer* level = m.player.GetOrCreateLevel(m.player.GetDisplayList(), 1, false, false);
    ASSERT_NE(level, nullptr);
    ASSERT_TRUE(PushWholeMovie(level, ConnectingMovie("levelNc", "push null\n")));
    m.player.DoActions(0);
    std::string script =
        "push 0\nstoreRegister 1\npop\nround:\n" + CallMethod("_global.levelNc", "connect", {"push null\n"}) +
        "pop\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kReconnects) + "\nless2\nif round\n";
    script += SetMember("_global", "closedNc", New("NetConnection"));
    script += CallMethod("_global.closedNc", "connect", {"push null\n"}) + "pop\n";
    script += CallMethod("_global.closedNc", "close", {}) + "pop\n";
    EXPECT_EQ(m.Run("_level1", script), Lines{});
    m.player.EmptyTrash();
    const auto listed = [&] {
        size_t count = 0;
        AsyncTargetIterator walk(&m.player);
        while (walk.Next() != nullptr) ++count;
        return count;
    };
    // The root's connection and the level's last.
    EXPECT_EQ(listed(), 2u);
    // The open connection's target is as it was: its statuses still come.
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
        return std::count(lines.begin(), lines.end(), "levelNc NetConnection.Connect.Success") >= kReconnects;
    })) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", Trace(Get("_global.levelNc.isConnected"))), Lines{"true"});
    EXPECT_EQ(listed(), 2u);

    Lines ended;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::string(line).starts_with("ScriptPlayer Terminating:")) ended.emplace_back(line);
    });
    const bool unloaded = m.player.UnloadLevel(1);
    SetPlayerTraceObserver(nullptr);
    ASSERT_TRUE(unloaded);
    ASSERT_EQ(ended.size(), 1u) << ::testing::PrintToString(ended);
    EXPECT_TRUE(ended[0].starts_with("ScriptPlayer Terminating: destroying stream : ")) << ended[0];
    EXPECT_TRUE(ended[0].ends_with(" null\n")) << ended[0];
    EXPECT_EQ(m.Run("", Trace(Get("_global.levelNc.isConnected"))), Lines{"false"});
    EXPECT_EQ(m.Run("", Trace(Get("_global.rootNc.isConnected"))), Lines{"true"});
    m.player.EmptyTrash();
    EXPECT_EQ(listed(), 1u);
}

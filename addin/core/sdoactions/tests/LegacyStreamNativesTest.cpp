// The legacy stream classes without a server: a connection to null, the dispatcher's rules (its
// read-only properties, objects without a stream, the buffer time of local playback, peer IDs),
// and Video objects: made by script (no node), placed, and placed then removed by the timeline.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "CollectedRounds.h"
#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/CoreFileSystem.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "core/sdoactions/NativeSharedObject.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platform/osx/OSXFileSystem.h"
#include "platform/testing/TraceRecorder.h"
#include "testpeers/tempdirectory.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

std::vector<uint8_t> Movie(const std::string& script, bool placeVideo, bool removeOnFrame2) {
    DwzWriter writer(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    if (placeVideo) {
        PlaceVideo(writer, "v", 64, 48);
    }
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    if (removeOnFrame2) writer.RemoveObject2(1);
    writer.ShowFrame();
    return writer.Finish(false);
}

void Service(MoviePlay& m) {
    for (int i = 0; i < 3; ++i) m.player.ServiceIdleClients();
}

// A stream dispatcher's method as a function script can call.
std::string StreamNative(int method) {
    constexpr int kStreamClass = 2101;
    return Call("ASnative", {Num(kStreamClass), Num(method)});
}

// A connection to null and a stream on it.
std::string StreamOnNull(const std::string& stream) {
    return Var("nc", New("NetConnection")) + CallMethod("nc", "connect", {"push null\n"}) + "pop\n" +
           Var(stream, New("NetStream", {Get("nc")}));
}

// The privacy settings a waiting group reads live under a folder of the test's own.
class PrivateSettingsRoot {
public:
    PrivateSettingsRoot() { OSXFileSystem::SetRootForTesting(m_folder.Path().string()); }
    ~PrivateSettingsRoot() { OSXFileSystem::SetRootForTesting(""); }

private:
    quenth::testpeers::TempDirectory m_folder{"legacystreamsettings"};
};

TEST(LegacyStreamNativesTest, AConnectionToNullAndTheDispatchersRules) {
    PrivateSettingsRoot settingsRoot;
    std::string script = Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncEnd", {"info"}, TraceJoined("nc ", Get("info.code"))));
    // Only RTMP servers and null have a transport.
    script += Trace(CallMethod("nc", "connect", {Str("http://example.com/app")}));
    script += Trace(CallMethod("nc", "connect", {"push null\n"}));
    script += Var("ns", New("NetStream", {Get("nc")}));
    script += CallMethod("ns", "setBufferTime", {Num(0.05)}) + "pop\n";
    script += Trace(Get("ns.bufferTime"));
    // A read-only property keeps its value; an object without a stream reads 0.
    script += SetMember("ns", "time", Num(12));
    script += Trace(Get("ns.time"));
    script += Var("fake", New("Object"));
    script += SetMember("fake", "__proto__", Get("NetStream.prototype"));
    script += Trace(Get("fake.bufferLength"));
    script += Trace(Get("ns.checkPolicyFile"));
    script += SetMember("ns", "checkPolicyFile", Bool(true));
    script += Trace(Get("ns.checkPolicyFile"));
    // Peer IDs: direct connections publish on stream 1; a group never connects here. A group with
    // peer-to-peer disabled asks for nothing; one with peers waits for the user's permission and
    // takes no call meanwhile (its buffer time stays unread).
    script += Var("direct", New("NetStream", {Get("nc"), Str("directConnections")}));
    script += Var("group", New("NetStream", {Get("nc"), Str("G:010d")}));
    script += Var("asking", New("NetStream", {Get("nc"), Str("G:0101")}));
    script +=
        SetMember("asking", "onStatus", Function("askingEnd", {"info"}, TraceJoined("asking ", Get("info.code"))));
    script += CallMethod("asking", "setBufferTime", {Num(3)}) + "pop\n";
    script += Trace(Get("asking.bufferTime"));
    script += Var("peer", New("NetStream", {Get("nc"), Str("0123456789abcdef")}));
    script += SetMember("group", "onStatus", Function("groupEnd", {"info"}, TraceJoined("group ", Get("info.code"))));
    // A stream without a handler: its errors reach the connection's.
    script += Var("unheard", New("NetStream", {Get("nc"), Str("G:0202")}));
    MoviePlay m(Movie(script, false, false));
    EXPECT_EQ(m.trace.lines, (Lines{"false", "true", "0.1", "0", "0", "false", "true", "undefined"}));
    m.trace.lines.clear();
    Service(m);
    EXPECT_EQ(m.trace.lines, (Lines{"nc NetConnection.Connect.Success", "group NetStream.Connect.Failed",
                                    "nc NetStream.Connect.Failed"}));
    // One question for the user, however often the waiting group is used.
    PrivacyRequest question;
    PrivacyManager* privacy = LegacySharedObjectHost::For(&m.player)->privacy();
    EXPECT_TRUE(privacy->TakeRequest(PrivacyRequest::kPeer, &question));
    EXPECT_FALSE(privacy->TakeRequest(PrivacyRequest::kPeer, &question));

    ScriptAtom direct;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "direct", &direct));
    ASSERT_NE(LegacyStreamOf(direct), nullptr);
    EXPECT_TRUE(LegacyStreamOf(direct)->directConnections);
    EXPECT_EQ(LegacyStreamOf(direct)->streamId, 1u);
    // A stream that plays from one peer is a direct peer; a group or a publisher to peers is not.
    ScriptAtom peer;
    ScriptAtom group;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "peer", &peer));
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "group", &group));
    ASSERT_NE(LegacyStreamOf(peer), nullptr);
    EXPECT_EQ(LegacyStreamOf(peer)->peerId, "0123456789abcdef");
    EXPECT_TRUE(LegacyStreamOf(peer)->isDirectPeer);
    EXPECT_FALSE(LegacyStreamOf(group)->isDirectPeer);
    EXPECT_FALSE(LegacyStreamOf(direct)->isDirectPeer);
    // A stream needs a connection object; the getters of an object without one read 0.
    EXPECT_EQ(m.Run("", Trace(Get("NetStream.prototype.time")) + Var("lost", New("NetStream", {New("Object")})) +
                            Trace(Get("lost.time"))),
              (Lines{"0", "0"}));
}

// The dispatcher's peer texts and info object, as a movie reaches them through ASnative.
TEST(LegacyStreamNativesTest, PeerTextsAndTheInfoObjectReadTheStream) {
    std::string script = StreamOnNull("ns");
    script += Var("peer", New("NetStream", {Get("nc"), Str("0123456789abcdef")}));
    script += SetMember("NetStream.prototype", "farIdOf", StreamNative(340));
    script += SetMember("NetStream.prototype", "infoOf", StreamNative(343));
    MoviePlay m(Movie(script, false, false));
    ScriptAtom ns;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    ASSERT_NE(LegacyStreamOf(ns), nullptr);
    LegacyStreamOf(ns)->SetLossRate(9, 0.25);
    LegacyStreamOf(ns)->droppedFrames = 3;

    std::string read = Var("info", CallMethod("ns", "infoOf", {}));
    for (const char* key : {"videoLossRate", "droppedFrames", "SRTT", "byteCount", "dataBufferLength"}) {
        read += Trace(Get(std::string("info.") + key));
    }
    read += Trace(CallMethod("peer", "farIdOf", {})) + Trace(CallMethod("ns", "farIdOf", {}));
    // An object without a stream gets an object of zeros.
    read += Var("lost", New("NetStream", {New("Object")}));
    read += Var("zeros", CallMethod("lost", "infoOf", {}));
    read += Trace(Get("zeros.audioLossRate"));
    EXPECT_EQ(m.Run("", read), (Lines{"0.25", "3", "0", "0", "0", "0123456789abcdef", "null", "0"}));
}

// The numeric setters take their value from the call; one called without it changes nothing.
TEST(LegacyStreamNativesTest, SettersCalledWithoutAValueLeaveTheProperty) {
    std::string script = StreamOnNull("ns");
    const struct {
        const char* name;
        int getter;
        int setter;
    } kSetters[] = {{"MaxPause", 400, 401}, {"BackBuffer", 450, 451}};
    for (const auto& s : kSetters) {
        script += SetMember("NetStream.prototype", std::string("get") + s.name, StreamNative(s.getter));
        script += SetMember("NetStream.prototype", std::string("set") + s.name, StreamNative(s.setter));
    }
    script += SetMember("NetStream.prototype", "setInBufferSeek", StreamNative(455));
    MoviePlay m(Movie(script, false, false));
    ScriptAtom ns;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    ASSERT_NE(LegacyStreamOf(ns), nullptr);
    LegacyStreamOf(ns)->inBufferSeek = true;

    std::string run;
    for (const auto& s : kSetters) {
        const std::string setter = std::string("set") + s.name;
        const std::string getter = std::string("get") + s.name;
        run += CallMethod("ns", setter, {}) + "pop\n" + Trace(CallMethod("ns", getter, {}));
        run += CallMethod("ns", setter, {Num(2)}) + "pop\n" + Trace(CallMethod("ns", getter, {}));
    }
    run += CallMethod("ns", "setInBufferSeek", {}) + "pop\n";
    EXPECT_EQ(m.Run("", run), (Lines{"600", "2", "30", "2"}));
    EXPECT_TRUE(LegacyStreamOf(ns)->inBufferSeek);
    m.Run("", CallMethod("ns", "setInBufferSeek", {Bool(false)}) + "pop\n");
    EXPECT_FALSE(LegacyStreamOf(ns)->inBufferSeek);
}

// Setters without a handler and numbers outside the table change nothing and log their own
// assertion lines.
TEST(LegacyStreamNativesTest, MethodsWithoutAHandlerLogTheirAssertion) {
    std::string script = StreamOnNull("ns");
    const struct {
        int method;
        const char* line;
    } kCases[] = {{308, "Assert failed: core/video/NetStream:12451\n"},
                  {312, "Assert failed: core/video/NetStream:12451\n"},
                  {314, "Assert failed: core/video/NetStream:12451\n"},
                  {344, "Assert failed: core/video/NetStream:12451\n"},
                  {999, "Assert failed: core/video/NetStream:11308\n"}};
    for (const auto& c : kCases) {
        script += SetMember("NetStream.prototype", "m" + std::to_string(c.method), StreamNative(c.method));
    }
    MoviePlay m(Movie(script, false, false));
    for (const auto& c : kCases) {
        TraceRecorder recorder;
        m.Run("", CallMethod("ns", "m" + std::to_string(c.method), {Num(5)}) + "pop\n");
        EXPECT_EQ(recorder.assertFailures(), 1) << c.method;
        EXPECT_TRUE(recorder.contains(c.line)) << c.method;
    }
}

// Process globals whose administrator turned peer-to-peer off, with no platform of their own.
class PeerToPeerOffGlobals final : public CoreGlobals {
public:
    PeerToPeerOffGlobals() { mutableSettings().rtmfpP2PDisable = true; }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// A player of those globals (the test sets them).
CoreGlobals* g_peerToPeerOff = nullptr;
class PeerToPeerOffPlayer : public ActionPlayer {
public:
    PeerToPeerOffPlayer() : ActionPlayer(g_peerToPeerOff) {}
};

// With peer-to-peer turned off a stream does not read its peer ID: every stream is one on the
// server, with its own message stream and no group to fail.
TEST(LegacyStreamNativesTest, PeerIdsAreIgnoredWhenTheAdministratorTurnedPeerToPeerOff) {
    PeerToPeerOffGlobals globals;
    g_peerToPeerOff = &globals;
    std::string script = Var("nc", New("NetConnection"));
    script += SetMember("nc", "onStatus", Function("ncEnd", {"info"}, TraceJoined("nc ", Get("info.code"))));
    script += CallMethod("nc", "connect", {"push null\n"}) + "pop\n";
    script += Var("group", New("NetStream", {Get("nc"), Str("G:010d")}));
    script += Var("direct", New("NetStream", {Get("nc"), Str("directConnections")}));
    {
        MoviePlayOf<PeerToPeerOffPlayer> m(Movie(script, false, false));
        for (int i = 0; i < 3; ++i) m.player.ServiceIdleClients();
        EXPECT_EQ(m.trace.lines, (Lines{"nc NetConnection.Connect.Success"}));
        for (const char* name : {"group", "direct"}) {
            ScriptAtom value;
            ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), name, &value));
            LegacyStream* stream = LegacyStreamOf(value);
            ASSERT_NE(stream, nullptr) << name;
            EXPECT_EQ(stream->peerId, "") << name;
            EXPECT_FALSE(stream->directConnections) << name;
            EXPECT_FALSE(stream->isDirectPeer) << name;
        }
    }
    g_peerToPeerOff = nullptr;
}

TEST(LegacyStreamNativesTest, VideosWithoutANodeOrWhoseNodeWentDoNothing) {
    std::string script = Var("made", New("Video"));
    script += Trace(Get("made.width"));
    script += CallMethod("made", "clear", {}) + "pop\n";
    script += Var("kept", Get("v"));
    script += SetMember("kept", "deblocking", Num(2));
    script += Trace(Get("kept.deblocking"));
    script += Trace(Get("kept.width"));
    script += Var("nc", New("NetConnection"));
    script += CallMethod("nc", "connect", {"push null\n"}) + "pop\n";
    script += Var("ns", New("NetStream", {Get("nc")}));
    script += "stop\n";
    MoviePlay m(Movie(script, true, true));
    EXPECT_EQ(m.trace.lines, (Lines{"undefined", "2", "undefined"}));
    ScriptAtom ns;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    LegacyStream* stream = LegacyStreamOf(ns);
    ASSERT_NE(stream, nullptr);

    // The timeline removes the video: its object stays but shows nothing and attaches nothing.
    m.movie().GotoFrame(1);
    m.player.DoActions(0);
    EXPECT_EQ(m.Run("", Trace(Get("v"))), Lines{"undefined"});
    EXPECT_EQ(m.Run("", CallMethod("kept", "attachVideo", {Get("ns")}) + "pop\n" + Trace(Get("kept.deblocking"))),
              Lines{"undefined"});
    TMutexLocker hold(&stream->streamLock);
    EXPECT_EQ(stream->attachedVideos.Count(), 0u);
}

// A placed video outlives the stream it showed: once the stream's connection closed and the idle
// step let the stream go, the video reads nothing of it, attaches nothing through its object, and
// shows the next stream it is given.
TEST(LegacyStreamNativesTest, AVideoThatOutlivesItsStreamFindsNothingOfIt) {
    std::string script = Var("nc", New("NetConnection"));
    script += CallMethod("nc", "connect", {"push null\n"}) + "pop\n";
    script += Var("ns", New("NetStream", {Get("nc")}));
    script += CallMethod("v", "attachVideo", {Get("ns")}) + "pop\n";
    script += "stop\n";
    MoviePlay m(Movie(script, true, false));
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
    ASSERT_EQ(host->StreamCount(), 1u);
    EXPECT_EQ(m.Run("", CallMethod("nc", "close", {}) + "pop\n"), Lines{});
    Service(m);
    EXPECT_EQ(host->StreamCount(), 0u);
    EXPECT_EQ(m.Run("", Trace(Get("v.width")) + CallMethod("v", "attachVideo", {Get("ns")}) + "pop\n" +
                            CallMethod("v", "clear", {}) + "pop\n" + Var("nc2", New("NetConnection")) +
                            CallMethod("nc2", "connect", {"push null\n"}) + "pop\n" +
                            Var("ns2", New("NetStream", {Get("nc2")})) + CallMethod("v", "attachVideo", {Get("ns2")}) +
                            "pop\n" + Trace(Get("v.width"))),
              (Lines{"undefined", "undefined"}));
    ScriptAtom ns2;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns2", &ns2));
    LegacyStream* stream = LegacyStreamOf(ns2);
    ASSERT_NE(stream, nullptr);
    TMutexLocker hold(&stream->streamLock);
    EXPECT_EQ(stream->attachedVideos.Count(), 1u);
}

// Streams script lets go of on a connection that stays open are closed and go with their objects;
// the one script keeps stays and still plays.
TEST(LegacyStreamNativesTest, StreamsScriptLetsGoOfGoWhileTheirConnectionStaysOpen) {
    constexpr int kRounds = 200;
    MoviePlay m(Movie("stop\n", false, false));
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += SetMember("_root", "kept", New("NetStream", {Get("_root.nc")}));
    const std::string round =
        Var("lost", New("NetStream", {Get("_root.nc")})) + CallMethod("lost", "setBufferTime", {Num(1)}) + "pop\n";
    ScriptHeap& heap = m.in().Heap();
    ObjectsKeptBy(heap, [&] { EXPECT_EQ(m.Run("", script + Rounds(round, kRounds)), Lines{}); });
    EXPECT_EQ(host->StreamCount(), size_t(kRounds + 1));
    for (int pass = 0; pass < 3 && host->StreamCount() > 1 + kKeptByAStaleWord; ++pass) {
        Service(m);
        CollectGarbage(m);
    }
    Service(m);
    EXPECT_LE(host->StreamCount(), 1 + kKeptByAStaleWord);
    EXPECT_EQ(m.Run("", Trace(Get("_root.nc.isConnected")) + CallMethod("_root.kept", "setBufferTime", {Num(2)}) +
                            "pop\n" + Trace(Get("_root.kept.bufferTime"))),
              (Lines{"true", "2"}));
}

// A placed video's object stays while its node does, though script let go of it; Videos script
// makes, what the natives are given, and the objects of placements the timeline removed go, and
// those placements' records let go of the stream they showed.
TEST(LegacyStreamNativesTest, PlacedVideosKeepTheirObjectsWhileWhatVideoIsGivenIsCollected) {
    constexpr int kRounds = 1000;
    MoviePlay m(Movie("stop\n", true, true));
    ScriptHeap& heap = m.in().Heap();
    EXPECT_EQ(m.Run("", SetMember("v", "tag", Str("mine"))), Lines{});
    const std::string round = Var("made", New("Video")) + CallMethod("made", "attachVideo", {New("Object")}) + "pop\n" +
                              CallMethod("v", "attachVideo", {New("Object")}) + "pop\n" + Get("v.width") + "pop\n" +
                              SetMember("v", "deblocking", New("Object"));
    size_t grown = ObjectsKeptBy(heap, [&] { EXPECT_EQ(m.Run("", Rounds(round, kRounds)), Lines{}); });
    // Kept for good, each round would leave four objects.
    EXPECT_LT(grown, static_cast<size_t>(kRounds / 2));
    EXPECT_EQ(m.Run("", Trace(Get("v.tag"))), Lines{"mine"});
    EXPECT_EQ(m.Run("", Var("nc", New("NetConnection")) + CallMethod("nc", "connect", {"push null\n"}) + "pop\n" +
                            Var("ns", New("NetStream", {Get("nc")}))),
              Lines{});
    ScriptAtom ns;
    ASSERT_TRUE(m.in().GetVariableAt(&m.movie(), "ns", &ns));
    LegacyStream* stream = LegacyStreamOf(ns);
    ASSERT_NE(stream, nullptr);
    constexpr int kPlacements = 300;
    grown = ObjectsKeptBy(heap, [&] {
        for (int i = 0; i < kPlacements; ++i) {
            m.movie().GotoFrame(1);
            m.player.DoActions(0);
            m.movie().GotoFrame(0);
            m.player.DoActions(0);
            // Garbage beside it, so that collections run between placements.
            EXPECT_EQ(m.Run("", Trace(Get("v.tag")) + SetMember("v", "tag", Str("placed")) +
                                    CallMethod("v", "attachVideo", {Get("ns")}) + "pop\n" +
                                    Rounds(New("Object") + "pop\n", 50)),
                      Lines{"undefined"});
        }
    });
    // Kept for good, each placement would leave its object.
    EXPECT_LT(grown, static_cast<size_t>(kPlacements / 2));
    // The placements before the last one let go of the stream with their records.
    TMutexLocker hold(&stream->streamLock);
    EXPECT_EQ(stream->attachedVideos.Count(), 1u);
}

}  // namespace

// A stream script let go of still hears its status, while what the stream natives are given and
// the objects that never got a stream are collected.
TEST(LegacyStreamNativesTest, AStreamNothingElseHoldsHearsItsStatusWhileWhatItIsGivenIsCollected) {
    constexpr int kRounds = 2000;
    PrivateSettingsRoot settingsRoot;
    MoviePlay m(Movie("", false, false));
    ScriptHeap& heap = m.in().Heap();
    heap.SetMinCollectBytes(2048);
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += SetMember("_root", "ns", New("NetStream", {Get("_root.nc")}));
    // A group stream fails to connect here: its status waits for the idle step.
    script += SetMember("_root", "group", New("NetStream", {Get("_root.nc"), Str("G:010d")}));
    script +=
        SetMember("_root.group", "onStatus", Function("groupEnd", {"info"}, TraceJoined("group ", Get("info.code"))));
    script += SetMember("_root", "group", "push undefined\n");
    const std::string round = Var("lost", New("NetStream", {New("Object")})) + Get("lost.time") + "pop\n" +
                              CallMethod("_root.ns", "send", {Str("h"), New("Object")}) + "pop\n" +
                              Get("_root.ns.bufferLength") + "pop\n";
    script += "push 0\nstoreRegister 1\npop\nround:\n" + round +
              "push \"s\" reg:1\nadd2\npop\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kRounds) +
              "\nless2\nif round\n";
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    EXPECT_EQ(m.Run("", script), Lines{});
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, each round would leave three objects.
    EXPECT_LT(heap.ObjectCount() - objectsBefore, static_cast<size_t>(kRounds / 2));
    Service(m);
    EXPECT_EQ(m.trace.lines, Lines{"group NetStream.Connect.Failed"});
}

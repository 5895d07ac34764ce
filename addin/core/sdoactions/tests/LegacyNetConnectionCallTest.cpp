// A legacy movie calls methods of a small RTMP server (a Python peer on a free loopback port):
// each call with a responder gets a transaction of its own, and the server's "_result" reaches
// the responder's onResult with the values it sent back, its "_error" the responder's onStatus;
// a call without a responder asks for no answer (transaction 0). A call on a connection to null
// fails to the responder's onStatus. A network change reaches the open connection as a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/CorePlayer/NetworkChangeDetector.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "core/sdoactions/NativeNetConnection.h"
#include "testpeers/peerstatus.h"
#include "vm/memory/PlayerTelemetry.h"

using namespace legacycode;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A responder object in `name` whose handlers trace their prefix and arguments.
std::string Responder(const std::string& name) {
    std::string code = SetMember("_root", name, New("Object"));
    code += SetMember("_root." + name, "onResult",
                      Function(name + "ResultEnd", {"a", "b", "c"},
                               TraceJoined(name + " result ", Get("a") + Str(" ") + "add2\n" + Get("b") + "add2\n" +
                                                                  Str(" ") + "add2\n" + Get("c.k") + "add2\n")));
    code += SetMember("_root." + name, "onStatus",
                      Function(name + "StatusEnd", {"info"},
                               TraceJoined(name + " status ", Get("info.code") + Str(" ") + "add2\n" +
                                                                  Get("info.description") + "add2\n")));
    return code;
}

}  // namespace

TEST(LegacyNetConnectionCall, ResultsAndErrorsReachTheirRespondersAndACallWithoutOneAsksNoAnswer) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());

    std::string onConnected = TraceJoined("nc ", Get("info.code"));
    onConnected += Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncDone\n";
    onConnected += Responder("echoed") + Responder("refused");
    onConnected += Trace(CallMethod("_root.nc", "call", {Str("note"), "push null\n", Str("unanswered")}));
    std::string argument = Var("arg", New("Object")) + SetMember("arg", "k", Str("v"));
    onConnected += argument;
    onConnected +=
        Trace(CallMethod("_root.nc", "call", {Str("echo"), Get("_root.echoed"), Str("one"), Num(2), Get("arg")}));
    onConnected += Trace(CallMethod("_root.nc", "call", {Str("fail"), Get("_root.refused"), Str("not today")}));
    onConnected += "ncDone:\n";
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += SetMember("_root.nc", "onStatus", Function("ncStatusEnd", {"info"}, onConnected));
    script += Trace(CallMethod("_root.nc", "connect", {Str(peer.Url())}));

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_EQ(m.trace.lines, Lines{"true"});

    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [](const Lines& lines) {
                                        return Has(lines, "echoed result one 2 v") &&
                                               Has(lines, "refused status Peer.Call.Refused not today");
                                    }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    // Each answer reached only its own responder, once.
    EXPECT_EQ(m.trace.lines, (Lines{"true", "nc NetConnection.Connect.Success", "true", "true", "true",
                                    "echoed result one 2 v", "refused status Peer.Call.Refused not today"}));

    // The server saw the three calls in order; the two with responders carry transactions of
    // their own, the other none. The answers came after the log lines were written.
    const Lines calls = peer.Calls();
    ASSERT_EQ(calls.size(), 3u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "note 0");
    std::istringstream echo(calls[1]), fail(calls[2]);
    std::string echoName, failName;
    double echoId = 0, failId = 0;
    echo >> echoName >> echoId;
    fail >> failName >> failId;
    EXPECT_EQ(echoName, "echo");
    EXPECT_EQ(failName, "fail");
    EXPECT_GT(echoId, 1);  // 1 is the connect's
    EXPECT_GT(failId, echoId);
}

TEST(LegacyNetConnectionCall, NothingAnswersOnAConnectionToNullOrAClosedOne) {
    std::string script = SetMember("_root", "nc", New("NetConnection")) + Responder("r");
    script += Trace(CallMethod("_root.nc", "call", {Str("early"), Get("_root.r")}));
    script += Trace(CallMethod("_root.nc", "connect", {"push null\n"}));
    script += Trace(CallMethod("_root.nc", "call", {Str("echo"), Get("_root.r"), Str("one")}));
    script += Trace(CallMethod("_root.nc", "call", {Str(""), Get("_root.r")}));
    script += CallMethod("_root.nc", "close", {}) + "pop\n";
    script += Trace(CallMethod("_root.nc", "call", {Str("late"), Get("_root.r")}));
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    // Before connect there is no connection; an empty name sends nothing.
    EXPECT_EQ(m.trace.lines, (Lines{"false", "true", "false", "false", "false"}));
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return lines.size() >= 7; }));
    EXPECT_EQ(m.trace.lines[5], "r status NetConnection.Call.Failed undefined");
    EXPECT_EQ(m.trace.lines[6], "r status NetConnection.Call.Failed undefined");
}

// A connection and a responder that script let go of are still there for their status and answer,
// while NetConnection objects that never connected are collected.
TEST(LegacyNetConnectionCall, AConnectionAndAResponderNothingElseHoldsHearTheirStatusAndAnswer) {
    constexpr int kRounds = 2000;
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ScriptHeap& heap = m.in().Heap();
    heap.SetMinCollectBytes(2048);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    std::string script = SetMember("_root", "nc", New("NetConnection")) + Responder("r");
    script +=
        SetMember("_root.nc", "onStatus", Function("ncStatusEnd", {"info"}, TraceJoined("nc ", Get("info.code"))));
    script += CallMethod("_root.nc", "connect", {"push null\n"}) + "pop\n";
    script += CallMethod("_root.nc", "call", {Str("echo"), Get("_root.r"), Str("one")}) + "pop\n";
    script += SetMember("_root", "nc", "push undefined\n") + SetMember("_root", "r", "push undefined\n");
    script += "push 0\nstoreRegister 1\npop\nround:\n" + Var("other", New("NetConnection")) + Get("other.uri") +
              "pop\npush \"s\" reg:1\nadd2\npop\npush reg:1\nincrement\nstoreRegister 1\npush " +
              std::to_string(kRounds) + "\nless2\nif round\n";
    EXPECT_EQ(m.Run("", script), Lines{});
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, each round would leave its NetConnection object.
    EXPECT_LT(heap.ObjectCount() - objectsBefore, static_cast<size_t>(kRounds / 2));
    ASSERT_TRUE(ServiceStreamsUntil(
        m, [](const Lines& lines) { return Has(lines, "r status NetConnection.Call.Failed undefined"); }));
    EXPECT_TRUE(Has(m.trace.lines, "nc NetConnection.Connect.Success")) << testing::PrintToString(m.trace.lines);
}

// The statuses of many connects and failed calls are collected once script lets go of them, while
// the first of each kind, kept in a variable, is still whole after many collections.
TEST(LegacyNetConnectionCall, StatusesScriptDropsAreCollectedAndOnesItKeepsStay) {
    constexpr int kRounds = 400;
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ScriptHeap& heap = m.in().Heap();
    heap.SetMinCollectBytes(2048);
    // Each handler keeps the first info it is given and counts the rest.
    const auto keepFirst = [](const std::string& label, const std::string& kept, const std::string& count) {
        return Function(label, {"info"},
                        Get("_root." + kept) + "push undefined\nequals2\nnot\nif " + label + "Kept\n" +
                            SetMember("_root", kept, Get("info")) + label + "Kept:\n" +
                            SetMember("_root", count, Get("_root." + count) + "increment\n") + Get("_root." + count) +
                            Num(kRounds) + "equals2\nnot\nif " + label + "Done\n" + Trace(Str(count + " done")) +
                            label + "Done:\n");
    };
    std::string script = SetMember("_root", "nc", New("NetConnection")) + SetMember("_root", "r", New("Object"));
    script += SetMember("_root", "connects", Num(0)) + SetMember("_root", "failures", Num(0));
    script += SetMember("_root.nc", "onStatus", keepFirst("ncStatus", "connectInfo", "connects"));
    script += SetMember("_root.r", "onStatus", keepFirst("rStatus", "failInfo", "failures"));
    EXPECT_EQ(m.Run("", script), Lines{});
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    EXPECT_EQ(m.Run("", "push 0\nstoreRegister 1\npop\nround:\n" + CallMethod("_root.nc", "connect", {"push null\n"}) +
                            "pop\n" + CallMethod("_root.nc", "call", {Str("echo"), Get("_root.r"), Str("one")}) +
                            "pop\npush reg:1\nincrement\nstoreRegister 1\npush " + std::to_string(kRounds) +
                            "\nless2\nif round\n"),
              Lines{});
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
        return Has(lines, "connects done") && Has(lines, "failures done");
    })) << testing::PrintToString(m.trace.lines);
    m.Run("", "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush reg:1\nincrement\n"
              "storeRegister 1\npush 5000\nless2\nif churn\n");
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, every status would stay: two objects a round.
    EXPECT_LT(heap.ObjectCount(), objectsBefore + kRounds / 2);
    EXPECT_EQ(m.Run("", TraceJoined("", Get("_root.connectInfo.code") + Str(" ") + "add2\n" +
                                            Get("_root.connectInfo.level") + "add2\n") +
                            TraceJoined("", Get("_root.failInfo.code") + Str(" ") + "add2\n" +
                                                Get("_root.failInfo.level") + "add2\n")),
              (Lines{"NetConnection.Connect.Success status", "NetConnection.Call.Failed error"}));
}

// A change of the machine's network reaches the legacy connection open to its server as a status;
// a connection to null hears nothing.
TEST(LegacyNetConnectionCall, ANetworkChangeIsToldToTheOpenServerConnection) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script +=
        SetMember("_root.nc", "onStatus", Function("ncStatusEnd", {"info"}, TraceJoined("nc ", Get("info.code"))));
    script += Trace(CallMethod("_root.nc", "connect", {Str(peer.Url())}));
    script += SetMember("_root", "local", New("NetConnection"));
    script += SetMember("_root.local", "onStatus",
                        Function("localStatusEnd", {"info"}, TraceJoined("local ", Get("info.code"))));
    script += Trace(CallMethod("_root.local", "connect", {"push null\n"}));
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [](const Lines& lines) {
                                        return Has(lines, "nc NetConnection.Connect.Success") &&
                                               Has(lines, "local NetConnection.Connect.Success");
                                    }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    NetworkChangeDetector detector(&m.player);
    detector.OnNetworkChange();
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
        return Has(lines, "nc NetConnection.Connect.NetworkChange");
    })) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(std::count(m.trace.lines.begin(), m.trace.lines.end(), "nc NetConnection.Connect.NetworkChange"), 1);
    EXPECT_FALSE(Has(m.trace.lines, "local NetConnection.Connect.NetworkChange"));
}

// A connection's request that the target's policy files refused tells the connection so, once;
// content older than version 7 hears nothing.
TEST(LegacyNetConnectionCall, ARefusedRequestOfTheConnectionIsAProhibitedCall) {
    for (const int32_t version : {8, 6}) {
        std::string script = SetMember("_root", "nc", New("NetConnection"));
        script += SetMember(
            "_root.nc", "onStatus",
            Function("ncStatusEnd", {"info"},
                     TraceJoined("nc ", Get("info.code") + Str(" ") + "add2\n" + Get("info.level") + "add2\n")));
        script += Trace(CallMethod("_root.nc", "connect", {"push null\n"}));
        DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
        writer.DoAction(Assemble(script));
        writer.ShowFrame();
        MoviePlay m(writer.Finish(false));
        ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) {
            return Has(lines, "nc NetConnection.Connect.Success status");
        })) << ::testing::PrintToString(m.trace.lines);
        const ScriptAtom nc = m.in().GetMember(ScriptAtom::FromObjectPtr(m.in().ClipObject(&m.movie())), "nc");
        ASSERT_TRUE(nc.IsObject());
        SecurityContext* requestor = m.player.GetRootSecurityContext();
        ASSERT_NE(requestor, nullptr);
        const int32_t saved = requestor->movieVersion;
        requestor->movieVersion = version;
        auto* request = new URLRequest;
        request->url = "http://elsewhere.example/gateway";
        request->flags = URLRequest::kAsyncCheck;
        request->targetObject = nc.GetObject();
        request->targetObjectKind = URLRequest::kNetConnectionObject;
        request->requestorContext = requestor;
        m.player.OnRequestChecked(request, false);
        requestor->movieVersion = saved;
        const std::string told = "nc NetConnection.Call.Prohibited error";
        if (version >= 7) {
            ASSERT_TRUE(ServiceStreamsUntil(m, [&](const Lines& lines) { return Has(lines, told); }))
                << ::testing::PrintToString(m.trace.lines);
        } else {
            // Whatever was queued is delivered by one pass.
            m.player.ServiceIdleClients();
        }
        EXPECT_EQ(std::count(m.trace.lines.begin(), m.trace.lines.end(), told), version >= 7 ? 1 : 0) << version;
    }
}

// The connections' idle step is one ".network" span a pass while the movie has connections.
TEST(LegacyNetConnectionCall, TheConnectionsIdleIsANetworkSpan) {
    struct Spans : zvm::PlayerTelemetry {
        Spans() { active = true; }
        uint64_t GetTime() override { return ++clock; }
        void WriteStringMetric(const char*, const char*) override {}
        void WriteSpan(const char* name, uint64_t, bool) override { names.emplace_back(name); }
        uint64_t clock = 0;
        Lines names;
    } spans;
    std::string script = SetMember("_root", "nc", New("NetConnection"));
    script += Trace(CallMethod("_root.nc", "connect", {"push null\n"}));
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    m.player.telemetry = &spans;
    m.player.ServiceIdleClients();
    m.player.ServiceIdleClients();
    m.player.telemetry = nullptr;
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".network"), 2)
        << ::testing::PrintToString(spans.names);
    EXPECT_EQ(spans.nesting, 0);
}

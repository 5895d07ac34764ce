// Legacy remote shared objects over real RTMP connections to a server that keeps shared objects (a
// Python peer on a free loopback port): two connections of one movie use one object. Plain
// assignments and deletions in data are sent as change and remove requests, the server's state on
// use and the other user's changes reach data before onSync, a send message calls its handler on
// every user's object, and a handler named after one of the object's own methods is never called.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ArrayChanges.h"
#include "LegacyCode.h"
#include "LegacyStreamService.h"
#include "MoviePlay.h"
#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "core/sharedobject/testing/RtmpSharedObjectPeer.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

using namespace legacycode;
using Lines = std::vector<std::string>;

namespace {

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

Lines Of(const Lines& lines, char client) {
    Lines picked;
    for (const std::string& line : lines)
        if (!line.empty() && line[0] == client) picked.push_back(line);
    return picked;
}

// "X sync COUNT CODE NAME TOPIC" for the first entry of the change list.
std::string TraceSync(const std::string& so) {
    std::string value = Str(" ") + Get("list.length") + "add2\n";
    value += Str(" ") + "add2\n" + Get("list.0.code") + "add2\n";
    value += Str(" ") + "add2\n" + Get("list.0.name") + "add2\n";
    value += Str(" ") + "add2\n" + Get("_root." + so + ".data.topic") + "add2\n";
    return TraceJoined(so + " sync", value);
}

// A connection in _root.NAME whose success connects the object _root.SO.
std::string Connection(const std::string& name, const std::string& so) {
    std::string onStatus =
        Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif " + name + "Failed\n";
    onStatus += TraceJoined(so + " connect ", CallMethod("_root." + so, "connect", {Get("_root." + name)}));
    onStatus += "jump " + name + "Done\n" + name + "Failed:\n" + TraceJoined("nc ", Get("info.code"));
    onStatus += name + "Done:\n";
    return SetMember("_root", name, New("NetConnection")) +
           SetMember("_root." + name, "onStatus", Function(name + "StatusEnd", {"info"}, onStatus));
}

// Keeps the players' shared-object and settings roots in a private folder while it lives, never
// in the user's own. (A fixture could not take the suite's name: a player class has it.)
class PrivateRoots {
public:
    PrivateRoots() { OSXFileSystem::SetRootForTesting(m_folder.Path().string()); }
    ~PrivateRoots() { OSXFileSystem::SetRootForTesting(""); }
    PrivateRoots(const PrivateRoots&) = delete;
    PrivateRoots& operator=(const PrivateRoots&) = delete;

private:
    quenth::testpeers::TempDirectory m_folder{"legacyremotesharedobjects"};
};

}  // namespace

static std::vector<uint8_t> EmptyMovie() {
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.ShowFrame();
    return writer.Finish(false);
}

TEST(LegacyRemoteSharedObject, TwoConnectionsKeepOneServerObjectInStep) {
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string urlA = peer.Url("127.0.0.1");
    const std::string urlB = peer.Url("localhost");

    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("room"), Str(urlA)}));
    script += SetMember("_root", "b", CallMethod("SharedObject", "getRemote", {Str("room"), Str(urlB)}));
    // One object per name and server; none for a URI that is no server's.
    script +=
        Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str(urlA)}) + Get("_root.a") + "strictEquals\n");
    script += Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str("http://localhost/app")}));
    script += Connection("ncA", "a") + Connection("ncB", "b");
    script += SetMember("_root.a", "greet", Function("aGreetEnd", {"who"}, TraceJoined("a greet ", Get("who"))));
    script += SetMember("_root.b", "greet", Function("bGreetEnd", {"who"}, TraceJoined("b greet ", Get("who"))));
    script += SetMember("_root.b", "close", Function("bCloseEnd", {}, Trace(Str("b close called"))));

    // a: its first sync (the server's empty object) sets the topic; the topic's success lets b join.
    std::string aSync = TraceSync("a");
    aSync += Get("list.0.code") + Str("clear") + "equals2\nnot\nif aNotClear\n";
    aSync += SetMember("_root.a.data", "topic", Str("hello")) + "jump aSyncDone\n";
    aSync += "aNotClear:\n" + Get("list.0.code") + Str("success") + "equals2\nnot\nif aSyncDone\n";
    aSync += CallMethod("_root.ncB", "connect", {Str(urlB)}) + "pop\n";
    aSync += "aSyncDone:\n";
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, aSync));
    // b: on use it finds the topic, greets everyone, asks for a call of its own close, and
    // deletes the topic.
    std::string bSync = TraceSync("b");
    bSync += Get("list.0.code") + Str("clear") + "equals2\nnot\nif bSyncDone\n";
    bSync += CallMethod("_root.b", "send", {Str("close")}) + "pop\n";
    bSync += CallMethod("_root.b", "send", {Str("greet"), Str("b")}) + "pop\n";
    bSync += Get("_root.b.data") + Str("topic") + "delete\npop\n";
    bSync += "bSyncDone:\n";
    script += SetMember("_root.b", "onSync", Function("bSyncEnd", {"list"}, bSync));
    script += CallMethod("_root.ncA", "connect", {Str(urlA)}) + "pop\n";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_EQ(m.trace.lines, (Lines{"true", "null"}));

    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [](const Lines& lines) {
                                        return Has(lines, "a sync 1 delete topic undefined") &&
                                               Has(lines, "b sync 1 success topic undefined");
                                    }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(Of(m.trace.lines, 'a'),
              (Lines{"a connect true", "a sync 1 clear undefined undefined", "a sync 1 success topic hello",
                     "a greet b", "a sync 1 delete topic undefined"}))
        << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(Of(m.trace.lines, 'b'), (Lines{"b connect true", "b sync 2 clear undefined hello", "b greet b",
                                             "b sync 1 success topic undefined"}))
        << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(peer.Events(), (Lines{"1 use room", "1 change room topic", "2 use room", "2 send room", "2 send room",
                                    "2 remove room topic"}));
}

// What no server is needed for: refused creations report to System.onStatus and give null, an
// object on a connection that is not connected stays unbound, persistence makes another object.
TEST(LegacyRemoteSharedObject, RefusalsAndUnboundObjects) {
    const PrivateRoots roots;
    const std::string url = "rtmp://localhost/app";
    std::string script =
        SetMember("System", "onStatus", Function("sysStatusEnd", {"info"}, TraceJoined("system ", Get("info.code"))));
    script += Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str(url), Bool(false), Bool(true)}));
    script += Trace(CallMethod("SharedObject", "getRemote", {Str(""), Str(url)}));
    script += Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str("rtmp://localhost/")}));
    script += Var("so", CallMethod("SharedObject", "getRemote", {Str("room"), Str(url)}));
    script += Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str(url), Bool(true)}) + Get("so") +
                    "strictEquals\n");
    script += Trace(CallMethod("so", "connect", {New("NetConnection")}));
    script += Trace(CallMethod("so", "connect", {}));
    script += Trace(CallMethod("so", "flush", {}));
    // The size of the file the present data would make: 26 bytes of header and name, 16 of the
    // topic.
    script += Trace(CallMethod("so", "getSize", {}));
    script += SetMember("so.data", "topic", Str("hello"));
    script += Trace(CallMethod("so", "getSize", {}));
    script += CallMethod("so", "send", {Str("greet")}) + "pop\n";
    script += CallMethod("so", "setFps", {Num(0)}) + "pop\n";
    script += CallMethod("so", "close", {}) + "pop\n";
    script += Trace(Str("done"));
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    // A secure object for content not loaded over https, an empty name and a URI without an
    // application path are refused; the rest answer false or nothing without a bound server.
    const std::string failed = "system SharedObject.Failed";
    EXPECT_EQ(m.trace.lines, (Lines{failed, "null", failed, "null", failed, "null", "false", "false", "false", "false",
                                    "0", "42", "done"}));
}

// A player kept off the network gives content no remote objects: creation fails as any other.
TEST(LegacyRemoteSharedObject, APlayerWithoutNetworkingHasNoRemoteObjects) {
    const PrivateRoots roots;
    MoviePlay m(EmptyMovie());
    m.player.allowNetworking = CorePlayer::kNetworkingNone;
    const std::string script =
        SetMember("System", "onStatus", Function("sysStatusEnd", {"info"}, TraceJoined("system ", Get("info.code")))) +
        Trace(CallMethod("SharedObject", "getRemote", {Str("room"), Str("rtmp://localhost/app")}));
    EXPECT_EQ(m.Run("", script), (Lines{"system SharedObject.Failed", "null"}));
}

// Script closes the connection while a change waits for its confirmation; the object connects
// again over a new connection and takes the server's state, the unconfirmed change included.
TEST(LegacyRemoteSharedObject, AnObjectWhoseConnectionClosedConnectsAgainOverANewOne) {
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string url = peer.Url("127.0.0.1");
    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("board"), Str(url)}));
    script += Connection("ncA", "a") + Connection("ncB", "a");
    // The server tells of the change it holds: the first connection goes, a second one is made.
    std::string held = TraceJoined("a held ", Get("slot"));
    held += CallMethod("_root.ncA", "close", {}) + "pop\n";
    held += TraceJoined("a closed ", Get("_root.ncA.isConnected"));
    held += CallMethod("_root.ncB", "connect", {Str(url)}) + "pop\n";
    script += SetMember("_root.a", "held", Function("aHeldEnd", {"slot"}, held));
    std::string aSync =
        TraceJoined("a sync ", Get("list.length") + Str(" ") + "add2\n" + Get("list.0.code") + "add2\n" + Str(" ") +
                                   "add2\n" + Get("_root.a.data.heldCount") + "add2\n");
    aSync += Get("_root.a.data.heldCount") + "push undefined\nequals2\nnot\nif aSyncDone\n";
    aSync += SetMember("_root.a.data", "heldCount", Num(1));
    aSync += "aSyncDone:\n";
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, aSync));
    script += CallMethod("_root.ncA", "connect", {Str(url)}) + "pop\n";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "a sync 2 clear 1"); }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.trace.lines, (Lines{"a connect true", "a sync 1 clear undefined", "a held heldCount", "a closed false",
                                    "nc NetConnection.Connect.LocalClosed", "a connect true", "a sync 2 clear 1"}));
    // The closed connection's loss sent nothing: the change went once, the server's use answered it.
    EXPECT_EQ(peer.Events(), (Lines{"1 use board", "1 change board heldCount", "2 use board"}));
}

// A status of level "error" that the object does not hear goes to its connection's onStatus; once
// the object has a handler, only the object hears the next one.
TEST(LegacyRemoteSharedObject, AnErrorTheObjectDoesNotHearIsItsConnections) {
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string url = peer.Url("127.0.0.1");
    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("board"), Str(url)}));
    std::string ncStatus = TraceJoined("nc ", Get("info.code"));
    ncStatus += Get("info.code") + Str("NetConnection.Connect.Success") + "equals2\nnot\nif ncNotConnected\n";
    ncStatus += CallMethod("_root.a", "connect", {Get("_root.nc")}) + "pop\njump ncDone\n";
    ncStatus += "ncNotConnected:\n";
    ncStatus += SetMember(
        "_root.a", "onStatus",
        Function("aStatusEnd", {"info"},
                 TraceJoined("a status ", Get("info.code") + Str(" ") + "add2\n" + Get("info.level") + "add2\n")));
    ncStatus += SetMember("_root.a.data", "refusedTwo", Num(2));
    ncStatus += "ncDone:\n";
    script += SetMember("_root", "nc", New("NetConnection"));
    script += SetMember("_root.nc", "onStatus", Function("ncStatusEnd", {"info"}, ncStatus));
    std::string aSync = Get("list.0.code") + Str("clear") + "equals2\nnot\nif aSyncDone\n";
    aSync += SetMember("_root.a.data", "refusedOne", Num(1));
    aSync += "aSyncDone:\n";
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, aSync));
    script += CallMethod("_root.nc", "connect", {Str(url)}) + "pop\n";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return !lines.empty() && lines.back()[0] == 'a'; }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.trace.lines, (Lines{"nc NetConnection.Connect.Success", "nc Peer.Change.Refused",
                                    "a status Peer.Change.Refused error"}));
    EXPECT_EQ(peer.Events(), (Lines{"1 use board", "1 change board refusedOne", "1 change board refusedTwo"}));
}

// The change lists, their entries and the handler arguments a movie hears from the server are
// collected once script lets go of them; the first list and argument, kept in variables, are still
// whole after many collections.
TEST(LegacyRemoteSharedObject, SyncsAndMessagesScriptDropsAreCollectedAndOnesItKeepsStay) {
    constexpr int kRounds = 150;
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string url = peer.Url("127.0.0.1");
    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("room"), Str(url)}));
    script += Connection("ncA", "a") + SetMember("_root", "n", Num(0));
    // Each sync starts the next round: a change sent at once (setFps sends what changed), whose
    // confirmation is the next sync, and a greeting carrying an object.
    std::string aSync = Get("_root.keptList") + "push undefined\nequals2\nnot\nif aSyncKept\n";
    aSync += SetMember("_root", "keptList", Get("list")) + "aSyncKept:\n";
    aSync += Get("_root.n") + Num(kRounds) + "less2\nnot\nif aSyncLast\n";
    aSync +=
        CallMethod("_root.a", "send", {Str("greet"), Str("n") + Get("_root.n") + Num(1) + "initObject\n"}) + "pop\n";
    aSync +=
        SetMember("_root", "n", Get("_root.n") + "increment\n") + SetMember("_root.a.data", "topic", Get("_root.n"));
    aSync += CallMethod("_root.a", "setFps", {Num(1000)}) + "pop\njump aSyncDone\n";
    aSync += "aSyncLast:\n" + Trace(Str("rounds done")) + "aSyncDone:\n";
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, aSync));
    std::string greet = Get("_root.kept") + "push undefined\nequals2\nnot\nif greetDone\n";
    greet += SetMember("_root", "kept", Get("o")) + "greetDone:\n";
    script += SetMember("_root.a", "greet", Function("aGreetEnd", {"o"}, greet));
    script += CallMethod("_root.ncA", "connect", {Str(url)}) + "pop\n";
    const std::string churn = "push 0\nstoreRegister 1\npop\nchurn:\npush \"s\" reg:1\nadd2\npop\npush reg:1\n"
                              "increment\nstoreRegister 1\npush 5000\nless2\nif churn\n";

    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ScriptHeap& heap = m.in().Heap();
    heap.SetMinCollectBytes(2048);
    m.Run("", churn);
    const size_t objectsBefore = heap.ObjectCount();
    const size_t collectionsBefore = heap.Collections();
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "rounds done"); }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    m.Run("", churn);
    EXPECT_GE(heap.Collections(), collectionsBefore + 3);
    // Kept for good, every sync's list and entry would stay, and every greeting's argument.
    EXPECT_LT(heap.ObjectCount(), objectsBefore + kRounds / 2);
    EXPECT_EQ(m.Run("", Trace(Get("_root.kept.n")) + Trace(Get("_root.keptList.0.code"))), (Lines{"0", "clear"}));
}

// A remote object bound to a connection keeps it while the object is bound, after the connection's
// NetConnection object reconnected; the remote object lets go of a closed connection at its own
// next pass, and the connection goes after that.
TEST(LegacyRemoteSharedObject, ABoundObjectKeepsAConnectionItsObjectLeft) {
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string url = peer.Url("127.0.0.1");
    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("board"), Str(url)}));
    script += Connection("ncA", "a");
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, Trace(Str("a sync"))));
    script += CallMethod("_root.ncA", "connect", {Str(url)}) + "pop\n";
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "a sync"); }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    LegacyStreamHost* host = LegacyStreamHost::For(&m.player);

    std::string reconnect =
        SetMember("_root.ncA", "onStatus", Function("ncAPlainEnd", {"info"}, TraceJoined("nc ", Get("info.code"))));
    reconnect += CallMethod("_root.ncA", "connect", {"push null\n"}) + "pop\n";
    EXPECT_EQ(m.Run("", reconnect), Lines{});
    // The connections' pass alone: the remote object is still bound to the old one.
    host->Service();
    EXPECT_EQ(host->ConnectionCount(), 2u);
    ASSERT_TRUE(ServiceStreamsUntil(m,
                                    [&](const Lines& lines) {
                                        return Has(lines, "nc NetConnection.Connect.Success") &&
                                               host->ConnectionCount() == 1;
                                    }))
        << host->ConnectionCount() << " connections; " << ::testing::PrintToString(m.trace.lines);
}

// Each Array method that changes its receiver, on an array in data (and in an object in data),
// reaches the server as a change request of that property and the other user's data: b hears each
// array change once when a makes them, once when a changes them at the object's rate and once when
// a changes them again and sends them itself (setFps); then b changes the arrays the server gave
// it, and a hears them. Each time both hold the arrays alike.
TEST(LegacyRemoteSharedObject, ArrayMethodsThatChangeAnArrayInDataReachTheServerAndTheOtherUser) {
    using namespace arraychanges;
    const DataOf inA = [](const std::string&) { return std::string("_root.a.data"); };
    const DataOf inB = [](const std::string&) { return std::string("_root.b.data"); };
    const PrivateRoots roots;
    RtmpSharedObjectPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string urlA = peer.Url("127.0.0.1");
    const std::string urlB = peer.Url("localhost");
    std::string script = SetMember("_root", "a", CallMethod("SharedObject", "getRemote", {Str("lists"), Str(urlA)}));
    script += SetMember("_root", "b", CallMethod("SharedObject", "getRemote", {Str("lists"), Str(urlB)}));
    script += Connection("ncA", "a") + Connection("ncB", "b");
    // "X CODE NAME" for every entry of X's change lists.
    const auto traceEntries = [](const std::string& so) {
        const std::string entry = Get("list") + Get("i") + "getMember\n";
        std::string code =
            Var("i", Num(0)) + so + "Loop:\n" + Get("i") + Get("list.length") + "less2\nnot\nif " + so + "Looped\n";
        code += TraceJoined(so + " ",
                            Join({entry + Str("code") + "getMember\n", Str(" "), entry + Str("name") + "getMember\n"}));
        return code + Var("i", Get("i") + "increment\n") + "jump " + so + "Loop\n" + so + "Looped:\n";
    };
    // a's first sync lets b join, so that a is the server's first client.
    std::string aSync = traceEntries("a") + Get("list.0.code") + Str("clear") + "equals2\nnot\nif aSyncDone\n";
    aSync += CallMethod("_root.ncB", "connect", {Str(urlB)}) + "pop\naSyncDone:\n";
    script += SetMember("_root.a", "onSync", Function("aSyncEnd", {"list"}, aSync));
    script += SetMember("_root.b", "onSync", Function("bSyncEnd", {"list"}, traceEntries("b")));
    script += CallMethod("_root.ncA", "connect", {Str(urlA)}) + "pop\n";
    DwzWriter writer(8, SRECT{0, 3200, 0, 2400}, 15 << 8);
    writer.DoAction(Assemble(script));
    writer.ShowFrame();
    MoviePlay m(writer.Finish(false));
    ASSERT_TRUE(ServiceStreamsUntil(m, [](const Lines& lines) { return Has(lines, "b clear undefined"); }))
        << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();

    // Until the trace has "WHAT NAME" for each of the names (Run clears the trace).
    const auto heard = [&](const std::string& what, const std::vector<std::string>& names) {
        return ServiceStreamsUntil(m, [&](const Lines& lines) {
            return std::all_of(names.begin(), names.end(),
                               [&](const std::string& name) { return Has(lines, what + " " + name); });
        });
    };
    std::vector<std::string> all;
    for (const ArrayChange& row : Rows()) all.push_back(row.name);
    Lines events{"1 use lists", "2 use lists"};
    EXPECT_EQ(m.Run("", MakeAll(inA)), Lines{});
    ASSERT_TRUE(heard("b change", all)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.Run("", ChangeAll(inA)), Lines{});
    ASSERT_TRUE(heard("b change", all)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    // a sends nothing more while a send waits for its confirmation.
    ASSERT_TRUE(heard("a success", all)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(Of(m.trace.lines, 'b').size(), Rows().size()) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", TraceAll(inB)), ExpectedAll());
    EXPECT_EQ(m.Run("", TraceAll(inA)), ExpectedAll());
    for (int round = 0; round < 2; ++round)
        for (const std::string& name : all) events.push_back("1 change lists " + name);

    // Runs the changes of one client's script: the arrays after them, and the names of those they
    // changed, each a change request of that client's. A sort of a sorted array changes nothing and
    // sends nothing.
    const auto changing = [&](const std::string& script, const DataOf& data, int client) {
        const Lines before = m.Run("", TraceAll(data));
        const Lines after = m.Run("", script + TraceAll(data));
        EXPECT_EQ(after.size(), Rows().size());
        std::vector<std::string> changed;
        for (size_t i = 0; i < Rows().size() && i < after.size(); ++i) {
            if (after[i] == before[i]) continue;
            changed.push_back(Rows()[i].name);
            events.push_back(std::to_string(client) + " change lists " + Rows()[i].name);
        }
        EXPECT_EQ(changed,
                  (std::vector<std::string>{"push", "pop", "shift", "unshift", "splice", "reverse", "nested"}));
        return std::make_pair(after, changed);
    };
    // With no rate the object sends only when script asks (setFps): the changes made since are
    // what that send carries.
    const std::string manual = CallMethod("_root.a", "setFps", {Num(0)}) + "pop\n";
    const auto [sentByA, changedByA] = changing(manual + ChangeAll(inA) + manual, inA, 1);
    ASSERT_TRUE(heard("b change", changedByA)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(Of(m.trace.lines, 'b').size(), changedByA.size()) << ::testing::PrintToString(m.trace.lines);
    EXPECT_EQ(m.Run("", TraceAll(inB)), sentByA);
    // b's arrays are the ones the server's values made.
    const auto [sentByB, changedByB] = changing(ChangeAll(inB), inB, 2);
    ASSERT_TRUE(heard("a change", changedByB)) << ::testing::PrintToString(m.trace.lines) << peer.CollectLogs();
    EXPECT_EQ(m.Run("", TraceAll(inA)), sentByB);
    EXPECT_EQ(peer.Events(), events);
}

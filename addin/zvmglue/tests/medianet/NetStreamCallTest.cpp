// NetStream against a small RTMP server (a Python peer on a free loopback port): calls answered
// on the stream's own message stream reach the stream call's Responder, each call with a responder
// on a transaction of its own, one without asks for no answer, a call still waiting when the
// server goes hears "NetConnection.Call.Failed"; and streams made with peer IDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "medianet/PumpStreams.h"
#include "platform/osx/OSXFileSystem.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

constexpr int32_t kPumpStepMs = 10;

std::string Program(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.net.Responder;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var stream: NetStream;\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    stream = new NetStream(connection);\n"
           "    stream.call('note', null, 'unanswered');\n"
           "    stream.call('echo', new Responder(function(value: Object): void { trace('echoed', value); },\n"
           "        function(info: Object): void { trace('echo status', info.code); }), 'one');\n"
           "    stream.call('fail', new Responder(function(value: Object): void { trace('fail result'); },\n"
           "        function(info: Object): void { trace('refused', info.code, info.description); }), 'no');\n"
           "    stream.call('fail', new Responder(function(value: Object): void { trace('no status'); }), 'x');\n"
           "    stream.call('silent', new Responder(function(value: Object): void { trace('silent result'); },\n"
           "        function(info: Object): void { trace('silent', info.code); }));\n"
           "    connection.call('echo', new Responder(function(value: Object): void { trace('connection', value); }),\n"
           "        'c');\n"
           "    stream.call('echo', new Responder(function(value: Object): void { trace('last', value); }), 'end');\n"
           "});\n"
           "connection.connect('" +
           url + "');\n";
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Delivers the stream notices until script traced every line; the bound only turns a lost
// event into a failure.
bool DeliverUntilTraced(PlayerZvmCore* core, const Lines& lines, RtmpCallPeer& peer) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (
        !std::all_of(lines.begin(), lines.end(), [](const std::string& line) { return Has(CurrentLines(), line); })) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no " << ::testing::PrintToString(lines) << " in "
                          << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
            return false;
        }
        const uint64_t seen = StreamActivityCount();
        DeliverStreamNotices(core);
        WaitForStreamActivityAfter(seen, 10);
    }
    return true;
}

// A stream made with a peer ID on a server connection: the ID is its farID, a group never
// connects here, a stream that plays from a peer may not publish, and a direct-connections
// publisher publishes with no subscribers.
std::string PeerIdProgram(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "var streams: Array = [];\n"
           "function watch(name: String, stream: NetStream): NetStream {\n"
           "    stream.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "        trace(name, e.info.code, e.info.description);\n"
           "    });\n"
           "    streams.push(stream);\n"
           "    return stream;\n"
           "}\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    for each (var id: * in [null, 'ab12', 'G:010d', NetStream.DIRECT_CONNECTIONS, 'connectToZMS']) {\n"
           "        try { new NetStream(connection, id); trace('made', id); } catch (e: Error) { trace(id, e.errorID); "
           "}\n"
           "    }\n"
           "    if (connection.uri != 'rtmfp:') {\n"
           "        var server: NetStream = watch('server', new NetStream(connection));\n"
           "        trace('ids', server.farID, server.nearNonce, server.farNonce, server.peerStreams.length);\n"
           "        return;\n"
           "    }\n"
           "    var peer: NetStream = watch('peer', new NetStream(connection, 'ab12'));\n"
           "    trace('peer id', peer.farID);\n"
           "    peer.publish('x');\n"
           "    watch('group', new NetStream(connection, 'G:010d'));\n"
           "    var asking: NetStream = watch('asking', new NetStream(connection, 'G:0101'));\n"
           "    try { asking.bufferTime = 2; trace('asking used'); } catch (e: Error) { trace('asking', e.errorID); }\n"
           "    try { asking.close(); trace('asking closed'); } catch (e: Error) { trace('asking close', e.errorID); "
           "}\n"
           "    var direct: NetStream = watch('direct', new NetStream(connection, NetStream.DIRECT_CONNECTIONS));\n"
           "    direct.publish('cam');\n"
           "    trace('subscribers', direct.peerStreams.length);\n"
           "});\n"
           "connection.connect('" +
           url + "');\n";
}

}  // namespace

TEST(NetStreamCall, AnswersOnTheStreamReachTheirRespondersAndTheServerGoingFailsTheRest) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        auto deliverUntil = [&](const std::string& line) { return DeliverUntilTraced(core, {line}, peer); };
        if (deliverUntil("last end") && deliverUntil("connection c")) {
            peer.Stop();
            deliverUntil("silent NetConnection.Call.Failed");
        }
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({Program(peer.Url())}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The stream's answers in the server's order; a refused call without a status function is
    // quiet, and the connection's own call is answered to its own responder.
    Lines answers;
    for (const std::string& line : run.lines)
        if (line != "connection c") answers.push_back(line);
    EXPECT_EQ(answers,
              (Lines{"echoed one", "refused Peer.Call.Refused no", "last end", "silent NetConnection.Call.Failed"}));
    EXPECT_TRUE(Has(run.lines, "connection c"));

    // What went on the stream's message stream: the call without a responder on transaction 0,
    // the others on rising transactions.
    Lines onStream;
    for (const std::string& line : peer.Calls()) {
        std::istringstream fields(line);
        std::string name;
        double id = 0;
        uint32_t streamId = 0;
        fields >> name >> id;
        if (fields >> streamId) onStream.push_back(line);
    }
    ASSERT_EQ(onStream.size(), 6u) << ::testing::PrintToString(peer.Calls());
    EXPECT_EQ(onStream[0], "note 0 1");
    double previous = 0;
    const char* names[] = {"note", "echo", "fail", "fail", "silent", "echo"};
    for (size_t i = 0; i < onStream.size(); ++i) {
        std::istringstream fields(onStream[i]);
        std::string name;
        double id = 0;
        fields >> name >> id;
        EXPECT_EQ(name, names[i]);
        if (i == 0) continue;
        EXPECT_GT(id, previous) << onStream[i];
        previous = id;
    }
}

namespace {

// A stream attached to a second connection: its calls go over that one, also once the first
// connection is closed.
std::string AttachProgram(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.NetStream;\n"
           "import zorvel.net.Responder;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var first: NetConnection = new NetConnection();\n"
           "var second: NetConnection = new NetConnection();\n"
           "var stream: NetStream;\n"
           "var connected: int = 0;\n"
           "function echo(text: String): void {\n"
           "    stream.call('echo', new Responder(function(value: Object): void { trace('echoed', value); }), text);\n"
           "}\n"
           "function onConnect(e: NetStatusEvent): void {\n"
           "    if (e.info.code != 'NetConnection.Connect.Success' || ++connected < 2) return;\n"
           "    stream = new NetStream(first);\n"
           "    stream.attach(second);\n"
           "    first.close();\n"
           "    echo('moved');\n"
           "}\n"
           "first.addEventListener(NetStatusEvent.NET_STATUS, onConnect);\n"
           "second.addEventListener(NetStatusEvent.NET_STATUS, onConnect);\n"
           "first.connect('" +
           url +
           "');\n"
           "second.connect('" +
           url + "');\n";
}

}  // namespace

TEST(NetStreamCall, AnAttachedStreamCallsOverItsNewConnection) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        DeliverUntilTraced(core, {"echoed moved"}, peer);
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({AttachProgram(peer.Url())}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"echoed moved"}));
}

// The privacy settings a waiting group reads live under a folder of the test's own.
class PrivateSettingsRoot {
public:
    PrivateSettingsRoot() { OSXFileSystem::SetRootForTesting(m_folder.Path().string()); }
    ~PrivateSettingsRoot() { OSXFileSystem::SetRootForTesting(""); }

private:
    quenth::testpeers::TempDirectory m_folder{"netstreamsettings"};
};

// A server's stream names no peer: any peer ID but the server's is refused; a peer-to-peer
// connection's stream needs one.
TEST(NetStreamPeerId, AServerConnectionRefusesPeerIdsAndAPeerToPeerOneNeedsOne) {
    PrivateSettingsRoot settingsRoot;
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    const Lines expected = {"made null",         "ab12 2129",           "G:010d 2129", "directConnections 2129",
                            "made connectToZMS", "ids null null null 0"};
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        DeliverUntilTraced(core, expected, peer);
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({PeerIdProgram(peer.Url())}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, expected);
}

TEST(NetStreamPeerId, PeerIdsGroupsAndADirectPublisherWithoutAServer) {
    PrivateSettingsRoot settingsRoot;
    const Lines expected = {"null 2129",
                            "peer id ab12",
                            "subscribers 0",
                            "peer NetStream.Publish.Failed undefined",
                            "group NetStream.Connect.Success undefined",
                            "asking 2154",
                            "asking closed",
                            "direct NetStream.Publish.Start /cam is now published."};
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        PumpStreamsUntil(core, kPumpStepMs, [&] {
            return std::all_of(expected.begin(), expected.end(),
                               [](const std::string& line) { return Has(CurrentLines(), line); });
        });
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({PeerIdProgram("rtmfp:")}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    for (const std::string& line : expected)
        EXPECT_TRUE(Has(run.lines, line)) << line << " in " << ::testing::PrintToString(run.lines);
    // The group waiting for the user is not registered, so it reports no failure to connect.
    EXPECT_FALSE(Has(run.lines, "asking NetStream.Connect.Failed undefined"));
}

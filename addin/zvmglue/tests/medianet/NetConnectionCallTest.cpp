// NetConnection.call from script against a small RTMP server (a Python peer on a free loopback
// port): the server's "_result" reaches the Responder's result function, its "_error" the status
// function, each call with a responder on a transaction of its own; a call without a responder
// asks for no answer, and a connection to null fails the call to the responder; a network change
// reaches the open connection as a status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/CorePlayer/NetworkChangeDetector.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "testpeers/peerstatus.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/ScriptConnection.h"

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

namespace {

std::string Program(const std::string& url) {
    return "import zorvel.net.NetConnection;\n"
           "import zorvel.net.Responder;\n"
           "import zorvel.events.NetStatusEvent;\n"
           "var connection: NetConnection = new NetConnection();\n"
           "connection.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
           "    trace('nc', e.info.code);\n"
           "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
           "    connection.call('note', null, 'unanswered');\n"
           "    connection.call('echo', new Responder(function(value: Object): void { trace('echoed', value); },\n"
           "        function(info: Object): void { trace('echo status', info.code); }), 'one', 2);\n"
           "    connection.call('fail', new Responder(function(value: Object): void { trace('fail result'); },\n"
           "        function(info: Object): void { trace('refused', info.code, info.description); }), 'not today');\n"
           "    connection.call('fail', new Responder(function(value: Object): void { trace('no status'); }), 'x');\n"
           "    connection.call('echo', new Responder(function(value: Object): void { trace('last', value); }), "
           "'end');\n"
           "});\n"
           "connection.connect('" +
           url +
           "');\n"
           "var local: NetConnection = new NetConnection();\n"
           "local.connect(null);\n"
           "local.call('echo', new Responder(null, function(info: Object): void { trace('local', info.code); }));\n";
}

bool Has(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The spans the player's telemetry is given, by name.
class SpanNames final : public zvm::PlayerTelemetry {
public:
    SpanNames() { active = true; }
    uint64_t GetTime() override { return ++now; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { names.push_back(name); }
    uint64_t now = 0;
    Lines names;
};

}  // namespace

TEST(NetConnectionCall, ResultsAndErrorsReachTheirRespondersAndACallWithoutOneAsksNoAnswer) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    SpanNames spans;
    options.before = [&](PlayerZvmCore* core) { core->player()->telemetry = &spans; };
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(CurrentLines(), "last end") || !Has(CurrentLines(), "local NetConnection.Call.Failed")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, 10);
        }
        CloseStreamConnections(core);
        core->player()->telemetry = nullptr;
    };
    ScriptRun run = RunPrograms({Program(peer.Url())}, options);
    // Each answer to a responder is timed, also one whose function is null ("fail" without status).
    EXPECT_EQ(std::count(spans.names.begin(), spans.names.end(), ".as.respondercall"), 5)
        << ::testing::PrintToString(spans.names);
    // The connections' idle passes are ".network" spans around the answers they delivered.
    EXPECT_GT(std::count(spans.names.begin(), spans.names.end(), ".network"), 0);
    EXPECT_EQ(spans.nesting, 0);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // Answers come in the server's order; a refused call without a status function is quiet.
    Lines answers;
    for (const std::string& line : run.lines)
        if (line != "local NetConnection.Call.Failed") answers.push_back(line);
    EXPECT_EQ(answers, (Lines{"nc NetConnection.Connect.Success", "echoed one", "refused Peer.Call.Refused not today",
                              "last end"}));

    const Lines calls = peer.Calls();
    ASSERT_EQ(calls.size(), 5u) << ::testing::PrintToString(calls);
    EXPECT_EQ(calls[0], "note 0");
    double previous = 1;  // the connect's transaction
    for (size_t i = 1; i < calls.size(); ++i) {
        std::istringstream line(calls[i]);
        std::string name;
        double id = 0;
        line >> name >> id;
        EXPECT_GT(id, previous) << calls[i];
        previous = id;
    }
}

// A connection without a server over RTMFP: connected at once, with its own peer ID and no far one;
// an address of another scheme is refused.
TEST(NetConnectionCall, AServerlessRtmfpConnectSucceedsWithItsPeerId) {
    const std::string program =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "trace('before', connection.nearID.length);\n"
        "connection.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('nc', e.info.code, connection.connected, connection.nearID.length,\n"
        "        new RegExp('^[0-9a-f]*$').test(connection.nearID), connection.farID.length);\n"
        "    connection.close();\n"
        "    trace('closed', connection.connected, connection.nearID.length);\n"
        "});\n"
        "connection.connect('RTMFP:');\n"
        "try { new NetConnection().connect('http://example.invalid/'); } catch (e: ArgumentError) {\n"
        "    trace('refused', e.errorID);\n"
        "}\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!Has(CurrentLines(), "closed false 0")) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << ::testing::PrintToString(CurrentLines());
            const uint64_t seen = StreamActivityCount();
            DeliverStreamNotices(core);
            WaitForStreamActivityAfter(seen, 10);
        }
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({program}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines,
              (Lines{"before 0", "refused 2004", "nc NetConnection.Connect.Success true 64 true 0", "closed false 0"}));
}

// A change of the machine's network reaches the open server connection as a status; a connection
// to null has no server to lose and hears nothing.
TEST(NetConnectionCall, ANetworkChangeIsToldToTheOpenServerConnection) {
    RtmpCallPeer peer;
    QUENTH_START_PEER(peer.Start());
    const std::string program =
        "import zorvel.net.NetConnection;\n"
        "import zorvel.events.NetStatusEvent;\n"
        "var connection: NetConnection = new NetConnection();\n"
        "connection.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('nc', e.info.code, e.info.level);\n"
        "});\n"
        "connection.connect('" +
        peer.Url() +
        "');\n"
        "var local: NetConnection = new NetConnection();\n"
        "local.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    trace('local', e.info.code);\n"
        "});\n"
        "local.connect(null);\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        auto waitFor = [&](const std::string& line) {
            while (!Has(CurrentLines(), line)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                    << ::testing::PrintToString(CurrentLines()) << peer.CollectLogs();
                const uint64_t seen = StreamActivityCount();
                DeliverStreamNotices(core);
                WaitForStreamActivityAfter(seen, 10);
            }
        };
        waitFor("nc NetConnection.Connect.Success status");
        waitFor("local NetConnection.Connect.Success");
        NetworkChangeDetector detector(core->player());
        detector.OnNetworkChange();
        waitFor("nc NetConnection.Connect.NetworkChange status");
        CloseStreamConnections(core);
    };
    ScriptRun run = RunPrograms({program}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), "nc NetConnection.Connect.NetworkChange status"), 1);
    EXPECT_FALSE(Has(run.lines, "local NetConnection.Connect.NetworkChange"));
}

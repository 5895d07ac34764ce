// NetGroup in a compiled script on a serverless RTMFP connection, meeting another member of the
// group on loopback: join, a neighbour named by peer ID, posts both ways with their message IDs,
// a close asked inside a status handler, and the script errors of the class. No independent
// RTMFP peer is packaged on this system: the other member is this project's own connection.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/CoreFileSystem.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/PlayerHost/CoreGlobals.h"
#include "core/Security/SecurityContext.h"
#include "core/netconnection/TeleSocket.h"
#include "core/privacyui/PrivacyManager.h"
#include "core/privacyui/SettingsPanels.h"
#include "core/privacyui/testing/ScriptedPanelHost.h"
#include "medianet/PumpStreams.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zvmglue/catalog/ScriptHostInstall.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglue/medianet/SharedObjectGlue.h"

using Lines = std::vector<std::string>;

namespace {

constexpr int32_t kStepMs = 20;
constexpr int32_t kDwzVersion = 18;
const char* kGroupspec = "G:01000103";  // routing and posting, no password

class NodePlayer : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 0; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool,
                       bool* handlerFound) override {
        if (handlerFound) *handlerFound = true;
        return false;
    }
};

// The other member: a connection of its own and one group object that keeps what it heard.
struct Member : RtmfpGroupTarget {
    Member() {
        connection.Connect("rtmfp:");
        connection.Rtmfp()->waitForConnect();
        handle = connection.Rtmfp()->joinGroup(kGroupspec, this);
    }
    ~Member() override {
        if (handle != nullptr) connection.Rtmfp()->closeGroup(handle);
    }
    void OnRtmfpGroupStatus(const std::string& code, const std::string& level) override {
        heard.push_back(code + " " + level);
    }
    void OnRtmfpGroupEvent(const RtmfpEvent& event) override {
        heard.push_back(event.code);
        if (event.type == RtmfpEvent::kPostingNotify) posts.push_back(event.bytes);
        if (event.type == RtmfpEvent::kSendToNotify) routed.push_back(event.bytes);
    }
    bool Heard(const std::string& text) const {
        for (const std::string& item : heard) {
            if (item == text) return true;
        }
        return false;
    }
    NodePlayer player;
    TeleSocket connection{&player};
    GroupHandle* handle = nullptr;
    std::vector<std::string> heard;
    std::vector<std::vector<uint8_t>> posts;
    std::vector<std::vector<uint8_t>> routed;
};

// The serverless connections of this process by peer ID: scripts name neighbours by ID alone.
class Directory : public RtmfpPeerDirectory {
public:
    Directory() { RtmfpConnection::setPeerDirectory(this); }
    ~Directory() override { RtmfpConnection::setPeerDirectory(nullptr); }
    void Announce(const std::string& peerId, const sockaddr_storage& address) override {
        std::lock_guard<std::mutex> hold(m_lock);
        m_peers[peerId] = address;
    }
    std::vector<sockaddr_storage> LookUp(const std::string& peerId) override {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_peers.find(peerId);
        if (found == m_peers.end()) return {};
        return {found->second};
    }

private:
    std::mutex m_lock;
    std::map<std::string, sockaddr_storage> m_peers;
};

std::string Sha256Hex(const std::vector<uint8_t>& bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(bytes.data(), bytes.size(), digest);
    std::string out;
    for (unsigned char c : digest) {
        static const char kDigits[] = "0123456789abcdef";
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

bool Has(const Lines& lines, const std::string& line) {
    for (const std::string& item : lines) {
        if (item == line) return true;
    }
    return false;
}

std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The user's peer-to-peer decision for the content of the player, as if answered before.
void DecidePeerToPeer(PlayerZvmCore* core, int32_t state) {
    SharedObjectBinding::For(core)->privacy()->SetPeerState(state);
}
void AllowPeerToPeer(PlayerZvmCore* core) { DecidePeerToPeer(core, PrivacyManager::kAllowed); }

// A player with its own collector and script engine, stepped on the test's thread beside another.
class GroupPlayer {
public:
    explicit GroupPlayer(CoreGlobals* globals = nullptr) : m_gc(zvm::GCHeap::instance(), zvm::GCConfig{}) {
        zvm::GCThreadScope scope(&m_gc);
        m_player = globals != nullptr ? std::make_unique<CorePlayer>(globals, nullptr, nullptr)
                                      : std::make_unique<CorePlayer>();
        m_player->SetCurrentDwzVersion(kDwzVersion);
        m_context.sandboxType = SecurityContext::kRemote;
        InstallScriptHostHooks();
        m_core = new PlayerZvmCore(m_player.get(), &m_gc, PlayerZvmSettings{});
        m_core->SetTraceSink([this](const std::string& line) { lines.push_back(line); });
        m_core->SetContentSecurityContext(&m_context);
        booted = m_core->Init();
        if (booted) AllowPeerToPeer(m_core);
    }
    ~GroupPlayer() {
        zvm::GCThreadScope scope(&m_gc);
        delete m_core;
        m_player.reset();
    }
    void Run(const std::string& source) {
        CompileResult result = compileSources({{"main.zs", source}});
        ASSERT_TRUE(result.abc.size() > 0) << result.errorText();
        zvm::GCThreadScope scope(&m_gc);
        m_core->RunActionBlock(result.abc.data(), static_cast<int32_t>(result.abc.size()));
    }
    void Step() {
        zvm::GCThreadScope scope(&m_gc);
        DeliverStreamNotices(m_core);
    }
    int32_t Uncaught() const { return m_core->uncaughtErrorCount(); }
    // The text after `prefix` of the first line that starts with it ("" for none).
    std::string After(const std::string& prefix) const {
        for (const std::string& line : lines) {
            if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
        }
        return "";
    }
    bool booted = false;
    std::vector<std::string> lines;

private:
    zvm::GC m_gc;
    std::unique_ptr<CorePlayer> m_player;
    SecurityContext m_context;
    PlayerZvmCore* m_core = nullptr;
};

// The page heap the players share, for one test.
struct SharedHeap {
    SharedHeap() {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
    }
    ~SharedHeap() { zvm::GCHeap::destroy(); }
};

// Steps both players until `done`; the minute's bound only turns a lost event into a failure.
template <typename Done>
bool StepUntil(GroupPlayer& a, GroupPlayer& b, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        const uint64_t seen = StreamActivityCount();
        a.Step();
        b.Step();
        WaitForStreamActivityAfter(seen, kStepMs);
    }
    return true;
}

const char* kImports = "import zorvel.net.NetConnection;\n"
                       "import zorvel.net.NetGroup;\n"
                       "import zorvel.net.NetGroupInfo;\n"
                       "import zorvel.net.NetStream;\n"
                       "import zorvel.events.NetStatusEvent;\n";

}  // namespace

TEST(NetGroupTest, AScriptGroupMeetsAMemberByPeerIdPostsBothWaysAndClosesAfterItsHandler) {
    Directory directory;
    Member member;
    ASSERT_NE(member.handle, nullptr);
    const std::string peer = member.connection.Rtmfp()->nearId();
    // AMF3 "hello", as the member posts it.
    const std::vector<uint8_t> hello = {0x06, 0x0b, 'h', 'e', 'l', 'l', 'o'};

    const std::string script = Replace(
        std::string(kImports) +
            "var nc: NetConnection = new NetConnection();\n"
            "var group: NetGroup;\n"
            "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
            "    trace('nc', e.info.code, e.info.level, e.info.group === group);\n"
            "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
            "    group = new NetGroup(nc, 'GROUPSPEC');\n"
            "    group.addEventListener(NetStatusEvent.NET_STATUS, function(g: NetStatusEvent): void {\n"
            "        var info: Object = g.info;\n"
            "        trace('group', info.code, info.level);\n"
            "        if (info.code == 'NetGroup.Connect.Success') trace('added', group.addNeighbor('PEER'));\n"
            "        if (info.code == 'NetGroup.Neighbor.Connect') {\n"
            "            trace('neighbour', info.peerID == 'PEER', "
            "info.neighbor == group.convertPeerIDToGroupAddress('PEER'), info.neighbor.length);\n"
            "            var first: String = group.post({text: 'from script', n: 7});\n"
            "            trace('post', first, first == group.post({text: 'from script', n: 7}), "
            "group.neighborCount >= 1);\n"
            "            trace('routed', group.sendToAllNeighbors('x'), group.sendToNeighbor('x', 'sideways'));\n"
            "            trace('nearest', group.sendToNearest('y', info.neighbor), group.sendToNearest('y', 'zz'));\n"
            "        }\n"
            "        if (info.code == 'NetGroup.Posting.Notify') {\n"
            "            trace('posted', info.message, info.messageID);\n"
            "            group.close();\n"
            "            trace('closing', group.neighborCount >= 1);\n"
            "        }\n"
            "    });\n"
            "});\n"
            "nc.connect('rtmfp:');\n",
        "PEER", peer);
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = &AllowPeerToPeer;
    options.after = [&](PlayerZvmCore* core) {
        const auto pumpUntil = [&](auto done) {
            return PumpStreamsUntil(core, kStepMs, [&] {
                member.connection.Pump();
                return done();
            });
        };
        ASSERT_TRUE(pumpUntil([&] { return !member.posts.empty() && member.routed.size() == 2; }))
            << ::testing::PrintToString(CurrentLines());
        // The same value posted twice is one message: the member hears it once.
        EXPECT_EQ(member.posts.size(), 1u);
        ASSERT_TRUE(member.connection.Rtmfp()->groupPost(member.handle, hello.data(), uint32_t(hello.size())));
        ASSERT_TRUE(pumpUntil([&] {
            for (const std::string& line : CurrentLines()) {
                if (line.rfind("nc NetGroup.Connect.Closed", 0) == 0) return true;
            }
            return false;
        })) << ::testing::PrintToString(CurrentLines());
    };
    ScriptRun run = RunPrograms({Replace(script, "GROUPSPEC", kGroupspec)}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(member.posts.size(), 1u);
    const std::string postId = Sha256Hex(member.posts[0]);
    EXPECT_EQ(
        run.lines,
        (Lines{"nc NetConnection.Connect.Success status false", "group NetGroup.Connect.Success status", "added true",
               "group NetGroup.Neighbor.Connect status", "neighbour true true 64", "post " + postId + " true true",
               "routed sent error", "nearest sent error", "group NetGroup.Posting.Notify status",
               "posted hello " + Sha256Hex(hello), "closing true", "nc NetGroup.Connect.Closed status true"}));
    EXPECT_TRUE(member.Heard("NetGroup.Neighbor.Connect"));
    // AMF3 "x" to all neighbours, then "y" toward the member's own address.
    EXPECT_EQ(member.routed, (std::vector<std::vector<uint8_t>>{{0x06, 0x03, 'x'}, {0x06, 0x03, 'y'}}));
}

TEST(NetGroupTest, ConstructionAndRangeErrorsAndBadGroupspecs) {
    const std::string script =
        std::string(kImports) +
        "function show(what: String, f: Function): void {\n"
        "    try { trace(what, f()); } catch (e: Error) { trace(what, 'threw', e.errorID); }\n"
        "}\n"
        "show('null connection', function(): * { return new NetGroup(null, 'G:0103'); });\n"
        "var idle: NetConnection = new NetConnection();\n"
        "show('not connected', function(): * { return new NetGroup(idle, 'G:0103'); });\n"
        "var local: NetConnection = new NetConnection();\n"
        "local.connect(null);\n"
        "show('not rtmfp', function(): * { return new NetGroup(local, 'G:0103'); });\n"
        "var nc: NetConnection = new NetConnection();\n"
        "var bad: NetGroup;\n"
        "var group: NetGroup;\n"
        "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    bad = new NetGroup(nc, 'X:0103');\n"
        "    bad.addEventListener(NetStatusEvent.NET_STATUS, function(g: NetStatusEvent): void {\n"
        "        trace('bad', g.info.code, g.info.level);\n"
        "    });\n"
        "    group = new NetGroup(nc, 'G:01000103');\n"
        "    show('have -1', function(): * { group.addHaveObjects(-1, 5); return 'no'; });\n"
        "    show('want 2^53+2', function(): * { group.addWantObjects(0, 9007199254740994); "
        "return 'no'; });\n"
        "    show('have 0..2^53', function(): * { group.addHaveObjects(0, 9007199254740992); "
        "return 'ok'; });\n"
        "    show('alone', function(): * { return group.sendToAllNeighbors('x'); });\n"
        "    show('mode', function(): * { return group.sendToNeighbor('x', null); });\n"
        "    show('hint', function(): * { return group.addMemberHint('not a peer'); });\n"
        "    show('members', function(): * { return group.estimatedMemberCount >= 1; });\n"
        "    show('receive', function(): * { group.receiveMode = 'nearest'; "
        "return group.receiveMode; });\n"
        "    show('info', function(): * { return group.info.routingSendBytesPerSecond; });\n"
        "    show('coverage', function(): * { return group.localCoverageFrom.length; });\n"
        "    var multicast: NetStream = new NetStream(nc, 'G:0101020e6100');\n"
        "    multicast.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "        trace('multicast ' + e.info.code + ' ' + e.info.level); });\n"
        "    show('window', function(): * { return multicast.multicastWindowDuration; });\n"
        "    show('set window', function(): * { multicast.multicastWindowDuration = 3.0005; "
        "return multicast.multicastWindowDuration; });\n"
        "    show('push limit', function(): * { multicast.multicastPushNeighborLimit = 5e9; "
        "return multicast.multicastPushNeighborLimit; });\n"
        "    show('stream info', function(): * { return multicast.multicastInfo; });\n"
        "    trace('done');\n"
        "});\n"
        "nc.connect('rtmfp:');\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = &AllowPeerToPeer;
    static constexpr const char* kMulticastConnected = "multicast NetStream.Connect.Success status";
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_TRUE(PumpStreamsUntil(core, kStepMs, [&] {
            return Has(CurrentLines(), "bad NetGroup.Connect.Failed error") && Has(CurrentLines(), kMulticastConnected);
        })) << ::testing::PrintToString(CurrentLines());
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // A stream on a groupspec of a connected connection hears at once that it is connected; the
    // status arrives in no fixed order with the bad group's failure.
    EXPECT_TRUE(Has(run.lines, kMulticastConnected));
    std::erase(run.lines, std::string(kMulticastConnected));
    EXPECT_EQ(run.lines, (Lines{"null connection threw 2007", "not connected threw 2126", "not rtmfp threw 2129",
                                "have -1 threw 2006", "want 2^53+2 threw 2006", "have 0..2^53 ok", "alone no route",
                                "mode error", "hint false", "members true", "receive nearest", "info 0", "coverage 64",
                                "window 8", "set window 3", "push limit 4294967295", "stream info null", "done",
                                "bad NetGroup.Connect.Failed error"}));
}

// Process globals whose administrator turned peer-to-peer off, with no platform of their own.
class PeerToPeerOffGlobals final : public CoreGlobals {
public:
    void TurnPeerToPeerOff() { mutableSettings().rtmfpP2PDisable = true; }

protected:
    void StartPlatform() override {}
    void StopPlatform() override {}
    std::unique_ptr<CoreFileSystem> NewFileSystem() override { return nullptr; }
};

// With peer-to-peer turned off a group never joins and reports nothing: not even a bad groupspec
// fails. A second connection's success, posted after the groups were made, ends the wait.
TEST(NetGroupTest, GroupsReportNothingWhenTheAdministratorTurnedPeerToPeerOff) {
    SharedHeap heap;
    PeerToPeerOffGlobals globals;
    globals.InitGC();  // the heap is the test's own
    globals.AddPlayer();
    globals.TurnPeerToPeerOff();
    const std::string script = std::string(kImports) +
                               "var nc: NetConnection = new NetConnection();\n"
                               "var later: NetConnection = new NetConnection();\n"
                               "var groups: Array = [];\n"
                               "function heard(e: NetStatusEvent): void { trace('group', e.info.code); }\n"
                               "later.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
                               "    trace('later', e.info.code, groups[0].sendToAllNeighbors('x'));\n"
                               "});\n"
                               "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
                               "    var specs: Array = ['G:0103', 'X:0103'];\n"
                               "    for (var i: int = 0; i < specs.length; ++i) {\n"
                               "        var group: NetGroup = new NetGroup(nc, specs[i]);\n"
                               "        group.addEventListener(NetStatusEvent.NET_STATUS, heard);\n"
                               "        groups.push(group);\n"
                               "    }\n"
                               "    later.connect('rtmfp:');\n"
                               "});\n"
                               "nc.connect('rtmfp:');\n";
    {
        GroupPlayer player(&globals), idle;
        ASSERT_TRUE(player.booted);
        player.Run(script);
        ASSERT_TRUE(StepUntil(player, idle, [&] { return !player.lines.empty(); }));
        for (int i = 0; i < 3; ++i) player.Step();
        EXPECT_EQ(player.Uncaught(), 0);
        EXPECT_EQ(player.lines, (Lines{"later NetConnection.Connect.Success error"}));
    }
    globals.RemovePlayer();
    globals.Shutdown();
}

// Two players, each running its own compiled script, meet in one group: the second names the
// first by its peer ID, and each hears the other's post with the ID the poster got.
TEST(NetGroupTest, TwoScriptPlayersMeetInAGroupAndHearEachOthersPosts) {
    Directory directory;
    SharedHeap heap;
    const std::string member =
        std::string(kImports) +
        "var nc: NetConnection = new NetConnection();\n"
        "var group: NetGroup;\n"
        "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    group = new NetGroup(nc, 'GROUPSPEC');\n"
        "    group.addEventListener(NetStatusEvent.NET_STATUS, function(g: NetStatusEvent): void {\n"
        "        var info: Object = g.info;\n"
        "        if (info.code == 'NetGroup.Connect.Success') {\n"
        "            trace('joined ' + nc.nearID);\n"
        "            if ('PEER' != '') trace('added ' + group.addNeighbor('PEER'));\n"
        "        }\n"
        "        if (info.code == 'NetGroup.Neighbor.Connect') {\n"
        "            trace('neighbour ' + info.peerID);\n"
        "            if ('PEER' != '') trace('post ' + group.post({text: 'hi', n: 1}));\n"
        "        }\n"
        "        if (info.code == 'NetGroup.Posting.Notify') {\n"
        "            trace('posted ' + info.message.text + ' ' + info.message.n + ' ' + info.messageID);\n"
        "            var rates: NetGroupInfo = group.info;\n"
        "            trace('posting rates ' + (rates.postingReceiveDataBytesPerSecond + "
        "rates.postingReceiveControlBytesPerSecond > 0) +\n"
        "                  ' ' + rates.objectReplicationReceiveBytesPerSecond);\n"
        "            if ('PEER' == '') trace('post ' + group.post({text: 'back', n: 2}));\n"
        "        }\n"
        "    });\n"
        "});\n"
        "nc.connect('rtmfp:');\n";
    const std::string source = Replace(member, "GROUPSPEC", kGroupspec);
    {
        GroupPlayer first, second;
        ASSERT_TRUE(first.booted && second.booted);
        first.Run(Replace(source, "PEER", ""));
        ASSERT_TRUE(StepUntil(first, second, [&] { return !first.After("joined ").empty(); }))
            << ::testing::PrintToString(first.lines);
        const std::string firstId = first.After("joined ");
        second.Run(Replace(source, "PEER", firstId));
        ASSERT_TRUE(StepUntil(first, second, [&] { return !second.After("posted ").empty(); }))
            << ::testing::PrintToString(first.lines) << ::testing::PrintToString(second.lines);
        const std::string secondId = second.After("joined ");
        EXPECT_EQ(second.After("added "), "true");
        EXPECT_EQ(second.After("neighbour "), firstId);
        EXPECT_EQ(first.After("neighbour "), secondId);
        ASSERT_EQ(second.After("post ").size(), 64u);
        EXPECT_EQ(first.After("posted "), "hi 1 " + second.After("post "));
        ASSERT_EQ(first.After("post ").size(), 64u);
        EXPECT_EQ(second.After("posted "), "back 2 " + first.After("post "));
        // What came in shows in the group's rates; nothing is replicated.
        EXPECT_EQ(first.After("posting rates "), "true 0");
        EXPECT_EQ(second.After("posting rates "), "true 0");
        EXPECT_EQ(first.Uncaught(), 0);
        EXPECT_EQ(second.Uncaught(), 0);
    }
}

// One player holds five objects and answers requests (denying the first one for object 4); the
// other wants them, hears each request sent, the denial and the results, and keeps what came.
TEST(NetGroupTest, TwoScriptPlayersReplicateObjectsWithRequestsDenialsAndResults) {
    Directory directory;
    SharedHeap heap;
    const std::string member =
        std::string(kImports) +
        "var nc: NetConnection = new NetConnection();\n"
        "var group: NetGroup;\n"
        "var results: int = 0;\n"
        "var denied: Boolean = false;\n"
        "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    group = new NetGroup(nc, 'G:010001020103');\n"
        "    group.addEventListener(NetStatusEvent.NET_STATUS, function(g: NetStatusEvent): void {\n"
        "        var info: Object = g.info;\n"
        "        if (info.code == 'NetGroup.Connect.Success') {\n"
        "            trace('joined ' + nc.nearID);\n"
        "            if ('PEER' == '') {\n"
        "                group.addHaveObjects(0, 4);\n"
        "            } else {\n"
        "                group.replicationStrategy = 'rarestFirst';\n"
        "                trace('strategy ' + group.replicationStrategy);\n"
        "                group.addNeighbor('PEER');\n"
        "                group.addWantObjects(0, 4);\n"
        "            }\n"
        "        }\n"
        "        if (info.code == 'NetGroup.Replication.Request') {\n"
        "            trace('request ' + info.index);\n"
        "            if (info.index == 4 && !denied) {\n"
        "                denied = true;\n"
        "                group.denyRequestedObject(info.requestID);\n"
        "            } else {\n"
        "                group.writeRequestedObject(info.requestID, {text: 'object ' + info.index});\n"
        "            }\n"
        "        }\n"
        "        if (info.code == 'NetGroup.Replication.Fetch.SendNotify') trace('sent ' + info.index);\n"
        "        if (info.code == 'NetGroup.Replication.Fetch.Failed') trace('failed ' + info.index);\n"
        "        if (info.code == 'NetGroup.Replication.Fetch.Result') {\n"
        "            trace('result ' + info.index + ' ' + info.object.text);\n"
        "            group.addHaveObjects(info.index, info.index);\n"
        "            if (++results == 5) {\n"
        "                trace('rates ' + (group.info.objectReplicationReceiveBytesPerSecond > 0));\n"
        "                trace('done');\n"
        "            }\n"
        "        }\n"
        "    });\n"
        "});\n"
        "nc.connect('rtmfp:');\n";
    GroupPlayer first, second;
    ASSERT_TRUE(first.booted && second.booted);
    first.Run(Replace(member, "PEER", ""));
    ASSERT_TRUE(StepUntil(first, second, [&] { return !first.After("joined ").empty(); }))
        << ::testing::PrintToString(first.lines);
    second.Run(Replace(member, "PEER", first.After("joined ")));
    ASSERT_TRUE(StepUntil(first, second, [&] { return Has(second.lines, "done"); }))
        << ::testing::PrintToString(first.lines) << ::testing::PrintToString(second.lines);
    EXPECT_EQ(second.After("strategy "), "rarestFirst");
    for (int i = 0; i < 5; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(Has(second.lines, "result " + n + " object " + n)) << n;
        EXPECT_TRUE(Has(second.lines, "sent " + n)) << n;
        EXPECT_TRUE(Has(first.lines, "request " + n)) << n;
    }
    EXPECT_EQ(second.After("failed "), "4");
    EXPECT_EQ(std::count(second.lines.begin(), second.lines.end(), "sent 4"), 2);
    EXPECT_EQ(second.After("rates "), "true");
    EXPECT_EQ(first.Uncaught(), 0);
    EXPECT_EQ(second.Uncaught(), 0);
}

// A remembered refusal of peer-to-peer: a group of peers reports the rejection and refuses its
// commands; a groupspec that names no peers needs no leave.
TEST(NetGroupTest, AGroupOfPeersIsRejectedWhenTheUserRefusedPeerToPeer) {
    const std::string script =
        std::string(kImports) +
        "function show(what: String, f: Function): void {\n"
        "    try { trace(what, f()); } catch (e: Error) { trace(what, 'threw', e.errorID); }\n"
        "}\n"
        "var nc: NetConnection = new NetConnection();\n"
        "var group: NetGroup;\n"
        "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    group = new NetGroup(nc, 'G:0103');\n"
        "    group.addEventListener(NetStatusEvent.NET_STATUS, function(g: NetStatusEvent): void {\n"
        "        trace('group', g.info.code, g.info.level);\n"
        "        show('post', function(): * { return group.post('x'); });\n"
        "        show('neighbours', function(): * { return group.neighborCount; });\n"
        "        show('coverage', function(): * { return group.localCoverageTo; });\n"
        "        show('address', function(): * { return group.convertPeerIDToGroupAddress('0a'); });\n"
        "    });\n"
        "});\n"
        "nc.connect('rtmfp:');\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.before = [](PlayerZvmCore* core) { DecidePeerToPeer(core, PrivacyManager::kDenied); };
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_TRUE(PumpStreamsUntil(core, kStepMs, [&] { return CurrentLines().size() >= 5; }))
            << ::testing::PrintToString(CurrentLines());
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    // The commands need the user's leave; the coverage and address getters only a connection.
    EXPECT_EQ(run.lines, (Lines{"group NetGroup.Connect.Rejected error", "post threw 2154", "neighbours threw 2154",
                                "coverage null", "address null"}));
}

// A group stream made while the user is still asked about peer-assisted networking is not
// connected yet; the user's answer in the settings panel connects it or rejects it, once.
TEST(NetGroupTest, AGroupStreamWaitsForTheUsersPeerAssistAnswer) {
    const std::string script =
        std::string(kImports) +
        "var nc: NetConnection = new NetConnection();\n"
        "var multicast: NetStream;\n"
        "nc.addEventListener(NetStatusEvent.NET_STATUS, function(e: NetStatusEvent): void {\n"
        "    if (e.info.code != 'NetConnection.Connect.Success') return;\n"
        "    multicast = new NetStream(nc, 'G:0101020e6100');\n"
        "    multicast.addEventListener(NetStatusEvent.NET_STATUS, function(s: NetStatusEvent): void {\n"
        "        trace('multicast ' + s.info.code + ' ' + s.info.level); });\n"
        "    trace('made');\n"
        "});\n"
        "nc.connect('rtmfp:');\n";
    struct Case {
        const char* answer;
        const char* heard;
    };
    for (const Case& c : {Case{"allow", "multicast NetStream.Connect.Success status"},
                          Case{"deny", "multicast NetStream.Connect.Rejected error"}}) {
        // Outlives the run, whose binding keeps it.
        ScriptedPanelHost host(nullptr);
        host.stage = {0, 0, 550, 400, 1, false, true};
        host.Decide(SettingsPanels::kPeer, {PanelAnswer::Text(c.answer)});
        ScriptRunOptions options;
        options.remote = true;
        options.collectBetween = false;
        options.before = [&host](PlayerZvmCore* core) {
            SharedObjectBinding* binding = SharedObjectBinding::For(core);
            binding->SetPanelHost(&host);
            host.SetPanels(binding->panels());
            DecidePeerToPeer(core, PrivacyManager::kUndecided);
        };
        options.after = [&](PlayerZvmCore* core) {
            ASSERT_TRUE(PumpStreamsUntil(core, kStepMs, [&] { return Has(CurrentLines(), "made"); }))
                << ::testing::PrintToString(CurrentLines());
            // The question shows and the scripted user answers it.
            SharedObjectBinding::For(core)->panels()->Pump();
            ASSERT_TRUE(PumpStreamsUntil(core, kStepMs, [&] { return Has(CurrentLines(), c.heard); }))
                << c.answer << ": " << ::testing::PrintToString(CurrentLines());
        };
        ScriptRun run = RunPrograms({script}, options);
        ASSERT_TRUE(run.booted);
        EXPECT_EQ(run.uncaught, 0);
        EXPECT_EQ(run.lines, (Lines{"made", c.heard})) << c.answer;
    }
}

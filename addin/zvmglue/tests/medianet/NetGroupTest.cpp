// NetGroup in a compiled script on a serverless RTMFP connection, meeting another member of the
// group on loopback: join, a neighbour named by peer ID, posts both ways with their message IDs,
// a close asked inside a status handler, and the script errors of the class. No independent
// RTMFP peer is packaged on this system: the other member is this project's own connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/sha.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ScriptRunner.h"
#include "core/netconnection/TeleSocket.h"
#include "medianet/PumpStreams.h"

using Lines = std::vector<std::string>;

namespace {

constexpr int32_t kStepMs = 20;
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
};

// Peers by ID on this host, for scripts that name a neighbour by its ID alone.
std::mutex g_peersLock;
std::map<std::string, sockaddr_storage> g_peers;

std::vector<sockaddr_storage> LookUpPeer(const std::string& peerId) {
    std::lock_guard<std::mutex> hold(g_peersLock);
    const auto found = g_peers.find(peerId);
    if (found == g_peers.end()) return {};
    return {found->second};
}

void Publish(Member& member) {
    sockaddr_storage at{};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    in->sin_family = AF_INET;
    in->sin_port = htons(member.connection.Rtmfp()->localPort(AF_INET));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::lock_guard<std::mutex> hold(g_peersLock);
    g_peers[member.connection.Rtmfp()->nearId()] = at;
}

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

const char* kImports =
    "import zorvel.net.NetConnection;\n"
    "import zorvel.net.NetGroup;\n"
    "import zorvel.events.NetStatusEvent;\n";

}  // namespace

TEST(NetGroupTest, AScriptGroupMeetsAMemberByPeerIdPostsBothWaysAndClosesAfterItsHandler) {
    Member member;
    ASSERT_NE(member.handle, nullptr);
    Publish(member);
    RtmfpConnection::setPeerAddressLookup(&LookUpPeer);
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
    options.after = [&](PlayerZvmCore* core) {
        const auto pumpUntil = [&](auto done) {
            return PumpStreamsUntil(core, kStepMs, [&] {
                member.connection.Pump();
                return done();
            });
        };
        ASSERT_TRUE(pumpUntil([&] { return !member.posts.empty(); })) << ::testing::PrintToString(CurrentLines());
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
    RtmfpConnection::setPeerAddressLookup(nullptr);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    ASSERT_EQ(member.posts.size(), 1u);
    const std::string postId = Sha256Hex(member.posts[0]);
    EXPECT_EQ(run.lines, (Lines{"nc NetConnection.Connect.Success status false",
                                "group NetGroup.Connect.Success status",
                                "added true",
                                "group NetGroup.Neighbor.Connect status",
                                "neighbour true true 64",
                                "post " + postId + " true true",
                                "routed sent error",
                                "group NetGroup.Posting.Notify status",
                                "posted hello " + Sha256Hex(hello),
                                "closing true",
                                "nc NetGroup.Connect.Closed status true"}));
    EXPECT_TRUE(member.Heard("NetGroup.Neighbor.Connect"));
}

TEST(NetGroupTest, ConstructionAndRangeErrorsAndBadGroupspecs) {
    const std::string script = std::string(kImports) +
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
                               "    group = new NetGroup(nc, 'G:0103');\n"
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
                               "    trace('done');\n"
                               "});\n"
                               "nc.connect('rtmfp:');\n";
    ScriptRunOptions options;
    options.remote = true;
    options.collectBetween = false;
    options.after = [&](PlayerZvmCore* core) {
        ASSERT_TRUE(PumpStreamsUntil(core, kStepMs, [&] { return Has(CurrentLines(), "bad NetGroup.Connect.Failed error"); }))
            << ::testing::PrintToString(CurrentLines());
    };
    ScriptRun run = RunPrograms({script}, options);
    ASSERT_TRUE(run.booted);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"null connection threw 2007",
                                "not connected threw 2126",
                                "not rtmfp threw 2129",
                                "have -1 threw 2006",
                                "want 2^53+2 threw 2006",
                                "have 0..2^53 ok",
                                "alone no route",
                                "mode error",
                                "hint false",
                                "members true",
                                "receive nearest",
                                "info 0",
                                "coverage 64",
                                "done",
                                "bad NetGroup.Connect.Failed error"}));
}

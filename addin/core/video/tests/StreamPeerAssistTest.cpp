// Which streams wait for the peer-assisted networking permission: only a group whose groupspec
// reads as one with peers; a group with peer-to-peer disabled, a text that starts like a group
// but does not read, a peer ID and a server stream ask nothing.
#include <gtest/gtest.h>

#include <string>

#include "StreamTestHost.h"
#include "core/video/NetStream.h"

namespace {

class PermissionHost : public StreamTestHost {
public:
    bool CheckPeerAssist(NetStream*, bool* rejected) override {
        ++asks;
        *rejected = refused;
        return blocked;
    }
    int asks = 0;
    bool blocked = true;
    bool refused = false;
};

TEST(StreamPeerAssist, OnlyGroupsWithPeersAskAndTheAnswerIsPassedOn) {
    struct Case {
        const char* peerId;
        bool hostBlocks;
        bool hostRefuses;
        bool asked;
        bool blocked;
        bool rejected;
    };
    const Case cases[] = {
        {"G:0101", true, false, true, true, false},           // still to be answered
        {"G:0101", true, true, true, true, true},             // refused by the user
        {"G:0101", false, false, true, false, false},         // granted
        {"G:", true, false, true, true, false},               // the prefix alone names a group
        {"G:010d020e6100", true, true, false, false, false},  // peer-to-peer disabled
        {"G:0202", true, true, false, false, false},          // not a readable groupspec
        {"g:0101", true, true, false, false, false},          // a group for the stream, not for the parse
        {"0123456789abcdef", true, true, false, false, false},
        {"", true, true, false, false, false},
    };
    for (const Case& c : cases) {
        PermissionHost host;
        host.blocked = c.hostBlocks;
        host.refused = c.hostRefuses;
        NetStream stream(&host);
        stream.peerId = c.peerId;
        bool rejected = !c.rejected;
        EXPECT_EQ(stream.PeerAssistBlocked(&rejected), c.blocked) << c.peerId;
        EXPECT_EQ(rejected, c.rejected) << c.peerId;
        EXPECT_EQ(host.asks, c.asked ? 1 : 0) << c.peerId;
    }
}

}  // namespace

// Script groups on two players' connections over RTMFP without a server: their statuses and
// events reach the group objects as the socket drains its queue, and a group closed by a handler
// hears nothing more.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/netconnection/TeleSocket.h"

namespace {

class Player : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 0; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool,
                       bool* handlerFound) override {
        if (handlerFound) *handlerFound = true;
        return false;
    }
};

// A script group object: what it heard, in order; a handler may run on each event.
struct Group : RtmfpGroupTarget {
    void OnRtmfpGroupStatus(const std::string& code, const std::string& level) override {
        heard.push_back(code + " " + level);
    }
    void OnRtmfpGroupEvent(const RtmfpEvent& event) override {
        heard.push_back(event.code);
        if (event.type == RtmfpEvent::kPostingNotify)
            heard.back() += " " + std::string(event.bytes.begin(), event.bytes.end());
        if (onEvent) onEvent(event);
    }
    bool Heard(const std::string& text) const {
        for (const std::string& item : heard) {
            if (item == text) return true;
        }
        return false;
    }
    std::vector<std::string> heard;
    std::function<void(const RtmfpEvent&)> onEvent;
};

class Side {
public:
    Side() {
        connection.Connect("rtmfp:");
        connection.Rtmfp()->waitForConnect();
    }
    // Drains the socket's queue until `done`; the bound only turns a lost event into a failure.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            connection.WaitForMessages(500);
            connection.Pump();
        }
        return true;
    }
    Player player;
    TeleSocket connection{&player};
};

}  // namespace

TEST(TeleSocketGroupTest, GroupObjectsHearTheirStatusNeighboursAndPostsAndAClosedOneNothingMore) {
    Side a, b;
    RtmfpConnection* rtmfpA = a.connection.Rtmfp();
    RtmfpConnection* rtmfpB = b.connection.Rtmfp();
    ASSERT_TRUE(rtmfpA && rtmfpB);
    Group first, second, bad, other;
    const std::string groupspec = "G:0103";
    GroupHandle* firstHandle = rtmfpA->joinGroup(groupspec, &first);
    GroupHandle* secondHandle = rtmfpA->joinGroup(groupspec, &second);
    EXPECT_EQ(rtmfpA->joinGroup("G:zz", &bad), nullptr);
    GroupHandle* otherHandle = rtmfpB->joinGroup(groupspec, &other);
    ASSERT_TRUE(firstHandle && secondHandle && otherHandle);
    ASSERT_TRUE(a.PumpUntil([&] { return !first.heard.empty() && !second.heard.empty() && !bad.heard.empty(); }));
    EXPECT_EQ(first.heard, std::vector<std::string>{"NetGroup.Connect.Success status"});
    EXPECT_EQ(bad.heard, std::vector<std::string>{"NetGroup.Connect.Failed error"});

    // The first group object closes the second as it hears its neighbour: the second's neighbour
    // event, queued behind, is dropped.
    first.onEvent = [&](const RtmfpEvent& event) {
        if (event.type == RtmfpEvent::kNeighbor && secondHandle != nullptr) {
            rtmfpA->closeGroup(secondHandle);
            secondHandle = nullptr;
        }
    };
    sockaddr_storage at{};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    in->sin_family = AF_INET;
    in->sin_port = htons(rtmfpA->localPort(AF_INET));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(rtmfpB->groupAddNeighbor(otherHandle, rtmfpA->nearId(), {at}));
    ASSERT_TRUE(a.PumpUntil([&] { return first.Heard("NetGroup.Neighbor.Connect"); }));
    ASSERT_TRUE(b.PumpUntil([&] { return other.Heard("NetGroup.Neighbor.Connect"); }));
    EXPECT_EQ(secondHandle, nullptr);

    const std::string message = "hello";
    ASSERT_TRUE(rtmfpB->groupPost(otherHandle, reinterpret_cast<const uint8_t*>(message.data()), 5));
    ASSERT_TRUE(a.PumpUntil([&] { return first.Heard("NetGroup.Posting.Notify hello"); }));
    EXPECT_EQ(second.heard, std::vector<std::string>{"NetGroup.Connect.Success status"});
    rtmfpA->closeGroup(firstHandle);
    rtmfpB->closeGroup(otherHandle);
}

// Events the loop queued for a group object before its connection was over do not reach it once
// it closed its group then; another object of the group still hears them. Both handles go with
// the connection (the leak check sees it).
TEST(TeleSocketGroupTest, EventsQueuedBeforeTheConnectionEndedAreDroppedWithTheirGroup) {
    Side a;
    RtmfpConnection* rtmfp = a.connection.Rtmfp();
    Group closing, kept;
    GroupHandle* closingHandle = rtmfp->joinGroup("G:0103", &closing);
    GroupHandle* keptHandle = rtmfp->joinGroup("G:0103", &kept);
    ASSERT_TRUE(closingHandle && keptHandle);
    const std::string late = "late";
    ASSERT_TRUE(rtmfp->callOnNetworkThread([&] {
        closingHandle->joinedGroup()->onPostingReceived(nullptr, reinterpret_cast<const uint8_t*>(late.data()), 4);
    }));
    rtmfp->requestClose();
    rtmfp->closeGroup(closingHandle);
    ASSERT_TRUE(a.PumpUntil([&] { return kept.Heard("NetGroup.Posting.Notify late"); }));
    EXPECT_EQ(closing.heard, std::vector<std::string>{});  // its join's success went with the rest
    rtmfp->closeGroup(keptHandle);
}

#include "core/rtmfp_interface/RtmfpConnection.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/rtmfp_interface/tests/RunningConnection.h"
#include "rtmfp/testing/UdpNet.h"
#include "testpeers/peerstatus.h"
#include "testpeers/turnserver.h"

namespace {

bool isLowerHex(const std::string& text) { return text.find_first_not_of("0123456789abcdef") == std::string::npos; }

}  // namespace

TEST(RtmfpConnectionTest, AServerlessConnectSucceedsAtOnceAndShowsItsPeerIdWhileConnected) {
    RtmfpConnection idle;
    EXPECT_EQ(idle.nearId(), "");  // never connected: no call is made
    idle.requestClose();           // returns at once
    EXPECT_EQ(idle.state(), RtmfpConnection::kCreated);

    auto running = std::make_unique<Running>("", 0, "RTMFP:");
    ASSERT_TRUE(running->ok);
    RtmfpConnection& connection = running->connection;
    EXPECT_TRUE(connection.serverless());
    EXPECT_TRUE(connection.serverConnected());
    EXPECT_TRUE(connection.flowPumpActive());
    EXPECT_EQ(connection.state(), RtmfpConnection::kConnected);
    {
        std::lock_guard<std::mutex> hold(running->events.lock);
        EXPECT_EQ(running->events.statuses, std::vector<std::string>{"NetConnection.Connect.Success status"});
        EXPECT_EQ(running->events.events, std::vector<int32_t>{RtmfpEvent::kSendPeerInfo});
    }
    const std::string near = connection.nearId();
    EXPECT_EQ(near.size(), 64u);
    EXPECT_TRUE(isLowerHex(near)) << near;
    EXPECT_EQ(connection.farId(), "");
    EXPECT_EQ(connection.nearNonce(), "");
    EXPECT_EQ(connection.copyNearNonce(nullptr, 0), 0u);

    // A second connect while connected changes nothing; work queued runs on the loop's thread.
    EXPECT_TRUE(connection.connect("", 0, "rtmfp:"));
    std::promise<std::thread::id> ranOn;
    connection.queueWork([&] { ranOn.set_value(std::this_thread::get_id()); });
    EXPECT_EQ(ranOn.get_future().get(), running->thread.get_id());

    connection.requestClose();
    EXPECT_EQ(connection.state(), RtmfpConnection::kClosed);
    EXPECT_EQ(connection.nearId(), "");
    running.reset();
}

TEST(RtmfpConnectionTest, APeerOnLoopbackOpensASessionThroughTheLoop) {
    Running running("", 0, "rtmfp:");
    ASSERT_TRUE(running.ok);
    const uint16_t port = running.connection.localPort(AF_INET);
    ASSERT_NE(port, 0);
    UdpNet net(1);
    ASSERT_TRUE(net.ok());
    EndpointDiscriminator epd;
    ASSERT_TRUE(epd.setPeerIdHex(running.connection.nearId().c_str()));
    RtmfpBuffer epdBytes;
    ASSERT_TRUE(epd.encode(&epdBytes));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const sockaddr* addresses[] = {reinterpret_cast<const sockaddr*>(&to)};
    FlowMetadata metadata(0, 1);
    SendFlow* flow = net.node(0).instance->openFlowByPeerId(addresses, 1, epdBytes.data(), epdBytes.length(), &metadata,
                                                            2, 1 << 16, nullptr);
    ASSERT_NE(flow, nullptr);
    ASSERT_TRUE(net.runUntil([&] { return flow->isWritable(); }, 60000));
    // The far end is the connection's own identity.
    EXPECT_EQ(flow->farCertificate() != nullptr, true);
    flow->close();
    flow->release();
}

TEST(RtmfpConnectionTest, AServerConnectOpensTheControlFlowAndClosesWithoutAnAnswer) {
    // A bound socket that never answers stands for a server that is not there.
    const int silent = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const uint16_t port = ntohs(address.sin_port);
    {
        Running running("127.0.0.1", port, "rtmfp://127.0.0.1:" + std::to_string(port) + "/app");
        ASSERT_TRUE(running.ok);
        EXPECT_FALSE(running.connection.serverless());
        EXPECT_FALSE(running.connection.serverConnected());
        EXPECT_EQ(running.connection.state(), RtmfpConnection::kConnected);
        // The handshake reaches the silent socket.
        pollfd ready{silent, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 60000), 1);
        uint8_t datagram[RtmfpConnection::kMaxDatagram];
        EXPECT_GT(recv(silent, datagram, sizeof(datagram), 0), 0);
        EXPECT_EQ(running.connection.farId(), "");  // the control flow was never writable
        std::lock_guard<std::mutex> hold(running.events.lock);
        EXPECT_TRUE(running.events.statuses.empty());
    }
    close(silent);

    // Without a host to resolve the connect fails, and the connection stays created.
    RtmfpConnection unresolved;
    EXPECT_FALSE(unresolved.connect("", 1935, "rtmfp://app"));
    EXPECT_EQ(unresolved.state(), RtmfpConnection::kCreated);
}

TEST(RtmfpConnectionTest, MessagesCrossTheControlFlowAndTheServerSetsTheKeepalives) {
    UdpNet server(1, true);
    ASSERT_TRUE(server.ok());
    UdpNet::Node& node = server.node(0);
    node.keepMessages = true;
    const std::vector<std::vector<uint8_t>>& heard = node.heard;
    const uint16_t port = node.port();
    ASSERT_NE(port, 0);
    Running running("127.0.0.1", port, "rtmfp://127.0.0.1:" + std::to_string(port) + "/app");
    ASSERT_TRUE(running.ok);
    RtmfpConnection& connection = running.connection;

    // A command on the connection reaches the server as one flow message on stream 0's flow.
    const uint8_t command[] = {2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't'};
    bool sent = false;
    connection.callOnNetworkThread([&] { sent = connection.sendMessage(20, 0, command, sizeof(command)); });
    EXPECT_TRUE(sent);
    ASSERT_TRUE(server.runUntil([&] { return !heard.empty(); }, 60000));
    EXPECT_EQ(heard[0], flowmessage::encode(20, 0, command, sizeof(command)));
    ASSERT_EQ(node.recvFlows.size(), 1u);
    uint64_t streamId = 99;
    ASSERT_NE(node.recvFlows[0]->metadata(), nullptr);
    EXPECT_TRUE(node.recvFlows[0]->metadata()->streamId(&streamId));
    EXPECT_EQ(streamId, 0u);

    // The server answers on a flow associated with the control flow: its keepalive periods (held
    // to 5000..300000 ms, and not handed on), then a command.
    SendFlow* answer = node.answerFlow(node.recvFlows[0], connection.nearId().c_str(), 0);
    ASSERT_NE(answer, nullptr);
    const uint8_t keepalive[] = {0, 0x29, 0, 0, 0x03, 0xE8, 0, 0x06, 0x1A, 0x80};  // 1000 ms, 400000 ms
    const uint8_t result[] = {2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't'};
    const SendDeadline::Limits full{-2, -2};
    // Between them a message shorter than its header, which is dropped.
    for (const auto& bytes : {flowmessage::encode(4, 0, keepalive, sizeof(keepalive)), std::vector<uint8_t>{20, 0, 0},
                              flowmessage::encode(20, 5, result, sizeof(result))}) {
        ASSERT_TRUE(answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &full));
    }
    const auto received = [&] {
        std::lock_guard<std::mutex> hold(running.events.lock);
        return !running.events.messages.empty();
    };
    ASSERT_TRUE(server.runUntil(received, 60000));
    {
        std::lock_guard<std::mutex> hold(running.events.lock);
        ASSERT_EQ(running.events.messages.size(), 1u);
        EXPECT_EQ(running.events.messages[0].first, 0u);
        EXPECT_EQ(running.events.messages[0].second.type, 20);
        EXPECT_EQ(running.events.messages[0].second.timestamp, 5u);
        EXPECT_EQ(running.events.messages[0].second.payload, std::vector<uint8_t>(result, result + sizeof(result)));
    }
    uint32_t sessionKeepalive = 0;
    uint32_t peerKeepalive = 0;
    connection.callOnNetworkThread([&] {
        sessionKeepalive = connection.serverKeepalive();
        peerKeepalive = connection.instance()->m_keepalivePeriod;
    });
    EXPECT_EQ(sessionKeepalive, 5000u);
    EXPECT_EQ(peerKeepalive, 300000u);
    answer->close();
    answer->release();

    // The server refuses the control flow: the connect fails, and nothing more is sent.
    node.recvFlows[0]->close();
    ASSERT_TRUE(server.runUntil(
        [&] {
            std::lock_guard<std::mutex> hold(running.events.lock);
            return !running.events.statuses.empty();
        },
        60000));
    {
        std::lock_guard<std::mutex> hold(running.events.lock);
        EXPECT_EQ(running.events.statuses, std::vector<std::string>{"NetConnection.Connect.Failed error"});
    }
    EXPECT_TRUE(connection.serverFlowFailed());
    connection.callOnNetworkThread([&] { sent = connection.sendMessage(20, 0, command, sizeof(command)); });
    EXPECT_FALSE(sent);
}

namespace {
// What one member's handle heard, from its connection's network thread.
struct GroupEvents : GroupEventSink {
    void onNeighborConnected(GroupHandle*, void*, const std::string& address, const std::string& peer) override {
        std::lock_guard<std::mutex> hold(lock);
        neighbors.push_back(peer);
        addresses.push_back(address);
        changed.notify_all();
    }
    void onPostingReceived(GroupHandle*, void*, const uint8_t* bytes, uint32_t length) override {
        std::lock_guard<std::mutex> hold(lock);
        posts.emplace_back(bytes, bytes + length);
        changed.notify_all();
    }
    // Waits for the condition (under the lock); the bound only turns a lost event into a failure.
    template <typename Condition>
    bool waitFor(const Condition& condition) {
        std::unique_lock<std::mutex> hold(lock);
        return changed.wait_for(hold, std::chrono::seconds(120), condition);
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> neighbors;
    std::vector<std::string> addresses;
    std::vector<std::vector<uint8_t>> posts;
};

GroupHandle* join(RtmfpConnection& connection, const std::string& groupspec, GroupEvents* events) {
    GroupHandle* handle = nullptr;
    connection.callOnNetworkThread([&] { handle = connection.groupRegistry()->joinGroup(groupspec, nullptr, events); });
    return handle;
}

void leave(RtmfpConnection& connection, GroupHandle* handle) {
    connection.callOnNetworkThread([&] {
        handle->close();
        handle->release();
    });
}
}  // namespace

TEST(RtmfpConnectionTest, TwoConnectionsMeetInAGroupAndAPostCrossesIt) {
    Running a("", 0, "rtmfp:");
    Running b("", 0, "rtmfp:");
    ASSERT_TRUE(a.ok && b.ok);
    const std::string groupspec = "G:0103";  // posting on, no password
    GroupEvents heardA, heardB;
    GroupHandle* handleA = join(a.connection, groupspec, &heardA);
    GroupHandle* handleB = join(b.connection, groupspec, &heardB);
    ASSERT_NE(handleA, nullptr);
    ASSERT_NE(handleB, nullptr);
    EXPECT_TRUE(handleA->mayPost());
    EXPECT_EQ(join(a.connection, "G:zz", &heardA), nullptr);
    size_t groups = 0;
    a.connection.callOnNetworkThread([&] { groups = a.connection.groupRegistry()->groupCount(); });
    EXPECT_EQ(groups, 1u);

    sockaddr_storage at{};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    in->sin_family = AF_INET;
    in->sin_port = htons(a.connection.localPort(AF_INET));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string nearA = a.connection.nearId();
    const std::string nearB = b.connection.nearId();
    bool added = false;
    b.connection.callOnNetworkThread([&] { added = handleB->addPeer(nearA, {at}); });
    EXPECT_TRUE(added);
    bool refused = true;
    b.connection.callOnNetworkThread([&] { refused = handleB->addPeer("not hex", {at}); });
    EXPECT_FALSE(refused);

    // Each side hears the other as its neighbour, by its peer ID.
    ASSERT_TRUE(heardA.waitFor([&] { return !heardA.neighbors.empty(); }));
    ASSERT_TRUE(heardB.waitFor([&] { return !heardB.neighbors.empty(); }));
    {
        std::lock_guard<std::mutex> holdA(heardA.lock);
        std::lock_guard<std::mutex> holdB(heardB.lock);
        EXPECT_EQ(heardA.neighbors[0], nearB);
        EXPECT_EQ(heardB.neighbors[0], nearA);
        EXPECT_EQ(heardA.addresses[0].size(), 64u);
    }

    const std::vector<uint8_t> message = {'h', 'e', 'l', 'l', 'o'};
    int32_t sent = 0;
    a.connection.callOnNetworkThread([&] { sent = handleA->post(message.data(), 5); });
    EXPECT_EQ(sent, 1);
    ASSERT_TRUE(heardB.waitFor([&] { return !heardB.posts.empty(); }));
    {
        std::lock_guard<std::mutex> hold(heardB.lock);
        EXPECT_EQ(heardB.posts, std::vector<std::vector<uint8_t>>{message});
    }

    // Without the posting right nothing is posted.
    GroupEvents quiet;
    GroupHandle* reader = join(a.connection, "G:", &quiet);
    ASSERT_NE(reader, nullptr);
    EXPECT_FALSE(reader->mayPost());
    a.connection.callOnNetworkThread([&] { sent = reader->post(message.data(), 5); });
    EXPECT_EQ(sent, 0);
    leave(a.connection, reader);
    leave(a.connection, handleA);
    leave(b.connection, handleB);
    a.connection.callOnNetworkThread([&] { groups = a.connection.groupRegistry()->groupCount(); });
    EXPECT_EQ(groups, 0u);
}

TEST(RtmfpConnectionTest, ARelayIsAllocatedOnTheConfiguredTurnServer) {
    quenth::testpeers::TurnServer server;
    QUENTH_START_PEER(server.Start());
    Running running("", 0, "rtmfp:", [&](RtmfpConnection& c) { c.setTurnProxy("127.0.0.1", server.Port()); });
    ASSERT_TRUE(running.ok);
    // The first Allocate may reach coturn before its listener is up, and the client asks again;
    // the connection wakes the wait when an allocation holds. The bound only ends a lost one.
    const bool relayed = running.connection.waitForRelayAllocated(std::chrono::seconds(120));
    ASSERT_TRUE(relayed) << server.CollectLogs();

    // A while after the allocation the owner is asked for the peer info again (the connect asked
    // once), and the relayed address is the last of the peer addresses.
    {
        std::unique_lock<std::mutex> hold(running.events.lock);
        ASSERT_TRUE(running.events.changed.wait_for(hold, std::chrono::seconds(120),
                                                    [&] { return running.events.events.size() >= 2; }));
        EXPECT_EQ(running.events.events, (std::vector<int32_t>{RtmfpEvent::kSendPeerInfo, RtmfpEvent::kSendPeerInfo}));
    }
    const std::vector<std::string> addresses = running.connection.peerAddresses();
    ASSERT_FALSE(addresses.empty());
    EXPECT_EQ(addresses.back().rfind("127.0.0.1:", 0), 0u) << addresses.back();

    // A network change allocates again on the same relay server and refreshes the peer info.
    running.connection.onNetworkChange();
    running.connection.onNetworkChange();
    {
        std::unique_lock<std::mutex> hold(running.events.lock);
        ASSERT_TRUE(running.events.changed.wait_for(hold, std::chrono::seconds(120),
                                                    [&] { return running.events.events.size() >= 3; }));
        EXPECT_EQ(running.events.events.back(), RtmfpEvent::kSendPeerInfo);
    }
    EXPECT_TRUE(running.connection.waitForRelayAllocated(std::chrono::seconds(120))) << server.CollectLogs();
    EXPECT_EQ(running.connection.peerAddresses().back().rfind("127.0.0.1:", 0), 0u);
}

namespace {
// The records queued for `target` of one type.
std::vector<RtmfpEvent> recordsFor(Events& events, void* target, int32_t type) {
    return events.read([&] {
        std::vector<RtmfpEvent> out;
        for (const RtmfpEvent& record : events.records) {
            if (record.target == target && record.type == type) out.push_back(record);
        }
        return out;
    });
}
}  // namespace

TEST(RtmfpConnectionTest, ScriptGroupsHearNeighboursAndPostsAsEventsForTheirObjects) {
    int ownerA = 0, secondA = 0, ownerB = 0;  // stand for script group objects
    RtmfpConnection idle;
    EXPECT_EQ(idle.joinGroup("G:0103", &ownerA), nullptr);  // not connected: nothing is tried

    Running a("", 0, "rtmfp:");
    Running b("", 0, "rtmfp:");
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(a.connection.joinGroup("G:zz", &ownerA), nullptr);
    const std::string groupspec = "G:01000103";  // routing and posting, no password
    GroupHandle* handleA = a.connection.joinGroup(groupspec, &ownerA);
    GroupHandle* secondHandleA = a.connection.joinGroup(groupspec, &secondA);
    GroupHandle* handleB = b.connection.joinGroup(groupspec, &ownerB);
    ASSERT_TRUE(handleA != nullptr && secondHandleA != nullptr && handleB != nullptr);
    using Status = std::pair<void*, std::string>;
    EXPECT_EQ(a.events.read([&] { return a.events.groupStatuses; }),
              (std::vector<Status>{{&ownerA, "NetGroup.Connect.Failed error"},
                                   {&ownerA, "NetGroup.Connect.Success status"},
                                   {&secondA, "NetGroup.Connect.Success status"}}));

    // Alone in the group: no route to a neighbour; a mode that is not one is an error.
    const uint8_t routed[] = {1, 2, 3};
    EXPECT_EQ(b.connection.groupSendToNeighbor(handleB, routed, 3, "allNeighbors"), "no route");
    EXPECT_EQ(b.connection.groupSendToNeighbor(handleB, routed, 3, nullptr), "error");
    EXPECT_EQ(b.connection.groupSendToNeighbor(handleB, routed, 3, "sideways"), "error");
    EXPECT_EQ(b.connection.groupNeighborCount(handleB), 0);

    sockaddr_storage at{};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    in->sin_family = AF_INET;
    in->sin_port = htons(a.connection.localPort(AF_INET));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(b.connection.groupAddNeighbor(handleB, a.connection.nearId(), {at}));
    const auto heardNeighbor = [](Events& events, void* target) {
        return events.waitFor([&] {
            for (const RtmfpEvent& record : events.records) {
                if (record.target == target && record.type == RtmfpEvent::kNeighbor) return true;
            }
            return false;
        });
    };
    ASSERT_TRUE(heardNeighbor(a.events, &ownerA));
    ASSERT_TRUE(heardNeighbor(a.events, &secondA));
    ASSERT_TRUE(heardNeighbor(b.events, &ownerB));
    const RtmfpEvent neighbor = recordsFor(b.events, &ownerB, RtmfpEvent::kNeighbor).at(0);
    EXPECT_EQ(neighbor.code, "NetGroup.Neighbor.Connect");
    EXPECT_EQ(neighbor.peerId, a.connection.nearId());
    EXPECT_EQ(neighbor.neighbor.size(), 64u);
    EXPECT_EQ(b.connection.groupConvertPeerIDToGroupAddress(handleB, a.connection.nearId()), neighbor.neighbor);
    EXPECT_EQ(b.connection.groupConvertPeerIDToGroupAddress(handleB, "not hex"), "");
    // A hint is only remembered; it is refused for a peer ID that is not one.
    EXPECT_TRUE(b.connection.groupAddMemberHint(handleB, std::string(64, 'a'), {at}));
    EXPECT_FALSE(b.connection.groupAddMemberHint(handleB, "a", {at}));
    EXPECT_GE(b.connection.groupNeighborCount(handleB), 1);
    EXPECT_GE(b.connection.groupEstimatedMemberCount(handleB), 1);
    EXPECT_EQ(b.connection.groupSendToNeighbor(handleB, routed, 3, "nextIncreasing"), "sent");
    const auto routedTo = [&](void* owner) {
        return a.events.waitFor([&] {
            for (const RtmfpEvent& record : a.events.records) {
                if (record.target == owner && record.type == RtmfpEvent::kSendToNotify) return true;
            }
            return false;
        });
    };
    ASSERT_TRUE(routedTo(&ownerA));
    const RtmfpEvent heardRouted = recordsFor(a.events, &ownerA, RtmfpEvent::kSendToNotify).at(0);
    EXPECT_EQ(heardRouted.code, "NetGroup.SendTo.Notify");
    EXPECT_EQ(heardRouted.from, recordsFor(a.events, &ownerA, RtmfpEvent::kNeighbor).at(0).neighbor);
    EXPECT_EQ(heardRouted.bytes, std::vector<uint8_t>(routed, routed + 3));

    // Toward the member nearest an address: A's own address reaches A; an address that is not
    // one is an error.
    const std::string low(64, '0'), high(64, 'f');
    EXPECT_EQ(b.connection.groupSendToNearest(handleB, routed, 3, neighbor.neighbor, low, high), "sent");
    ASSERT_TRUE(a.events.waitFor([&] {
        int routedCount = 0;
        for (const RtmfpEvent& record : a.events.records) {
            routedCount += record.target == &ownerA && record.type == RtmfpEvent::kSendToNotify;
        }
        return routedCount == 2;
    }));
    // Address texts are read a byte per two digits from the top: a short one is zero below, digits
    // past 32 bytes are dropped; an empty text, a character that is not a digit or a lone range
    // bound is an error. Where the nearest member is B itself there is no route.
    const struct {
        std::string address, from, to;
        bool read;
    } sends[] = {
        {"zz", low, high, false},
        {"", low, high, false},
        {neighbor.neighbor + "g", low, high, false},
        {neighbor.neighbor, low, "", false},
        {neighbor.neighbor, "", high, false},
        {neighbor.neighbor, low, high.substr(1) + "x", false},
        {low.substr(2), low, high, true},
        {"8", "", "", true},
        {neighbor.neighbor + "0123", "00", "FF", true},
    };
    for (const auto& send : sends) {
        const std::string result =
            b.connection.groupSendToNearest(handleB, routed, 3, send.address, send.from, send.to);
        EXPECT_EQ(result != "error", send.read)
            << result << " '" << send.address << "' '" << send.from << "' '" << send.to << "'";
    }
    // Without the routing right a group sends nothing to its neighbours.
    int postingOnlyB = 0;
    GroupHandle* postingOnly = b.connection.joinGroup("G:0103", &postingOnlyB);
    ASSERT_NE(postingOnly, nullptr);
    EXPECT_EQ(b.connection.groupSendToNeighbor(postingOnly, routed, 3, "nextIncreasing"), "error");
    EXPECT_EQ(b.connection.groupSendToNearest(postingOnly, routed, 3, neighbor.neighbor, low, high), "error");
    b.connection.closeGroup(postingOnly);

    // Receive mode: an unknown text changes nothing. Coverage ends are group addresses.
    EXPECT_EQ(a.connection.groupReceiveMode(handleA), "exact");
    a.connection.setGroupReceiveMode(handleA, "nearest");
    a.connection.setGroupReceiveMode(handleA, "sometimes");
    EXPECT_EQ(a.connection.groupReceiveMode(handleA), "nearest");
    EXPECT_EQ(idle.groupReceiveMode(handleA), "");
    EXPECT_EQ(a.connection.groupLocalCoverageFrom(handleA).size(), 64u);
    EXPECT_EQ(a.connection.groupLocalCoverageTo(handleA).size(), 64u);

    // One post reaches each of the two group objects on the other connection.
    const std::vector<uint8_t> message = {'h', 'i'};
    ASSERT_TRUE(b.connection.groupPost(handleB, message.data(), 2));
    ASSERT_TRUE(a.events.waitFor([&] {
        int posts = 0;
        for (const RtmfpEvent& record : a.events.records) posts += record.type == RtmfpEvent::kPostingNotify;
        return posts == 2;
    }));
    for (void* owner : {static_cast<void*>(&ownerA), static_cast<void*>(&secondA)}) {
        const std::vector<RtmfpEvent> posts = recordsFor(a.events, owner, RtmfpEvent::kPostingNotify);
        ASSERT_EQ(posts.size(), 1u);
        EXPECT_EQ(posts[0].code, "NetGroup.Posting.Notify");
        EXPECT_EQ(posts[0].bytes, message);
    }

    // A group object that joins once the group has a neighbour hears of it once.
    int lateA = 0, routingOnlyA = 0;
    GroupHandle* lateHandle = a.connection.joinGroup(groupspec, &lateA);
    ASSERT_NE(lateHandle, nullptr);
    ASSERT_TRUE(heardNeighbor(a.events, &lateA));
    const std::vector<RtmfpEvent> lateNeighbors = recordsFor(a.events, &lateA, RtmfpEvent::kNeighbor);
    ASSERT_EQ(lateNeighbors.size(), 1u);
    EXPECT_EQ(lateNeighbors[0].peerId, b.connection.nearId());

    // What a member keeps of a posting: nothing in a group without posting; in a posting group its
    // objects hear one over 16384 bytes, but it is not kept.
    GroupHandle* routingOnly = a.connection.joinGroup("G:0100", &routingOnlyA);
    ASSERT_NE(routingOnly, nullptr);
    const std::vector<uint8_t> large(JoinedGroup::kMaxPostingBytes + 1, 'x');
    bool keptLarge = true, keptSmall = false, keptUnposted = true;
    ASSERT_TRUE(a.connection.callOnNetworkThread([&] {
        JoinedGroup* posting = lateHandle->joinedGroup();
        keptLarge = posting->onPostingReceived(nullptr, large.data(), uint32_t(large.size()));
        keptSmall = posting->onPostingReceived(nullptr, message.data(), 2);
        keptUnposted = routingOnly->joinedGroup()->onPostingReceived(nullptr, message.data(), 2);
    }));
    EXPECT_FALSE(keptLarge);
    EXPECT_TRUE(keptSmall);
    EXPECT_FALSE(keptUnposted);
    EXPECT_EQ(recordsFor(a.events, &lateA, RtmfpEvent::kPostingNotify).size(), 2u);
    EXPECT_TRUE(recordsFor(a.events, &routingOnlyA, RtmfpEvent::kPostingNotify).empty());
    a.connection.closeGroup(routingOnly);
    a.connection.closeGroup(lateHandle);

    // A closed group object's queued events lose it; the other's stay.
    a.connection.closeGroup(secondHandleA);
    EXPECT_TRUE(recordsFor(a.events, &secondA, RtmfpEvent::kPostingNotify).empty());
    EXPECT_TRUE(recordsFor(a.events, &secondA, RtmfpEvent::kNeighbor).empty());
    // The post from B and the two postings handed to the group above.
    EXPECT_EQ(recordsFor(a.events, &ownerA, RtmfpEvent::kPostingNotify).size(), 3u);

    // B leaves: A hears the neighbour go, named by the peer ID it came with.
    b.connection.closeGroup(handleB);
    const auto departures = [&] {
        std::vector<RtmfpEvent> gone;
        for (const RtmfpEvent& record : recordsFor(a.events, &ownerA, RtmfpEvent::kNeighbor)) {
            if (record.code == "NetGroup.Neighbor.Disconnect") gone.push_back(record);
        }
        return gone;
    };
    ASSERT_TRUE(a.events.waitFor([&] {
        for (const RtmfpEvent& record : a.events.records) {
            if (record.target == &ownerA && record.code == "NetGroup.Neighbor.Disconnect") return true;
        }
        return false;
    }));
    const std::vector<RtmfpEvent> gone = departures();
    ASSERT_EQ(gone.size(), 1u);
    EXPECT_EQ(gone[0].peerId, b.connection.nearId());
    EXPECT_EQ(gone[0].neighbor, recordsFor(a.events, &ownerA, RtmfpEvent::kNeighbor).at(0).neighbor);
    a.connection.closeGroup(handleA);
}

// Streams' RTMP messages on flows of their own: toward the server on its session, toward a peer by
// its ID, and flows a peer opens taken as new streams or refused.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "core/rtmfp_interface/tests/RunningConnection.h"
#include "platform/PlayerTrace.h"
#include "rtmfp/testing/UdpNet.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kLimit = 60000;
const SendDeadline::Limits kFull{-2, -2};

size_t countOf(const std::vector<Bytes>& heard, const Bytes& bytes) {
    return static_cast<size_t>(std::count(heard.begin(), heard.end(), bytes));
}

uint64_t streamIdOf(const RecvFlow* flow) {
    uint64_t id = 0;
    return flow->metadata() != nullptr && flow->metadata()->streamId(&id) ? id : ~0ull;
}

std::string loopbackUrl(uint16_t port) { return "rtmfp://127.0.0.1:" + std::to_string(port) + "/app"; }

// A flow of `node` toward the connection by its peer ID, as a peer opens one for a stream.
SendFlow* openToConnection(UdpNet::Node& node, RtmfpConnection& connection, uint64_t streamId) {
    return node.openStreamFlowTo(connection.localPort(AF_INET), connection.nearId().c_str(), streamId);
}

// The server connected and its flow back on stream 0 known: what stream flows open on.
bool answerConnect(UdpNet& server, Running& running) {
    UdpNet::Node& node = server.node(0);
    const uint8_t command[] = {2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't'};
    running.connection.callOnNetworkThread([&] { running.connection.sendMessage(20, 0, command, sizeof(command)); });
    if (!server.runUntil([&] { return !node.recvFlows.empty(); }, kLimit)) return false;
    SendFlow* answer = node.answerFlow(node.recvFlows[0], running.connection.nearId().c_str(), 0);
    if (answer == nullptr) return false;
    const Bytes result = flowmessage::encode(20, 0, command, sizeof(command));
    answer->write(result.data(), static_cast<uint32_t>(result.size()), &kFull);
    const bool answered =
        server.runUntil([&] { return running.events.read([&] { return !running.events.messages.empty(); }); }, kLimit);
    answer->release();
    return answered;
}

}  // namespace

// A connection whose server (a node of the RTMFP library) answered its connect.
class ServerStreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ok());
        node.keepMessages = true;
        ASSERT_TRUE(running.ok);
        ASSERT_TRUE(answerConnect(server, running));
    }
    UdpNet server{1, true};
    UdpNet::Node& node = server.node(0);
    Running running{"127.0.0.1", node.port(), loopbackUrl(node.port())};
    RtmfpConnection& connection = running.connection;
};

TEST_F(ServerStreamTest, AServerStreamGetsAFlowPerClassSynchronisedWhenItsSideChanges) {

    TeleStreamFlows stream;
    stream.streamId = 3;
    stream.timeBase = 1.5;
    stream.reliability.audioReliable = false;
    const uint8_t play[] = {2, 0, 4, 'p', 'l', 'a', 'y'};
    const uint8_t speex[] = {0xB2, 1, 2, 3};
    const uint8_t mp3[] = {0x2F, 4, 5};
    struct Sent {
        int32_t priorities[flowmessage::kClasses] = {-1, -1, -1, -1};
        size_t flows = 0;
        SendFlow* newest = nullptr;
        bool all = true;
    } sent;
    // Command, audio, audio, command: the first audio opens the second flow (a synchronisation
    // of both), the last command changes side again.
    ASSERT_TRUE(connection.callOnNetworkThread([&] {
        sent.all &= connection.sendMessage(&stream, 20, 1500, play, sizeof(play));
        sent.all &= connection.sendMessage(&stream, 8, 2000, speex, sizeof(speex));
        sent.all &= connection.sendMessage(&stream, 8, 2100, mp3, sizeof(mp3));
        sent.all &= connection.sendMessage(&stream, 20, 2200, play, sizeof(play));
        for (int32_t c = 0; c < flowmessage::kClasses; ++c) {
            if (stream.streams[c].sendFlow != nullptr) sent.priorities[c] = stream.streams[c].sendFlow->priority();
        }
        sent.flows = connection.sendFlows().size();
        sent.newest = connection.sendFlows().front();
    }));
    EXPECT_TRUE(sent.all);
    EXPECT_EQ(sent.priorities[flowmessage::kAudio], 6);
    EXPECT_EQ(sent.priorities[flowmessage::kData], 5);
    EXPECT_EQ(sent.priorities[flowmessage::kVideo], -1);
    EXPECT_EQ(sent.flows, 3u);  // the control flow and the stream's two
    EXPECT_EQ(sent.newest, stream.streams[flowmessage::kAudio].sendFlow);

    const std::vector<Bytes> expected = {flowmessage::encode(20, 0, play, sizeof(play)),
                                         flowmessage::encode(8, 500, speex, sizeof(speex)),
                                         flowmessage::encode(8, 600, mp3, sizeof(mp3)),
                                         flowmessage::encode(20, 700, play, sizeof(play)),
                                         flowmessage::flowSync(0, 2),
                                         flowmessage::flowSync(0, 2),
                                         flowmessage::flowSync(1, 2),
                                         flowmessage::flowSync(1, 2)};
    ASSERT_TRUE(server.runUntil([&] { return node.heard.size() >= 1 + expected.size(); }, kLimit));
    for (const Bytes& bytes : expected) {
        EXPECT_EQ(countOf(node.heard, bytes), countOf(expected, bytes)) << bytes.size() << " bytes";
    }
    ASSERT_EQ(node.recvFlows.size(), 3u);
    EXPECT_EQ(streamIdOf(node.recvFlows[1]), 3u);
    EXPECT_EQ(streamIdOf(node.recvFlows[2]), 3u);

    // The server answers on a flow back to one of the stream's: its own stream ID becomes the
    // stream's, a synchronisation stays with the connection, an empty message arrives.
    SendFlow* answer = node.answerFlow(node.recvFlows[1], connection.nearId().c_str(), 9);
    ASSERT_NE(answer, nullptr);
    const uint8_t sync[] = {0, 0x22, 0, 0, 0, 0, 0, 0, 0, 1};
    for (const Bytes& bytes :
         {flowmessage::encode(4, 0, sync, sizeof(sync)), flowmessage::encode(18, 7, nullptr, 0), Bytes{18, 0, 0, 0}}) {
        ASSERT_TRUE(answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &kFull));
    }
    const auto heardOne = [&] { return running.events.read([&] { return !running.events.streamMessages.empty(); }); };
    ASSERT_TRUE(server.runUntil(heardOne, kLimit));
    running.events.read([&] {
        ASSERT_EQ(running.events.streamMessages.size(), 1u);
        EXPECT_EQ(running.events.streamMessages[0].first, &stream);
        EXPECT_EQ(running.events.streamIds[0], 3u);
        EXPECT_EQ(running.events.streamMessages[0].second.type, 18);
        EXPECT_EQ(running.events.streamMessages[0].second.timestamp, 7u);
        EXPECT_TRUE(running.events.streamMessages[0].second.payload.empty());
    });

    // A synchronisation on a flow back to the control flow holds the stream its stream ID names.
    SendFlow* control = node.answerFlow(node.recvFlows[0], connection.nearId().c_str(), 3);
    ASSERT_NE(control, nullptr);
    const Bytes held = flowmessage::encode(4, 0, sync, sizeof(sync));
    ASSERT_TRUE(control->write(held.data(), static_cast<uint32_t>(held.size()), &kFull));
    const auto barrierMade = [&] {
        bool made = false;
        connection.callOnNetworkThread([&] { made = stream.barrier != nullptr; });
        return made;
    };
    EXPECT_TRUE(server.runUntil(barrierMade, kLimit));
    control->close();
    control->release();

    // Closing the stream's flows leaves the control flow alone; the server sees both flows end.
    connection.closeStreamFlows(&stream);
    size_t left = 0;
    connection.callOnNetworkThread([&] { left = connection.sendFlows().size(); });
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(stream.recvFlows.empty());
    EXPECT_EQ(stream.streams[flowmessage::kData].sendFlow, nullptr);
    ASSERT_TRUE(server.runUntil([&] { return node.closedFlows >= 2; }, kLimit));
    answer->close();
    answer->release();
}

TEST(StreamFlowsTest, AFlowAPeerOpensWaitsAndBecomesAPeerStreamOrIsRefused) {
    Running running("", 0, "rtmfp:");
    ASSERT_TRUE(running.ok);
    RtmfpConnection& connection = running.connection;
    UdpNet net(1);
    ASSERT_TRUE(net.ok());
    UdpNet::Node& peer = net.node(0);
    peer.keepMessages = true;

    // The peer writes before the connection took its flow: the message waits with the flow.
    SendFlow* first = openToConnection(peer, connection, 7);
    ASSERT_NE(first, nullptr);
    const uint8_t play[] = {2, 0, 4, 'p', 'l', 'a', 'y'};
    const Bytes command = flowmessage::encode(20, 0, play, sizeof(play));
    first->write(command.data(), static_cast<uint32_t>(command.size()), &kFull);
    ASSERT_TRUE(
        net.runUntil([&] { return running.events.read([&] { return running.events.waitingFlows == 1; }); }, kLimit));
    std::vector<RtmfpConnection::WaitingPeerFlow> waiting = connection.claimWaitingPeerFlows();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].farStreamId, 7u);
    EXPECT_TRUE(connection.claimWaitingPeerFlows().empty());  // claimed once
    EXPECT_TRUE(running.events.read([&] { return running.events.streamMessages.empty(); }));

    TeleStreamFlows stream;
    ASSERT_TRUE(connection.acceptPeerFlow(&stream, waiting[0].entry));
    EXPECT_FALSE(connection.acceptPeerFlow(&stream, waiting[0].entry));  // not waiting any more
    EXPECT_EQ(connection.sessionCount(), 1);
    EXPECT_EQ(stream.streamId, 7u);
    EXPECT_TRUE(stream.peer.incoming);
    EXPECT_TRUE(stream.peer.farPeer);
    EXPECT_EQ(stream.peer.text(), peer.crypto->ownPeerIdHex());
    // Each nonce whole, as two lower-case hexadecimal digits a byte.
    for (const std::string* nonce : {&stream.nearNonce, &stream.farNonce}) {
        EXPECT_EQ(nonce->size(), 64u);
        EXPECT_EQ(nonce->find_first_not_of("0123456789abcdef"), std::string::npos) << *nonce;
    }
    EXPECT_NE(stream.nearNonce, stream.farNonce);
    ASSERT_TRUE(net.runUntil(
        [&] { return running.events.read([&] { return !running.events.streamMessages.empty(); }); }, kLimit));
    running.events.read([&] {
        EXPECT_EQ(running.events.streamMessages[0].first, &stream);
        EXPECT_EQ(running.events.streamMessages[0].second.payload, Bytes(play, play + sizeof(play)));
    });

    // What the stream sends goes back on the peer's session, on flows answering the peer's.
    const uint8_t vp6[] = {0x14, 9, 9};
    bool sent = false;
    connection.callOnNetworkThread([&] { sent = connection.sendMessage(&stream, 9, 40, vp6, sizeof(vp6)); });
    EXPECT_TRUE(sent);
    ASSERT_TRUE(net.runUntil([&] { return !peer.heard.empty(); }, kLimit));
    EXPECT_EQ(peer.heard[0], flowmessage::encode(9, 40, vp6, sizeof(vp6)));
    ASSERT_EQ(peer.recvFlows.size(), 1u);
    EXPECT_EQ(peer.recvFlows[0]->associatedSendFlow(), first);
    EXPECT_EQ(streamIdOf(peer.recvFlows[0]), 7u);

    // A second flow is refused: the peer sees it fail, and no stream is counted.
    SendFlow* second = openToConnection(peer, connection, 8);
    ASSERT_NE(second, nullptr);
    second->write(command.data(), static_cast<uint32_t>(command.size()), &kFull);
    ASSERT_TRUE(
        net.runUntil([&] { return running.events.read([&] { return running.events.waitingFlows == 2; }); }, kLimit));
    waiting = connection.claimWaitingPeerFlows();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].farStreamId, 8u);
    ASSERT_TRUE(connection.acceptPeerFlow(nullptr, waiting[0].entry));
    ASSERT_TRUE(net.runUntil([&] { return !second->isOpen(); }, kLimit));
    EXPECT_EQ(connection.sessionCount(), 1);

    // The peer ends its flow while the stream still sends: the stream lives on.
    first->close();
    ASSERT_TRUE(net.runUntil(
        [&] {
            bool gone = false;
            connection.callOnNetworkThread([&] { gone = stream.recvFlows.empty(); });
            return gone;
        },
        kLimit));
    EXPECT_EQ(connection.sessionCount(), 1);
    EXPECT_FALSE(stream.ended);
    connection.closeStreamFlows(&stream);
    first->release();
    second->release();
}

TEST_F(ServerStreamTest, APeerStreamOpensTowardItsPeerIdAtTheServersAddress) {
    // The server node is itself the peer the stream names: the flow reaches it by its peer ID.

    TeleStreamFlows stream;
    stream.streamId = 4;
    stream.peer.set(node.crypto->ownPeerIdHex());
    EXPECT_TRUE(stream.peer.farPeer);
    ASSERT_TRUE(connection.openStreamFlows(&stream));
    const uint8_t play[] = {2, 0, 4, 'p', 'l', 'a', 'y'};
    bool sent = false;
    connection.callOnNetworkThread([&] { sent = connection.sendMessage(&stream, 20, 0, play, sizeof(play)); });
    EXPECT_TRUE(sent);
    const Bytes expected = flowmessage::encode(20, 0, play, sizeof(play));
    ASSERT_TRUE(server.runUntil([&] { return countOf(node.heard, expected) == 1; }, kLimit));
    ASSERT_EQ(node.recvFlows.size(), 2u);
    EXPECT_EQ(streamIdOf(node.recvFlows[1]), 4u);
    EXPECT_EQ(node.recvFlows[1]->associatedSendFlow(), nullptr);  // opened by itself, as a peer's

    // A closed peer's stream sends nothing; a group's stream goes through its group, opening no
    // flow toward the server.
    TeleStreamFlows closed;
    closed.peer.set(node.crypto->ownPeerIdHex());
    closed.peer.closed = true;
    TeleStreamFlows group;
    group.peer.set("G:0101");
    EXPECT_TRUE(group.peer.isGroupspec());
    EXPECT_FALSE(group.peer.farPeer);
    bool closedSent = true;
    bool groupSent = false;
    connection.callOnNetworkThread([&] {
        closedSent = connection.sendMessage(&closed, 20, 0, play, sizeof(play));
        groupSent = connection.sendMessage(&group, 20, 0, play, sizeof(play));
    });
    EXPECT_FALSE(closedSent);
    EXPECT_TRUE(groupSent);
    EXPECT_EQ(node.recvFlows.size(), 2u);
    connection.closeStreamFlows(&group);
    connection.closeStreamFlows(&stream);
}

TEST_F(ServerStreamTest, AMessagePastAFlowsCapacityIsQueuedAndSaidSoOnce) {
    TeleStreamFlows stream;
    stream.streamId = 4;
    // MP3 audio goes fully reliably: every byte must arrive.
    const Bytes small = {0x2F, 1};
    ASSERT_TRUE(connection.callOnNetworkThread(
        [&] { connection.sendMessage(&stream, 8, 0, small.data(), static_cast<uint32_t>(small.size())); }));
    const Bytes first = flowmessage::encode(8, 0, small.data(), static_cast<uint32_t>(small.size()));
    ASSERT_TRUE(server.runUntil([&] { return countOf(node.heard, first) == 1; }, kLimit));

    // The first large message fills the flow past its capacity; the second is queued beyond it.
    Bytes large(flowmessage::kBoundedBuffer + 1000, 0x2F);
    std::mutex lock;
    std::vector<std::string> said;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::string(line).find("Send Flow") == std::string::npos) return;
        std::lock_guard<std::mutex> hold(lock);
        said.push_back(line);
    });
    ASSERT_TRUE(connection.callOnNetworkThread([&] {
        for (uint32_t t : {10u, 20u}) {
            large[1] = static_cast<uint8_t>(t);
            connection.sendMessage(&stream, 8, t, large.data(), static_cast<uint32_t>(large.size()));
        }
    }));
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(said,
              std::vector<std::string>{"Warning - Send Flow is not writable - message queued beyond its capacity\n"});
    ASSERT_TRUE(server.runUntil([&] { return node.heard.size() >= 4; }, kLimit));
    for (uint32_t t : {10u, 20u}) {
        large[1] = static_cast<uint8_t>(t);
        EXPECT_EQ(countOf(node.heard, flowmessage::encode(8, t, large.data(), static_cast<uint32_t>(large.size()))),
                  1u);
    }
    // The connection forgets the stream before it goes.
    connection.closeStreamFlows(&stream);
}

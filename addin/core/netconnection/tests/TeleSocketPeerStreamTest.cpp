// Two players' connections over RTMFP without a server: one publishes for direct connections,
// the other plays it by the publisher's peer ID, on flows of the streams' own. The two meet first
// in a group, which opens the session the stream's flows then take. Streams on a groupspec
// publish into that group and play from it.
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/netconnection/TeleSocket.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/StreamController.h"
#include "core/video/TCMessage.h"
#include "rtmfp/testing/UdpNet.h"

namespace {

using namespace std::chrono_literals;

// What one player heard: its streams' status codes and the data handlers they called.
class Player : public NetStreamHost {
public:
    uint32_t StreamClock() override {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    bool DeliverStatus(NetStream* stream, const char* code, const char*, const char*, const char*, bool,
                       bool* handlerFound) override {
        if (handlerFound) *handlerFound = true;
        std::lock_guard<std::mutex> hold(lock);
        statuses.emplace_back(stream, code);
        return false;
    }
    bool InvokeClientHandler(NetStream*, const std::string& name, const StreamValues& args, StreamValue*) override {
        std::lock_guard<std::mutex> hold(lock);
        handlers.push_back(name + (args.empty() || !args[0] ? std::string() : " " + args[0]->text));
        return true;
    }
    PlatformCriticalSection* AudioCallbackLock() override { return &audioLock; }
    bool Saw(NetStream* stream, const std::string& code) {
        std::lock_guard<std::mutex> hold(lock);
        return std::find(statuses.begin(), statuses.end(), std::make_pair(stream, code)) != statuses.end();
    }
    int Count(NetStream* stream, const std::string& code) {
        std::lock_guard<std::mutex> hold(lock);
        return int(std::count(statuses.begin(), statuses.end(), std::make_pair(stream, code)));
    }
    std::mutex lock;
    std::vector<std::pair<NetStream*, std::string>> statuses;
    std::vector<std::string> handlers;
    PlatformCriticalSection audioLock;
};

struct Neighbours : GroupEventSink {
    void onNeighborConnected(GroupHandle*, void*, const std::string&, const std::string&) override { met = true; }
    std::atomic<bool> met{false};
};

class Side {
public:
    Side() {
        connection.Connect("rtmfp:");
        connection.Rtmfp()->waitForConnect();
    }
    ~Side() {
        if (handle != nullptr) {
            connection.Rtmfp()->callOnNetworkThread([&] {
                handle->close();
                handle->release();
            });
        }
    }
    void Join(const std::string& groupspec) {
        connection.Rtmfp()->callOnNetworkThread(
            [&] { handle = connection.Rtmfp()->groupRegistry()->joinGroup(groupspec, nullptr, &neighbours); });
    }
    Player player;
    TeleSocket connection{&player};
    Neighbours neighbours;
    GroupHandle* handle = nullptr;
};

void Call(NetStream& stream, const char* name, const std::string& argument) {
    StreamCall call;
    call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined),
                   SolValue::String(argument)};
    stream.Call(&call);
}

// b's group meets a at a's loopback address; a's peer ID.
std::string Introduce(Side& a, Side& b) {
    sockaddr_storage at{};
    auto* in = reinterpret_cast<sockaddr_in*>(&at);
    in->sin_family = AF_INET;
    in->sin_port = htons(a.connection.Rtmfp()->localPort(AF_INET));
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string publisherId = a.connection.NearId();
    b.connection.Rtmfp()->callOnNetworkThread([&] { b.handle->addPeer(publisherId, {at}); });
    return publisherId;
}

// Both connections' events delivered, and the subscriber's queue played, until done or two minutes.
template <class Done>
bool PumpUntil(Side& a, Side& b, NetStream& subscriber, const Done& done) {
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        a.connection.WaitForMessages(5);
        a.connection.Pump();
        b.connection.Pump();
        subscriber.Update();
    }
    return true;
}

TCMessage* DataMessage(const std::string& text, uint32_t time, uint32_t streamId) {
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(SolValue::String("onText"));
    writer.PutValue(SolValue::String(text));
    return TCMessage::Create(TCMessage::kTypeData, time, streamId, bytes.data(), uint32_t(bytes.size()));
}

}  // namespace

TEST(TeleSocketPeerStreamTest, APlayerPlaysWhatAPeerPublishesForDirectConnections) {
    Side a, b;
    ASSERT_EQ(a.connection.Rtmfp()->state(), RtmfpConnection::kConnected);
    ASSERT_EQ(b.connection.Rtmfp()->state(), RtmfpConnection::kConnected);
    a.Join("G:0103");
    b.Join("G:0103");
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    const std::string publisherId = Introduce(a, b);

    NetStream publisher(&a.connection);
    publisher.directConnections = true;
    publisher.streamId = 1;
    a.connection.AddStream(&publisher);
    NetStream subscriber(&b.connection);
    subscriber.peerId = publisherId;
    subscriber.isDirectPeer = true;
    b.connection.AddStream(&subscriber);

    const auto pumpUntil = [&](const auto& done) { return PumpUntil(a, b, subscriber, done); };
    ASSERT_TRUE(pumpUntil([&] { return a.neighbours.met.load() && b.neighbours.met.load(); }));
    ASSERT_TRUE(
        pumpUntil([&] { return a.connection.StreamReady(&publisher) && b.connection.StreamReady(&subscriber); }));

    Call(publisher, "publish", "cam");
    ASSERT_TRUE(pumpUntil([&] { return a.player.Saw(&publisher, "NetStream.Publish.Start"); }));
    Call(subscriber, "play", "cam");
    ASSERT_TRUE(pumpUntil([&] { return b.player.Saw(&subscriber, "NetStream.Play.Start"); }))
        << b.player.statuses.size();
    EXPECT_TRUE(a.player.Saw(&publisher, "NetStream.Play.Start"));
    EXPECT_EQ(publisher.CountSubscribers(), 1);
    EXPECT_EQ(a.connection.Rtmfp()->sessionCount(), 1);

    // The statistics read the streams' flows: the player's command flow gives the round-trip
    // time, and a channel without a flow keeps the stored loss rate.
    EXPECT_GT(subscriber.GetSrtt(), 0);
    subscriber.SetLossRate(8, 0.25);
    EXPECT_EQ(subscriber.GetLossRate(8), 0.25);
    NetStream* peer = nullptr;
    for (NetStream* stream : a.connection.ConnectionStreams()) {
        if (stream != &publisher) peer = stream;
    }
    ASSERT_NE(peer, nullptr);
    // The peer stream was given no peer ID: its farID is the subscriber's, as its flow brought it.
    EXPECT_TRUE(peer->peerId.empty());
    EXPECT_EQ(peer->FarId(), b.connection.NearId());
    EXPECT_EQ(subscriber.FarId(), publisherId);
    // A stored rate no flow could report: once the audio has a flow, the flow's figure is read.
    constexpr double kStoredLoss = 5;
    peer->SetLossRate(8, kStoredLoss);
    EXPECT_EQ(peer->GetLossRate(8), kStoredLoss);
    const uint8_t speex[] = {0xB2, 0x01, 0x02, 0x03};
    publisher.Distribute(TCMessage::Create(TCMessage::kTypeAudio, 0, publisher.streamId, speex, sizeof(speex)), 0,
                         false);
    ASSERT_TRUE(pumpUntil([&] { return peer->GetLossRate(8) != kStoredLoss; }));
    EXPECT_GE(peer->GetLossRate(8), 0);
    EXPECT_LE(peer->GetLossRate(8), 1);
    EXPECT_GT(peer->GetSrtt(), 0);

    // Data the publisher sends reaches the player in order.
    for (int i = 0; i < 5; ++i) {
        publisher.Distribute(DataMessage(std::to_string(i), 0, publisher.streamId), NetStream::kCommandChannel, false);
    }
    const std::vector<std::string> expected = {"onText 0", "onText 1", "onText 2", "onText 3", "onText 4"};
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> hold(b.player.lock);
        return b.player.handlers.size() >= expected.size();
    }));
    {
        std::lock_guard<std::mutex> hold(b.player.lock);
        EXPECT_EQ(b.player.handlers, expected);
    }
    // The player stops: its flows close, the publisher's side drops the peer stream it made.
    subscriber.StopFeeder();
    b.connection.RemoveStream(&subscriber);
    ASSERT_TRUE(pumpUntil([&] { return a.connection.ConnectionStreams().size() == 1; }));
    EXPECT_EQ(a.connection.Rtmfp()->sessionCount(), 0);
    EXPECT_EQ(publisher.CountSubscribers(), 0);
    a.connection.RemoveStream(&publisher);
}

TEST(TeleSocketPeerStreamTest, FlowsOfPeersBecomeStreamsUpToTheLimitAndTheRestAreRefused) {
    Side side;
    ASSERT_EQ(side.connection.Rtmfp()->state(), RtmfpConnection::kConnected);
    UdpNet net(1);
    ASSERT_TRUE(net.ok());
    const int32_t flows = TeleSocket::kMaxPeerConnections + 1;
    std::vector<SendFlow*> opened;
    std::vector<uint8_t> payload;
    SolAmf0Writer writer(&payload);
    for (const auto& value : {SolValue::String("closeStream"), SolValue::Number(0), SolValue::Of(SolValue::kNull)}) {
        writer.PutValue(value);
    }
    const std::vector<uint8_t> command = flowmessage::encode(20, 0, payload.data(), uint32_t(payload.size()));
    const SendDeadline::Limits full{-2, -2};
    for (int32_t i = 0; i < flows; ++i) {
        opened.push_back(net.node(0).openStreamFlowTo(side.connection.Rtmfp()->localPort(AF_INET),
                                                      side.connection.NearId().c_str(), uint64_t(i + 1)));
        ASSERT_NE(opened.back(), nullptr);
        opened.back()->write(command.data(), uint32_t(command.size()), &full);
    }
    const auto refused = [&] {
        return std::count_if(opened.begin(), opened.end(), [](SendFlow* flow) { return !flow->isOpen(); });
    };
    ASSERT_TRUE(net.runUntil(
        [&] {
            side.connection.Pump();
            return side.connection.ConnectionStreams().size() == size_t(TeleSocket::kMaxPeerConnections) &&
                   refused() == 1;
        },
        120000));
    EXPECT_EQ(side.connection.Rtmfp()->sessionCount(), TeleSocket::kMaxPeerConnections);
    EXPECT_EQ(side.connection.UnconnectedPeerStreams()->Count(), uint32_t(TeleSocket::kMaxPeerConnections));
    for (SendFlow* flow : opened) {
        flow->close();
        flow->release();
    }
}

// Both players' streams name a multicast group: the publisher's messages reach the player through
// the group's multicast stream of the published name.
TEST(TeleSocketPeerStreamTest, AStreamOnAGroupspecPlaysWhatAnotherPublishesIntoTheGroup) {
    const std::string groupspec = "G:0101020e6100";  // multicast on, the name "a", no password
    Side a, b;
    a.Join(groupspec);
    b.Join(groupspec);
    ASSERT_NE(a.handle, nullptr);
    ASSERT_NE(b.handle, nullptr);
    const std::string publisherId = Introduce(a, b);

    NetStream publisher(&a.connection);
    publisher.peerId = groupspec;
    publisher.streamId = 1;
    a.connection.AddStream(&publisher);
    NetStream subscriber(&b.connection);
    subscriber.peerId = groupspec;
    subscriber.streamId = 1;
    b.connection.AddStream(&subscriber);
    const auto pumpUntil = [&](const auto& done) { return PumpUntil(a, b, subscriber, done); };
    ASSERT_TRUE(pumpUntil([&] { return a.neighbours.met.load() && b.neighbours.met.load(); }));
    ASSERT_TRUE(
        pumpUntil([&] { return a.connection.StreamReady(&publisher) && b.connection.StreamReady(&subscriber); }));

    Call(subscriber, "play", "cam");
    ASSERT_TRUE(pumpUntil([&] { return b.player.Saw(&subscriber, "NetStream.Play.Start"); }));
    EXPECT_TRUE(b.player.Saw(&subscriber, "NetStream.Play.Reset"));
    Call(publisher, "publish", "cam");
    ASSERT_TRUE(pumpUntil([&] { return a.player.Saw(&publisher, "NetStream.Publish.Start"); }));

    // Data sent after the player joined the stream reach it in order.
    int sent = 0;
    ASSERT_TRUE(pumpUntil([&] {
        // One message a round: the round waits for the connection's next event.
        publisher.Distribute(DataMessage(std::to_string(sent++), 0, publisher.streamId), NetStream::kCommandChannel,
                             false);
        std::lock_guard<std::mutex> hold(b.player.lock);
        return b.player.handlers.size() >= 10;
    }));
    {
        std::lock_guard<std::mutex> hold(b.player.lock);
        const int first = std::stoi(b.player.handlers.front().substr(7));
        for (size_t i = 0; i < b.player.handlers.size(); ++i) {
            EXPECT_EQ(b.player.handlers[i], "onText " + std::to_string(first + static_cast<int>(i)));
        }
    }
    // The player heard once that it plays a new publisher's stream.
    EXPECT_EQ(b.player.Count(&subscriber, "NetStream.MulticastStream.Reset"), 1);
    // The statistics show what went out and came in; the settings in the script's units.
    double values[19] = {};
    ASSERT_TRUE(a.connection.GroupMulticastInfo(&publisher, values));
    EXPECT_GT(values[4] + values[6], 0.0);  // bytes pushed to and requested by peers
    ASSERT_TRUE(b.connection.GroupMulticastInfo(&subscriber, values));
    EXPECT_GT(values[8] + values[10], 0.0);  // bytes pushed and requested from peers
    EXPECT_EQ(b.connection.GroupMulticastSetting(&subscriber, 1), 8.0);
    b.connection.SetGroupMulticastSetting(&subscriber, 1, 3.0005);
    EXPECT_EQ(b.connection.GroupMulticastSetting(&subscriber, 1), 3.0);
    Call(publisher, "publish", "");
    EXPECT_TRUE(a.player.Saw(&publisher, "NetStream.Publish.BadName"));
    subscriber.StopFeeder();
    b.connection.RemoveStream(&subscriber);
    a.connection.RemoveStream(&publisher);
}

// Two players' connections meet through a rendezvous server: both connect to it, one publishes
// for direct connections and the other plays it by the publisher's peer ID alone; the server
// introduces them and the stream runs between the two, directly or through a TURN relay the
// publisher keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "core/netconnection/TeleSocket.h"
#include "core/rtmfp_interface/testing/RendezvousServer.h"
#include "core/sharedobject/SolValue.h"
#include "core/video/NetStream.h"
#include "core/video/TCMessage.h"
#include "rtmfp/testing/FakeTurnRelay.h"

namespace {

using namespace std::chrono_literals;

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
    std::mutex lock;
    std::vector<std::pair<NetStream*, std::string>> statuses;
    std::vector<std::string> handlers;
    PlatformCriticalSection audioLock;
};

struct Side {
    Player player;
    TeleSocket connection{&player};
};

void Call(NetStream& stream, const char* name, const std::string& argument) {
    StreamCall call;
    call.values = {SolValue::Of(SolValue::kNull), SolValue::String(name), SolValue::Of(SolValue::kUndefined),
                   SolValue::String(argument)};
    stream.Call(&call);
}

TCMessage* DataMessage(const std::string& text, uint32_t streamId) {
    std::vector<uint8_t> bytes;
    SolAmf0Writer writer(&bytes);
    writer.PutValue(SolValue::String("onText"));
    writer.PutValue(SolValue::String(text));
    return TCMessage::Create(TCMessage::kTypeData, 0, streamId, bytes.data(), uint32_t(bytes.size()));
}

struct Case {
    const char* name;
    bool relayed;
};

class TeleSocketRendezvousTest : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(TeleSocketRendezvousTest, APlayerReachesAPublisherByItsPeerIdThroughTheServer) {
    const bool relayed = GetParam().relayed;
    FakeTurnRelay relay;
    ASSERT_TRUE(relay.ok());
    RendezvousServer::Options options;
    if (relayed) {
        // The player learns only the relayed address, and the publisher does not start toward
        // it: every datagram between them crosses the relay.
        options.listAddress = [&relay](const RtmfpSocketAddress& address) {
            return address.equals(&relay.relayAddress());
        };
        options.forwardIHello = false;
    }
    RendezvousServer server(options);
    ASSERT_TRUE(server.ok());
    Side a, b;
    if (relayed) a.connection.SetRtmfpTurnProxy("127.0.0.1", relay.serverAddress().port());
    NetStream publisher(&a.connection);
    NetStream subscriber(&b.connection);
    const auto pumpUntil = [&](const auto& done) {
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            relay.serve();
            a.connection.WaitForMessages(2);
            a.connection.Pump();
            b.connection.Pump();
            subscriber.Update();
        }
        return true;
    };

    ASSERT_TRUE(a.connection.Connect(server.url()));
    ASSERT_TRUE(b.connection.Connect(server.url()));
    ASSERT_TRUE(pumpUntil([&] { return a.connection.IsConnected() && b.connection.IsConnected(); }));
    // Each connection reports its addresses from its pump, so the pumping goes on while waiting.
    ASSERT_TRUE(pumpUntil([&] { return server.reportingClients() >= 2; }));
    const std::string publisherId = a.connection.NearId();
    const std::vector<std::string> ids = server.clientPeerIds();
    EXPECT_NE(std::find(ids.begin(), ids.end(), publisherId), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), b.connection.NearId()), ids.end());
    if (relayed) {
        // Its relayed address reaches the server once the relay is allocated.
        ASSERT_TRUE(pumpUntil([&] {
            const auto reported = server.reportedAddresses(publisherId);
            return std::find(reported.begin(), reported.end(), relay.relayText()) != reported.end();
        }));
    }

    publisher.directConnections = true;
    publisher.streamId = 1;
    a.connection.AddStream(&publisher);
    subscriber.peerId = publisherId;
    subscriber.isDirectPeer = true;
    b.connection.AddStream(&subscriber);
    ASSERT_TRUE(
        pumpUntil([&] { return a.connection.StreamReady(&publisher) && b.connection.StreamReady(&subscriber); }));
    Call(publisher, "publish", "cam");
    ASSERT_TRUE(pumpUntil([&] { return a.player.Saw(&publisher, "NetStream.Publish.Start"); }));
    Call(subscriber, "play", "cam");
    ASSERT_TRUE(pumpUntil([&] { return b.player.Saw(&subscriber, "NetStream.Play.Start"); }));
    EXPECT_EQ(publisher.CountSubscribers(), 1);
    EXPECT_EQ(server.introductions(),
              (std::vector<std::pair<std::string, std::string>>{{b.connection.NearId(), publisherId}}));

    const int relayedBefore = relay.relayedIn + relay.relayedOut;
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        publisher.Distribute(DataMessage(std::to_string(i), publisher.streamId), NetStream::kCommandChannel, false);
        expected.push_back("onText " + std::to_string(i));
    }
    ASSERT_TRUE(pumpUntil([&] {
        std::lock_guard<std::mutex> hold(b.player.lock);
        return b.player.handlers.size() >= expected.size();
    }));
    {
        std::lock_guard<std::mutex> hold(b.player.lock);
        EXPECT_EQ(b.player.handlers, expected);
    }
    if (relayed) {
        EXPECT_GT(relay.relayedIn + relay.relayedOut, relayedBefore);
    } else {
        EXPECT_EQ(relay.relayedIn + relay.relayedOut, 0);
    }
    subscriber.StopFeeder();
    b.connection.RemoveStream(&subscriber);
    a.connection.RemoveStream(&publisher);
    a.connection.Close();
    b.connection.Close();
}

INSTANTIATE_TEST_SUITE_P(Roads, TeleSocketRendezvousTest,
                         ::testing::Values(Case{"Direct", false}, Case{"Relayed", true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

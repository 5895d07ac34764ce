// The server hears a stream's buffer time as the Set Buffer Length user control event: the time
// set before the server gave the stream its id goes out with the id, later changes as they are
// made, a time set again not at all. The server is the Python call peer on a free loopback port.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "core/netconnection/TeleSocket.h"
#include "core/netconnection/testing/RtmpCallPeer.h"
#include "core/video/NetStream.h"
#include "testpeers/peerstatus.h"

using namespace std::chrono_literals;

namespace {

using Lines = std::vector<std::string>;

class Player : public NetStreamHost {
public:
    uint32_t StreamClock() override {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

class Connection : public TeleSocket {
public:
    using TeleSocket::TeleSocket;
    void OnConnectionStatus(const std::string& code, const std::string&, const std::string&) override {
        connected = connected || code == "NetConnection.Connect.Success";
    }
    bool connected = false;
};

class StreamBufferLength : public ::testing::Test {
protected:
    void SetUp() override {
        QUENTH_START_PEER(peer.Start());
        ASSERT_TRUE(connection.Connect(peer.Url()));
        ASSERT_TRUE(PumpUntil([&] { return connection.connected; }));
        // What the script connection marks on each stream it makes.
        stream.hasConnection = true;
    }
    void TearDown() override { connection.RemoveStream(&stream); }
    template <typename Done>
    bool PumpUntil(Done done, std::chrono::seconds bound = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            connection.WaitForMessages(20);
            connection.Pump();
        }
        return true;
    }
    // The server answers in order, so a call made after the controls has them logged first.
    Lines ControlsUpTo(const std::string& marker) {
        connection.Call(marker, {}, 1);
        EXPECT_TRUE(PumpUntil([&] {
            const Lines calls = peer.Calls();
            return std::find_if(calls.begin(), calls.end(), [&](const std::string& line) {
                       return line.rfind(marker + " ", 0) == 0;
                   }) != calls.end();
        })) << ::testing::PrintToString(peer.Calls());
        return peer.UserControls();
    }

    RtmpCallPeer peer;
    Player player;
    Connection connection{&player};
    NetStream stream{&connection};
};

TEST_F(StreamBufferLength, TheServerHearsTheBufferTimeOnceTheStreamHasItsIdAndEachChange) {
    stream.SetBufferTime(2000);
    connection.AddStream(&stream);
    ASSERT_TRUE(PumpUntil([&] { return connection.StreamReady(&stream); }));
    EXPECT_EQ(stream.streamId, 1u);
    EXPECT_EQ(ControlsUpTo("first"), (Lines{"setBufferLength 1 2000"}));

    stream.SetBufferTime(2000);
    stream.SetBufferTime(500);
    stream.SetBufferTime(0);
    EXPECT_EQ(ControlsUpTo("second"),
              (Lines{"setBufferLength 1 2000", "setBufferLength 1 500", "setBufferLength 1 0"}));
}

TEST_F(StreamBufferLength, AStreamWithoutABufferTimeSendsNoneWhenItGetsItsId) {
    connection.AddStream(&stream);
    ASSERT_TRUE(PumpUntil([&] { return connection.StreamReady(&stream); }));
    EXPECT_EQ(ControlsUpTo("only"), Lines{});
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "core/LoopbackTextChannel.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/peerstatus.h"

namespace {

using namespace std::chrono_literals;
using quenth::testpeers::LoopbackSocket;
using quenth::testpeers::LoopbackTcpServer;

// Answers each request by what it asks for.
class ScriptedPeer : public LoopbackTcpServer {
public:
    ~ScriptedPeer() override { Stop(); }

protected:
    void Serve(LoopbackSocket& connection) override {
        while (!Stopping()) {
            std::string request = connection.ReceiveUntil(std::string(1, '\0'), 10s);
            if (request.empty() || request.back() != '\0') return;
            request.pop_back();
            if (request == "pieces") {
                for (const char* piece : {"he", "ll", "o"}) connection.SendAll(piece, 5s);
                connection.SendAll(std::string(1, '\0'), 5s);
            } else if (request == "two") {
                connection.SendAll(std::string("first\0second\0", 13), 5s);
            } else if (request == "silent") {
                while (!Stopping() && connection.Read(request, 50ms) != LoopbackSocket::ReadStatus::kClosed) {
                }
                return;
            } else if (request == "half") {
                connection.SendAll("half a li", 5s);
                return;  // closes the connection
            } else if (request == "big") {
                connection.SendAll(std::string(10 * 1000 * 1000, 'x') + '\0', 30s);
            } else {
                connection.SendAll("echo:" + request + '\0', 5s);
            }
        }
    }
};

class LoopbackTextChannelTest : public ::testing::Test {
protected:
    void SetUp() override { QUENTH_START_PEER(peer.Start()); }
    ScriptedPeer peer;
};

TEST_F(LoopbackTextChannelTest, RepliesAreAssembledUpToTheirNul) {
    LoopbackTextChannel channel;
    ASSERT_TRUE(channel.Open(peer.Port()));
    ZorvelString reply;
    EXPECT_TRUE(channel.Exchange("pieces", &reply));
    EXPECT_STREQ(reply.c_str(), "hello");
    EXPECT_TRUE(channel.Exchange("ping", &reply));
    EXPECT_STREQ(reply.c_str(), "echo:ping");
    // Two replies that arrive together are handed out one per exchange.
    EXPECT_TRUE(channel.Exchange("two", &reply));
    EXPECT_STREQ(reply.c_str(), "first");
    EXPECT_TRUE(channel.Exchange("x", &reply));
    EXPECT_STREQ(reply.c_str(), "second");
    EXPECT_FALSE(channel.Exchange(nullptr, &reply));
}

TEST_F(LoopbackTextChannelTest, FailuresKeepWhatArrived) {
    ZorvelString reply;
    {
        LoopbackTextChannel channel;
        ASSERT_TRUE(channel.Open(peer.Port()));
        EXPECT_FALSE(channel.Exchange("half", &reply));
        EXPECT_STREQ(reply.c_str(), "half a li");
        // The peer is gone: the next exchange fails instead of raising SIGPIPE.
        EXPECT_FALSE(channel.Exchange("more", &reply));
    }
    {
        LoopbackTextChannel channel(200);
        ASSERT_TRUE(channel.Open(peer.Port()));
        EXPECT_FALSE(channel.Exchange("silent", &reply));
        EXPECT_STREQ(reply.c_str(), "");
    }
    {
        LoopbackTextChannel channel;
        ASSERT_TRUE(channel.Open(peer.Port()));
        EXPECT_FALSE(channel.Exchange("big", &reply));
        EXPECT_EQ(static_cast<size_t>(reply.length()), LoopbackTextChannel::kMaxReplyBytes);
    }
}

TEST_F(LoopbackTextChannelTest, PortsOutsideTheUserRangeAreRefused) {
    LoopbackTextChannel channel;
    EXPECT_FALSE(channel.Open(1023));
    EXPECT_FALSE(channel.Open(65536));
    EXPECT_FALSE(channel.Open(-1));
    EXPECT_EQ(peer.Accepted(), 0u);
    ZorvelString reply;
    EXPECT_FALSE(channel.Exchange("closed", &reply));
    const uint16_t port = peer.Port();
    peer.Stop();
    EXPECT_FALSE(channel.Open(port));
}

}  // namespace

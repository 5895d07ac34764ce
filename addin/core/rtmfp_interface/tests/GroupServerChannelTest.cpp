#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/groupcore/GroupRegistry.h"
#include "core/groupcore/GroupServerFlows.h"
#include "core/groupcore/GroupspecJoin.h"
#include "core/rtmfp_interface/FlowMessage.h"
#include "core/rtmfp_interface/RtmfpConnection.h"
#include "core/rtmfp_interface/tests/RunningConnection.h"
#include "rtmfp/FlowMetadata.h"
#include "rtmfp/testing/UdpNet.h"

// A connection reaching a server of the RTMFP library on loopback: once the server answered its
// control flow, a group joined with the server channel opens it on that session, and what the
// server says there reaches the group.
TEST(GroupServerChannel, AGroupOfAServerConnectionNamesItselfToTheServerAndHearsItsHints) {
    UdpNet server(2, true);
    ASSERT_TRUE(server.ok());
    UdpNet::Node& node = server.node(0);
    node.keepMessages = true;
    const uint16_t port = node.port();
    Running running("127.0.0.1", port, "rtmfp://127.0.0.1:" + std::to_string(port) + "/app");
    ASSERT_TRUE(running.ok);
    RtmfpConnection& connection = running.connection;

    const uint8_t command[] = {2, 0, 7, 'c', 'o', 'n', 'n', 'e', 'c', 't'};
    connection.callOnNetworkThread([&] { connection.sendMessage(20, 0, command, sizeof(command)); });
    ASSERT_TRUE(server.runUntil([&] { return !node.recvFlows.empty(); }, 60000));
    SendFlow* answer = node.answerFlow(node.recvFlows[0], connection.nearId().c_str(), 0);
    ASSERT_NE(answer, nullptr);
    const uint8_t result[] = {2, 0, 7, '_', 'r', 'e', 's', 'u', 'l', 't'};
    const std::vector<uint8_t> reply = flowmessage::encode(20, 0, result, sizeof(result));
    ASSERT_TRUE(answer->write(reply.data(), static_cast<uint32_t>(reply.size()), nullptr));
    ASSERT_TRUE(
        server.runUntil([&] { return running.events.read([&] { return !running.events.messages.empty(); }); }, 60000));

    GroupEventSink sink;
    const std::string groupspec = "G:0101010c020e6100";
    GroupHandle* handle = nullptr;
    connection.callOnNetworkThread([&] { handle = connection.groupRegistry()->joinGroup(groupspec, nullptr, &sink); });
    ASSERT_NE(handle, nullptr);
    RecvFlow* channel = nullptr;
    ASSERT_TRUE(server.runUntil(
        [&] {
            for (RecvFlow* flow : node.recvFlows) {
                if (flow->metadata() != nullptr && flow->metadata()->kind() == groupserver::kChannelKind) {
                    channel = flow;
                }
            }
            return channel != nullptr && node.heard.size() >= 2;
        },
        60000));
    const auto options = parseGroupspecForJoin(groupspec);
    ASSERT_TRUE(options);
    EXPECT_EQ(node.heard.back(), groupserver::channelGreeting(options->groupId.data()));

    // The server names a member: the group remembers it at the server's address.
    auto* metadata = new FlowMetadata();
    metadata->setKind(groupserver::kChannelKind);
    SendFlow* hints = node.instance->openFlowOnSessionOf(channel, metadata, 3, 1 << 16, channel);
    metadata->release();
    ASSERT_NE(hints, nullptr);
    const std::vector<uint8_t> member = server.node(1).epd();
    std::vector<uint8_t> hint{0x1b};
    hint.insert(hint.end(), member.end() - 32, member.end());
    ASSERT_TRUE(hints->write(hint.data(), static_cast<uint32_t>(hint.size()), nullptr));
    bool known = false;
    ASSERT_TRUE(server.runUntil(
        [&] {
            connection.callOnNetworkThread(
                [&] { known = handle->joinedGroup()->group()->peerRecord(member, false) != nullptr; });
            return known;
        },
        60000));

    connection.callOnNetworkThread([&] {
        handle->close();
        handle->release();
    });
    hints->release();
    answer->release();
}

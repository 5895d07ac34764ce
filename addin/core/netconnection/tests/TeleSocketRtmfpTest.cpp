// A connection over RTMFP to a server of the RTMFP library on loopback: the connect command it
// sends, and the status the server's answer brings.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/netconnection/TeleSocket.h"
#include "core/rtmfp_interface/FlowMessage.h"
#include "core/sharedobject/SolValue.h"
#include "rtmfp/testing/UdpNet.h"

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

class Connection : public TeleSocket {
public:
    using TeleSocket::TeleSocket;
    void OnConnectionStatus(const std::string& code, const std::string& level, const std::string&) override {
        statuses.push_back(code + " " + level);
    }
    void OnCallAnswer(uint64_t token, bool result, const StreamValues& values) override {
        std::string text = std::to_string(token) + (result ? " result" : " error");
        for (const auto& value : values) text += " " + (value->marker == SolValue::kString ? value->text : "?");
        answers.push_back(text);
    }
    std::vector<std::string> statuses;
    std::vector<std::string> answers;
};

std::string Text(const SolValue& object, const std::string& key) {
    for (const auto& [name, value] : object.members) {
        if (name == key && value->marker == SolValue::kString) return value->text;
    }
    return "(none)";
}

// The server's answer to the connect command: "_result" or "_error" with an info object.
std::vector<uint8_t> Answer(const char* name, const char* code, const char* level, double transaction = 1) {
    auto info = SolValue::Object();
    info->members.emplace_back("level", SolValue::String(level));
    info->members.emplace_back("code", SolValue::String(code));
    info->members.emplace_back("objectEncoding", SolValue::Number(3));
    std::vector<uint8_t> payload;
    SolAmf0Writer writer(&payload);
    writer.PutValue(SolValue::String(name));
    writer.PutValue(SolValue::Number(transaction));
    writer.PutValue(SolValue::Of(SolValue::kNull));
    writer.PutValue(info);
    return flowmessage::encode(20, 0, payload.data(), static_cast<uint32_t>(payload.size()));
}

struct Case {
    const char* name;
    const char* code;
    const char* level;
    const char* status;
    bool connected;
    const char* refused;  // the status when the server then refuses the control flow
};

class TeleSocketRtmfpTest : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(TeleSocketRtmfpTest, TheConnectCommandCrossesAndTheServersAnswerGivesTheStatus) {
    const Case& c = GetParam();
    UdpNet server(1, true);
    ASSERT_TRUE(server.ok());
    UdpNet::Node& node = server.node(0);
    node.keepMessages = true;
    const std::vector<std::vector<uint8_t>>& heard = node.heard;
    ASSERT_NE(node.port(), 0);
    const std::string url = "rtmfp://127.0.0.1:" + std::to_string(node.port()) + "/room/";

    Player player;
    Connection connection(&player);
    connection.SetObjectEncoding(3);
    ASSERT_TRUE(connection.Connect(url));
    ASSERT_TRUE(server.runUntil([&] { return !heard.empty(); }, 60000));
    const auto message = flowmessage::decode(heard[0].data(), static_cast<uint32_t>(heard[0].size()));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->type, 20);
    SolAmf0Reader reader(message->payload.data(), message->payload.size(), 0);
    std::shared_ptr<SolValue> name, transaction, object;
    ASSERT_TRUE(reader.ReadValue(&name) && reader.ReadValue(&transaction) && reader.ReadValue(&object));
    EXPECT_EQ(name->text, "connect");
    EXPECT_EQ(transaction->number, 1);
    EXPECT_EQ(Text(*object, "app"), "room");
    EXPECT_EQ(Text(*object, "tcUrl"), url);
    EXPECT_FALSE(connection.IsConnected());

    // The answer on a flow associated with the control flow.
    ASSERT_EQ(node.recvFlows.size(), 1u);
    SendFlow* answer = node.answerFlow(node.recvFlows[0], connection.NearId().c_str(), 0);
    ASSERT_NE(answer, nullptr);
    const std::vector<uint8_t> bytes = Answer(c.name, c.code, c.level);
    const SendDeadline::Limits full{-2, -2};
    ASSERT_TRUE(answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &full));
    ASSERT_TRUE(server.runUntil(
        [&] {
            connection.Pump();
            return !connection.statuses.empty();
        },
        60000));
    EXPECT_EQ(connection.statuses, std::vector<std::string>{c.status});
    EXPECT_EQ(connection.IsConnected(), c.connected);
    EXPECT_EQ(connection.AgreedObjectEncoding(), c.connected ? 3u : 0u);
    if (c.connected) {
        // Connected, it tells the server where peers reach it: an AMF3 command (the encoding was
        // agreed) of "setPeerInfo" with usable addresses only, at its sockets' ports.
        ASSERT_TRUE(server.runUntil([&] { return heard.size() >= 2; }, 60000));
        const auto info = flowmessage::decode(heard[1].data(), static_cast<uint32_t>(heard[1].size()));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->type, 17);
        ASSERT_FALSE(info->payload.empty());
        EXPECT_EQ(info->payload[0], 0);
        SolAmf0Reader values(info->payload.data(), info->payload.size(), 1);
        std::shared_ptr<SolValue> value;
        std::vector<std::shared_ptr<SolValue>> read;
        while (!values.AtEnd() && values.ReadValue(&value)) read.push_back(value);
        EXPECT_TRUE(values.AtEnd());
        ASSERT_GE(read.size(), 3u);
        EXPECT_EQ(read[0]->text, "setPeerInfo");
        EXPECT_EQ(read[1]->number, 0);
        EXPECT_EQ(read[2]->marker, SolValue::kNull);
        const std::string v4Port = ":" + std::to_string(connection.Rtmfp()->localPort(AF_INET));
        const std::string v6Port = ":" + std::to_string(connection.Rtmfp()->localPort(AF_INET6));
        for (size_t i = 3; i < read.size(); ++i) {
            const std::string& text = read[i]->text;
            SCOPED_TRACE(text);
            EXPECT_EQ(read[i]->marker, SolValue::kString);
            EXPECT_NE(text.rfind("127.", 0), 0u);
            EXPECT_NE(text.rfind("169.254.", 0), 0u);
            EXPECT_NE(text.rfind("[::1]", 0), 0u);
            EXPECT_NE(text.rfind("[fe80:", 0), 0u);
            const std::string& port = text[0] == '[' ? v6Port : v4Port;
            EXPECT_EQ(text.compare(text.size() - port.size(), port.size(), port), 0);
        }

        // A second answer to the connect is not taken; the server's status events are.
        for (const auto& bytes : {Answer("_result", "NetConnection.Connect.Success", "status"),
                                  Answer("onStatus", "NetConnection.AddressChange.Notify", "status", 0)}) {
            ASSERT_TRUE(answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &full));
        }
        ASSERT_TRUE(server.runUntil(
            [&] {
                connection.Pump();
                return connection.statuses.size() >= 2;
            },
            60000));
        EXPECT_EQ(connection.statuses, (std::vector<std::string>{"NetConnection.Connect.Success status",
                                                                 "NetConnection.AddressChange.Notify status"}));
        connection.statuses.resize(1);

        // A call asking for an answer goes out as transaction 2, and the server's "_result" of it
        // reaches its token; an answer to a transaction nobody asked for is dropped.
        connection.Call("echo", {SolValue::String("hi")}, 7);
        ASSERT_TRUE(server.runUntil([&] { return heard.size() >= 3; }, 60000));
        const auto call = flowmessage::decode(heard[2].data(), static_cast<uint32_t>(heard[2].size()));
        ASSERT_TRUE(call);
        EXPECT_EQ(call->type, 17);
        SolAmf0Reader callValues(call->payload.data(), call->payload.size(), 1);
        std::shared_ptr<SolValue> callName, callId, callNull, callArgument;
        ASSERT_TRUE(callValues.ReadValue(&callName) && callValues.ReadValue(&callId) &&
                    callValues.ReadValue(&callNull) && callValues.ReadValue(&callArgument));
        EXPECT_EQ(callName->text, "echo");
        EXPECT_EQ(callId->number, 2);
        EXPECT_EQ(callArgument->text, "hi");
        for (double transaction : {9.0, 2.0}) {
            std::vector<uint8_t> payload;
            SolAmf0Writer writer(&payload);
            writer.PutValue(SolValue::String("_result"));
            writer.PutValue(SolValue::Number(transaction));
            writer.PutValue(SolValue::Of(SolValue::kNull));
            writer.PutValue(SolValue::String("back"));
            const auto bytes = flowmessage::encode(20, 0, payload.data(), static_cast<uint32_t>(payload.size()));
            ASSERT_TRUE(answer->write(bytes.data(), static_cast<uint32_t>(bytes.size()), &full));
        }
        ASSERT_TRUE(server.runUntil(
            [&] {
                connection.Pump();
                return !connection.answers.empty();
            },
            60000));
        EXPECT_EQ(connection.answers, std::vector<std::string>{"7 result back"});
        // This one is never answered: it fails with the connection.
        connection.Call("slow", {}, 8);
    }
    answer->close();
    answer->release();

    node.recvFlows[0]->close();
    ASSERT_TRUE(server.runUntil(
        [&] {
            connection.Pump();
            return connection.statuses.size() == 2;
        },
        60000));
    EXPECT_EQ(connection.statuses[1], c.refused);
    EXPECT_FALSE(connection.IsConnected());
    if (c.connected) {
        ASSERT_TRUE(server.runUntil(
            [&] {
                connection.Pump();
                return connection.answers.size() == 2;
            },
            60000));
        EXPECT_EQ(connection.answers[1], "8 error");
    }
    connection.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TeleSocketRtmfpTest,
    ::testing::Values(Case{"_result", "NetConnection.Connect.Success", "status", "NetConnection.Connect.Success status",
                           true, "NetConnection.Connect.Closed status"},
                      Case{"_error", "NetConnection.Connect.Rejected", "error", "NetConnection.Connect.Rejected error",
                           false, "NetConnection.Connect.Failed error"},
                      Case{"_result", "", "", "NetConnection.Connect.Failed error", false,
                           "NetConnection.Connect.Failed error"}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::to_string(info.index); });

#include "core/rtmfp_interface/FlowMessage.h"

#include <gtest/gtest.h>

using namespace flowmessage;

namespace {
Message message(uint8_t type, std::vector<uint8_t> payload) {
    Message m;
    m.type = type;
    m.payload = std::move(payload);
    return m;
}
bool isFull(const SendDeadline::Limits& limits) { return limits.initial == -2 && limits.retransmit == -2; }
}  // namespace

TEST(FlowMessageTest, ClassesTakeTheirFlowsPriorityAndBuffer) {
    struct Case {
        uint8_t type;
        bool control;
        FlowClass flowClass;
        int32_t priority;
        uint32_t capacity;
    };
    const Case cases[] = {
        {8, false, kAudio, 6, 131072},          {40, false, kAudio, 6, 131072},
        {9, false, kVideo, 4, 131072},          {0x49, false, kVideo, 4, 131072},  // upper two bits ignored
        {23, false, kClass3, 3, 131072},        {20, false, kData, 5, kUnlimitedBuffer},
        {20, true, kData, 7, kUnlimitedBuffer}, {18, false, kData, 5, kUnlimitedBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        EXPECT_EQ(flowClassOf(c.type), c.flowClass);
        const FlowParameters parameters = flowParameters(flowClassOf(c.type), c.control);
        EXPECT_EQ(parameters.priority, c.priority);
        EXPECT_EQ(parameters.capacity, c.capacity);
    }
}

TEST(FlowMessageTest, AFlowMessageCarriesTypeTimestampAndPayloadAndNeedsItsHeader) {
    const uint8_t payload[] = {0xAA, 0xBB};
    const std::vector<uint8_t> bytes = encode(0xC9, 0x01020304, payload, 2);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0x09, 1, 2, 3, 4, 0xAA, 0xBB}));
    const auto back = decode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->type, 9);
    EXPECT_EQ(back->timestamp, 0x01020304u);
    EXPECT_EQ(back->payload, (std::vector<uint8_t>{0xAA, 0xBB}));

    // Exactly the header is an empty message; one byte less is nothing.
    const auto empty = decode(bytes.data(), 5);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->payload.empty());
    EXPECT_FALSE(decode(bytes.data(), 4));
    EXPECT_FALSE(decode(nullptr, 0));
}

TEST(FlowMessageTest, LossTolerantCodecsAreSentPartiallyReliablyOnlyWhereTheStreamAllows) {
    const Reliability lossy{false, false, false};
    const Reliability reliable{};
    struct Case {
        const char* name;
        Message message;
        const Reliability* stream;
        bool partial;
    };
    const Case cases[] = {
        {"speex, lossy stream", message(8, {0xB2}), &lossy, true},
        {"speex, no stream", message(8, {0xB2}), nullptr, true},
        {"speex, reliable stream", message(8, {0xB2}), &reliable, false},
        {"mp3", message(8, {0x2F}), &lossy, false},
        {"nellymoser", message(8, {0x62}), &lossy, true},
        {"g711", message(8, {0x82}), &lossy, true},
        {"empty audio", message(8, {}), &lossy, false},
        {"avc, lossy stream", message(9, {0x17}), &lossy, true},
        {"avc, no stream", message(9, {0x17}), nullptr, false},
        {"h263", message(9, {0x22}), &lossy, true},
        {"vp6", message(9, {0x14}), &lossy, false},
        {"avc, reliable stream", message(9, {0x17}), &reliable, false},
        {"data, lossy stream", message(18, {2}), &lossy, true},
        {"type 23, lossy stream", message(23, {1}), &lossy, true},
        {"command, no stream", message(20, {2}), nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SendDeadline::Limits limits = deliveryLimits(c.message, c.stream, 1500);
        if (c.partial) {
            EXPECT_EQ(limits.initial, 1500);
            EXPECT_EQ(limits.retransmit, -1);
        } else {
            EXPECT_TRUE(isFull(limits));
        }
    }
    EXPECT_EQ(partialLimit(200), 1000);
    EXPECT_EQ(partialLimit(2500), 2500);
}

TEST(FlowMessageTest, ControlEventsAreReadAndKeepalivesClamped) {
    const std::vector<uint8_t> sync = flowSync(7, 2);
    ASSERT_EQ(sync.size(), kFlowSyncBytes);
    EXPECT_EQ(sync, (std::vector<uint8_t>{4, 0, 0, 0, 0, 0x00, 0x22, 0, 0, 0, 7, 0, 0, 0, 2}));
    const auto decoded = decode(sync.data(), kFlowSyncBytes);
    ASSERT_TRUE(decoded);
    bool isControl = false;
    const auto event = controlEvent(*decoded, &isControl);
    ASSERT_TRUE(event);
    EXPECT_TRUE(isControl);
    EXPECT_EQ(event->event, kFlowSyncEvent);
    EXPECT_EQ(event->first, 7u);
    EXPECT_EQ(event->second, 2u);

    const auto keepalive = controlEvent(message(4, {0, 0x29, 0, 0, 0x03, 0xE8, 0, 0x06, 0x1A, 0x80}), &isControl);
    ASSERT_TRUE(keepalive);
    EXPECT_EQ(clampKeepalive(keepalive->first), 5000u);     // 1000 ms
    EXPECT_EQ(clampKeepalive(keepalive->second), 300000u);  // 400000 ms
    EXPECT_EQ(clampKeepalive(20000), 20000u);

    // A short event is still the connection's own and handed on to no one; other events are not.
    EXPECT_FALSE(controlEvent(message(4, {0, 0x29, 0, 0}), &isControl));
    EXPECT_TRUE(isControl);
    EXPECT_FALSE(controlEvent(message(4, {0, 0x06, 0, 0, 0, 1}), &isControl));
    EXPECT_FALSE(isControl);
    EXPECT_FALSE(controlEvent(message(20, {0, 0x29, 0, 0, 0, 0, 0, 0, 0, 0}), &isControl));
    EXPECT_FALSE(isControl);
}

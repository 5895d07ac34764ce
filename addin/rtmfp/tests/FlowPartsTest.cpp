#include <gtest/gtest.h>

#include <vector>

#include "rtmfp/FlowMetadataCodec.h"
#include "rtmfp/RateMeter.h"
#include "rtmfp/SendFragment.h"

namespace {
using Bytes = std::vector<uint8_t>;

Bytes encoded(FlowMetadataCodec& codec, const FlowMetadata* item) {
    uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!codec.encode(item, &bytes, &length)) return {};
    Bytes out(bytes, bytes + length);
    RtmfpFree(bytes);
    return out;
}
}  // namespace

TEST(FlowMetadataTest, EncodesEveryKind) {
    FlowMetadataCodec codec(true);
    FlowMetadata withId(1, 3);
    // A stream item without id is made by decoding.
    FlowMetadata* decoded = nullptr;
    ASSERT_TRUE(codec.decode(Bytes({0x54, 0x43, 0x00}).data(), 3, &decoded));
    EXPECT_EQ(encoded(codec, &withId), Bytes({0x54, 0x43, 0x05, 0x03}));
    EXPECT_EQ(encoded(codec, decoded), Bytes({0x54, 0x43, 0x00}));
    codec.releaseItem(decoded);

    FlowMetadata netGroup;
    EXPECT_EQ(encoded(codec, &netGroup), Bytes());  // no kind yet
    EXPECT_FALSE(netGroup.setKind(1));
    EXPECT_TRUE(netGroup.setKind(3));
    EXPECT_FALSE(netGroup.setKind(4));
    EXPECT_EQ(encoded(codec, &netGroup), Bytes({0x46, 0x43}));
    FlowMetadata* group = nullptr;
    ASSERT_TRUE(codec.makeGroupFlowItem(300, &group));
    EXPECT_EQ(encoded(codec, group), Bytes({0x47, 0x52, 0x82, 0x2c}));
    uint64_t kind = 0;
    EXPECT_TRUE(codec.groupFlowKind(group, &kind));
    EXPECT_EQ(kind, 300u);
    EXPECT_FALSE(codec.groupFlowKind(&withId, &kind));
    codec.releaseItem(group);
    EXPECT_FALSE(codec.encode(nullptr, nullptr, nullptr));
}

TEST(FlowMetadataTest, DecodesByTable) {
    struct Case {
        Bytes bytes;
        bool groups;
        bool ok;
        int32_t kind;
        uint64_t value;
        int32_t intent;
        bool hasId;
    };
    const Case cases[] = {
        {{0x54, 0x43, 0x05, 0x03}, false, true, 1, 3, 1, true},
        {{0x54, 0x43, 0x00}, false, true, 1, 0, 0, false},
        {{0x54, 0x43, 0x01, 0xee}, false, true, 1, 0, 1, false},  // trailing bytes ignored
        {{0x54, 0x43, 0x04}, false, false, 0, 0, 0, false},
        {{0x54, 0x43, 0x04, 0x81}, false, false, 0, 0, 0, false},  // unfinished VLU
        {{0x54, 0x43}, false, false, 0, 0, 0, false},
        {{0x54, 0x44, 0x00}, false, false, 0, 0, 0, false},
        {{0x47, 0x43}, true, true, 2, 0, 0, false},
        {{0x47, 0x43}, false, false, 0, 0, 0, false},
        {{0x46, 0x43}, true, true, 3, 0, 0, false},
        {{0x46, 0x44}, true, true, 4, 0, 0, false},
        {{0x46, 0x44}, false, false, 0, 0, 0, false},
        {{0x46, 0x45}, true, false, 0, 0, 0, false},
        {{0x47, 0x52, 0x15}, false, true, -1, 21, 0, false},
        {{0x47, 0x52}, true, false, 0, 0, 0, false},
        {{0x47}, true, false, 0, 0, 0, false},
        {{0x00, 0x00}, true, false, 0, 0, 0, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::PrintToString(k.bytes));
        FlowMetadataCodec codec(k.groups);
        FlowMetadata* item = nullptr;
        const bool ok = codec.decode(k.bytes.data(), static_cast<uint32_t>(k.bytes.size()), &item);
        ASSERT_EQ(ok, k.ok);
        if (!ok) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        EXPECT_EQ(item->kind(), k.kind);
        EXPECT_EQ(item->receiveIntent(), k.intent);
        uint64_t id = 99;
        EXPECT_EQ(item->streamId(&id), k.hasId);
        if (k.kind == -1 || k.hasId) EXPECT_EQ(item->value(), k.value);
        codec.releaseItem(item);
    }
}

TEST(SendFragmentTest, DeadlinesAbandonWholeMessages) {
    const SendDeadline::Limits posting = {5000, SendDeadline::kNoLimit};
    auto* deadline = new SendDeadline(&posting);
    const uint32_t start = 0xfffff000u;  // across the clock's wrap
    auto* waiting = new SendFragment(nullptr, "a", 1, 1, 0x10, deadline, start);
    auto* sent = new SendFragment(nullptr, "b", 1, 2, 0x30, deadline, start);
    auto* last = new SendFragment(nullptr, "c", 1, 3, 0x20, deadline, start);
    deadline->release();
    EXPECT_FALSE(waiting->isAbandoned(start + 5000));
    EXPECT_TRUE(waiting->isAbandoned(start + 6000));
    // The message is abandoned: every fragment of it.
    EXPECT_TRUE(sent->isAbandoned(start + 1));
    EXPECT_TRUE(last->isAbandoned(start + 1));
    waiting->release();
    sent->release();
    last->release();

    // Sent once within its initial limit, a message without a retransmit limit never expires.
    auto* once = new SendDeadline(&posting);
    auto* fragment = new SendFragment(nullptr, nullptr, 0, 1, 0x00, once, 100);
    once->release();
    EXPECT_EQ(fragment->m_firstTransmission, 99u);
    fragment->noteTransmission(200, 7);
    fragment->m_nackCount = 2;
    fragment->noteTransmission(900, 9);
    EXPECT_EQ(fragment->m_firstTransmission, 200u);
    EXPECT_EQ(fragment->m_transmissions, 2u);
    EXPECT_EQ(fragment->m_nackCount, 0);
    EXPECT_EQ(fragment->m_packet, 9u);
    EXPECT_FALSE(fragment->isAbandoned(100 + 600000));
    fragment->release();

    const SendDeadline::Limits resend = {SendDeadline::kNoLimit, 1000};
    auto* limited = new SendDeadline(&resend);
    auto* resent = new SendFragment(nullptr, "x", 1, 1, 0x00, limited, 0);
    limited->release();
    EXPECT_FALSE(resent->isAbandoned(1000000));
    resent->noteTransmission(1000000, 1);
    EXPECT_FALSE(resent->isAbandoned(1001000));
    EXPECT_TRUE(resent->isAbandoned(1001001));
    resent->release();

    auto* forever = new SendDeadline(nullptr);
    auto* kept = new SendFragment(nullptr, "x", 1, 1, 0x00, forever, 0);
    forever->release();
    EXPECT_FALSE(kept->isAbandoned(0x7fffffff));
    EXPECT_FALSE(kept->isInFlight());
    kept->m_outstandingIndex = 1;
    EXPECT_TRUE(kept->isInFlight());
    // Weights in the outstanding list.
    kept->m_writtenSize = 20;
    EXPECT_EQ(SendFragment::chunkSizeEstimate(kept), 64u);
    kept->m_writtenSize = 1000;
    EXPECT_EQ(SendFragment::chunkSizeEstimate(kept), 1032u);
    EXPECT_EQ(SendFragment::fragmentPayloadSize(kept), 1u);
    kept->release();
}

TEST(RateMeterTest, GlidesBetweenWindowsAndDecays) {
    RateMeter meter(1000);
    EXPECT_EQ(meter.elapsed(1000), 1u);
    EXPECT_DOUBLE_EQ(meter.rate(1000), 0.0);
    meter.add(5000, 1000);
    // Read at the window's start: D = 1, so e = 1/5000 of 5000 bytes per millisecond.
    EXPECT_DOUBLE_EQ(meter.rate(1000), 5000.0 * 1000.0 / 5000.0);
    EXPECT_DOUBLE_EQ(meter.rate(3500), 0.5 * 0.0 + 5000.0 / 2500 * 1000 * 0.5);
    // Window over, decaying over the next one.
    EXPECT_DOUBLE_EQ(meter.rate(8500), 5000.0 / 5000 * 1000 * (10000.0 - 7500) / 5000);
    EXPECT_DOUBLE_EQ(meter.rate(11001), 0.0);
    // Traffic in the next window starts from the decayed rate of the last.
    meter.add(0, 8500);
    EXPECT_EQ(meter.start(), 6000u);
    EXPECT_DOUBLE_EQ(meter.rate(8500), (1 - 0.5) * 500.0);
    meter.add(100, 30000);
    EXPECT_EQ(meter.start(), 30000u);
    meter.setWindow(0);
    EXPECT_EQ(meter.window(), 1u);
}

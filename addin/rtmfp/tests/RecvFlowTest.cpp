#include <gtest/gtest.h>

#include "rtmfp/FlowSyncBarrier.h"
#include "rtmfp/PacketFormat.h"
#include "rtmfp/testing/FakeNet.h"

namespace {
using Bytes = FakeNet::Bytes;

// A receive flow on a fresh session of one node, fed User Data by hand.
struct Fixture {
    Fixture() : net(1) {
        session = net.node(0).instance->newSession();
        session->retain();
        flow = new RecvFlow(session, 5, nullptr, nullptr, false);
        flow->setListener(&net.node(0).listener);
    }
    ~Fixture() {
        flow->onSessionClosing();
        flow->release();
        session->close(2);
        session->release();
    }
    void accept(uint32_t capacity = 1 << 20, int32_t order = RecvFlow::kSequence) {
        ASSERT_TRUE(flow->accept(capacity, nullptr, order));
    }
    bool data(uint64_t n, uint8_t flags = 0x00, uint64_t fsn = 0, const Bytes& bytes = Bytes{1, 2, 3}) {
        return flow->onUserData(bytes.data(), static_cast<uint32_t>(bytes.size()), flags, n, fsn, net.now());
    }
    // The acknowledgement chunk's fields: flow, free blocks, cumulative, then the range pairs.
    std::vector<uint64_t> ack() {
        Instance* instance = net.node(0).instance;
        instance->beginPacket(1195, false);
        EXPECT_TRUE(flow->writeAck());
        const uint8_t* plain = nullptr;
        uint32_t length = 0;
        EXPECT_TRUE(instance->packet().closePacket(0, &plain, &length));
        ReceivedPacket packet;
        EXPECT_TRUE(packet.parse(plain, length));
        uint8_t type = 0;
        uint32_t chunkLength = 0;
        const uint8_t* chunk = packet.nextChunk(&type, &chunkLength);
        if (chunk != nullptr && type == kChunkFlowException) {
            exceptions++;
            chunk = packet.nextChunk(&type, &chunkLength);
        }
        std::vector<uint64_t> out;
        EXPECT_EQ(type, kChunkAckRanges);
        for (const uint8_t* cursor = chunk; chunk != nullptr && cursor < chunk + chunkLength;) {
            uint64_t value = 0;
            const uint32_t n = decodeVlu(cursor, &value, chunk + chunkLength);
            if (n == 0) break;
            out.push_back(value);
            cursor += n;
        }
        return out;
    }
    FakeNet net;
    Session* session;
    RecvFlow* flow;
    int exceptions = 0;
};
}  // namespace

TEST(RecvFlowTest, AcknowledgementRangesAndTheForwardSequenceNumber) {
    Fixture f;
    f.accept();
    EXPECT_TRUE(f.data(1));
    EXPECT_TRUE(f.data(2));
    EXPECT_TRUE(f.data(4));
    // Cumulative 2, one range: one hole (3), one received (4).
    EXPECT_EQ(f.ack(), (std::vector<uint64_t>{5, 1024, 2, 0, 0}));
    EXPECT_EQ(f.net.node(0).messages.size(), 2u);
    // The sender gave up to 10: the cumulative moves there and the missing numbers count as lost.
    EXPECT_TRUE(f.data(11, 0x00, 10));
    EXPECT_EQ(f.flow->cumulative(), 11u);
    EXPECT_EQ(f.flow->lostCount(), 7u);  // 3 and 5 to 10
    EXPECT_EQ(f.net.node(0).messages.size(), 4u);
}

TEST(RecvFlowTest, FragmentsJoinInAnyOrderAndDeliverInOrder) {
    Fixture f;
    f.accept();
    for (uint64_t n = 1; n <= 6; ++n) f.data(n);
    f.net.node(0).messages.clear();
    f.data(9, 0x20, 0, Bytes{9});
    f.data(7, 0x10, 0, Bytes{7});
    EXPECT_TRUE(f.net.node(0).messages.empty());
    f.data(8, 0x30, 0, Bytes{8, 8});
    ASSERT_EQ(f.net.node(0).messages.size(), 1u);
    EXPECT_EQ(f.net.node(0).messages[0].bytes, (Bytes{7, 8, 8, 9}));
    EXPECT_EQ(f.net.node(0).messages[0].sequence, 7u);
    // A duplicate is not delivered twice.
    f.data(8, 0x30, 0, Bytes{8, 8});
    EXPECT_EQ(f.net.node(0).messages.size(), 1u);
}

TEST(RecvFlowTest, ReceiveOrdersAndTheAdvertisedBuffer) {
    {
        Fixture f;
        f.accept(1 << 20, RecvFlow::kNetwork);
        f.data(2);
        EXPECT_EQ(f.net.node(0).messages.size(), 1u);  // before 1 arrived
    }
    {
        Fixture f;
        f.accept(0x20000, RecvFlow::kHold);
        f.data(1, 0x00, 0, Bytes(3000, 1));
        EXPECT_TRUE(f.net.node(0).messages.empty());
        EXPECT_EQ(f.ack()[1], 128u - 2);
        EXPECT_EQ(f.flow->bufferedBytes(), 3000u);
    }
    {
        Fixture f;
        f.accept(2048, RecvFlow::kHold);
        f.data(1, 0x00, 0, Bytes(3000, 1));
        EXPECT_EQ(f.ack()[1], 0u);  // full and held
        ASSERT_TRUE(f.flow->setReceiveOrder(RecvFlow::kSequence));
        f.net.runFor(1);  // the delivery work item
        EXPECT_EQ(f.net.node(0).messages.size(), 1u);
        EXPECT_EQ(f.ack()[1], 2u);
    }
}

TEST(RecvFlowTest, FinalRejectionAndRangeLimit) {
    {
        Fixture f;
        f.accept();
        f.data(1, 0x01);
        EXPECT_TRUE(f.flow->isComplete());
        EXPECT_FALSE(f.data(2));  // above the final
        ASSERT_EQ(f.net.node(0).recvClosed.size(), 1u);
        EXPECT_EQ(f.net.node(0).recvClosed[0].second, 0);
    }
    {
        // Not accepted: every acknowledgement carries the exception, with no free buffer.
        Fixture f;
        f.flow->close();
        f.data(1);
        EXPECT_EQ(f.ack()[1], 0u);
        EXPECT_EQ(f.exceptions, 1);
        EXPECT_TRUE(f.net.node(0).messages.empty());
    }
    {
        // Sparse numbers: past 4096 ranges the flow is rejected instead of growing.
        Fixture f;
        f.accept();
        for (uint64_t n = 2; n < 2 * 4100; n += 2) f.data(n);
        EXPECT_FALSE(f.flow->isOpen());
    }
}

TEST(RecvFlowTest, SyncBarrierHoldsFlowsUntilAllArrive) {
    Fixture one, two;
    one.accept();
    two.accept(1 << 20, RecvFlow::kNetwork);
    FlowSyncBarrier barrier;
    ASSERT_TRUE(barrier.hold(one.flow, 9, 2));
    EXPECT_EQ(one.flow->receiveOrder(), RecvFlow::kHold);
    one.data(1);
    EXPECT_TRUE(one.net.node(0).messages.empty());
    EXPECT_EQ(barrier.waiting(), 1);
    // The second flow kept its own order (network), and releases both.
    ASSERT_TRUE(barrier.hold(two.flow, 9, 2));
    EXPECT_EQ(barrier.waiting(), 0);
    EXPECT_EQ(one.flow->receiveOrder(), RecvFlow::kSequence);
    EXPECT_EQ(two.flow->receiveOrder(), RecvFlow::kNetwork);
    one.net.runFor(1);
    EXPECT_EQ(one.net.node(0).messages.size(), 1u);
}

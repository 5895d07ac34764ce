// Message channels between two isolates: the queue's growth and order, senders that wait for
// room or for the receiver, receivers woken by a close, and the closing states listeners hear.
#include "WorkerFixture.h"

#include <string>
#include <thread>
#include <vector>

#include "vm/core/workers/ChannelItem.h"
#include "vm/core/workers/WorkerChannel.h"

namespace {

using WorkerChannelTest = WorkerFixture;

// Records what the channel tells a wrapper (called under the channel's lock).
class RecordingListener final : public ChannelListener {
public:
    void stateChanged(int32_t newState) override { states.push_back(newState); }
    void messageSent() override { ++messages; }
    std::vector<int32_t> states;
    int messages = 0;
};

int64_t valueOf(WorkerHost& host, ChannelItem* item) {
    const Atom atom = item->getAtom(host);
    delete item;
    return atomToInt(atom);
}

void waitForBlocked(WorkerChannel& channel, int32_t count) {
    while (channel.waiters() != count) std::this_thread::yield();
}

TEST(ChannelQueueTest, GrowsBySixteenPastItsSlotsAndKeepsTheOrder) {
    ChannelQueue queue;
    ChannelItem* item = nullptr;
    // Wrapped round once first, so that growing has to unroll the ring.
    for (int i = 0; i < 5; ++i) queue.put(nullptr);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.take(&item));
    std::vector<ChannelItem*> sent;
    for (int i = 0; i < 17; ++i) sent.push_back(i == 3 ? nullptr : new IntegerItem(i));
    for (int i = 0; i < 16; ++i) queue.put(sent[i]);
    EXPECT_EQ(queue.size(), 16);
    EXPECT_EQ(queue.capacity(), 16);
    queue.put(sent[16]);
    EXPECT_EQ(queue.capacity(), 32);
    EXPECT_EQ(queue.size(), 17);
    for (int i = 0; i < 17; ++i) {
        ASSERT_TRUE(queue.take(&item));
        EXPECT_EQ(item, sent[i]) << i;
        delete item;
    }
    EXPECT_TRUE(queue.isEmpty());
    EXPECT_FALSE(queue.take(&item));
}

TEST_F(WorkerChannelTest, ASenderWithALimitWaitsForRoomAndOneWithZeroForTheReceiver) {
    TestIsolate* sender = newWorker();
    FixedHeapRef<WorkerChannel> channel(new WorkerChannel(1, sender->id(), primordial->id()));
    ASSERT_TRUE(channel->send(sender, new IntegerItem(1), -1));
    ASSERT_TRUE(channel->send(sender, new IntegerItem(2), -1));
    bool sent = false;
    std::thread limited([&] { sent = channel->send(sender, new IntegerItem(3), 2); });
    waitForBlocked(*channel.get(), 1);
    EXPECT_EQ(channel->queuedCount(), 2);
    ChannelItem* item = nullptr;
    ASSERT_TRUE(channel->receive(primordial.get(), false, &item));
    EXPECT_EQ(valueOf(host(), item), 1);
    limited.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(channel->queuedCount(), 2);

    std::thread drained([&] { sent = channel->send(sender, new IntegerItem(4), 0); });
    // Returns only once everything queued, its own message included, was taken.
    std::vector<int64_t> taken;
    while (taken.size() < 3) {
        if (channel->receive(primordial.get(), true, &item)) taken.push_back(valueOf(host(), item));
    }
    drained.join();
    EXPECT_TRUE(sent);
    EXPECT_EQ(taken, (std::vector<int64_t>{2, 3, 4}));
}

TEST_F(WorkerChannelTest, ClosingDrainsThenClosesAndWakesABlockedReceiver) {
    TestIsolate* sender = newWorker();
    FixedHeapRef<WorkerChannel> channel(new WorkerChannel(2, sender->id(), primordial->id()));
    RecordingListener listener;
    channel->addListener(&listener);
    ASSERT_TRUE(channel->send(sender, new IntegerItem(7), -1));
    // Undefined is a message too.
    ASSERT_TRUE(channel->send(sender, nullptr, -1));
    channel->close();
    EXPECT_EQ(channel->state(), WorkerChannel::kClosing);
    // A closing channel takes nothing more from a sender that waits for room.
    EXPECT_FALSE(channel->send(sender, new IntegerItem(8), 1));
    ChannelItem* item = nullptr;
    ASSERT_TRUE(channel->receive(primordial.get(), false, &item));
    EXPECT_EQ(valueOf(host(), item), 7);
    ASSERT_TRUE(channel->receive(primordial.get(), false, &item));
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(channel->state(), WorkerChannel::kClosed);
    EXPECT_EQ(listener.states, (std::vector<int32_t>{WorkerChannel::kClosing, WorkerChannel::kClosed}));
    EXPECT_EQ(listener.messages, 2);
    channel->removeListener(&listener);

    FixedHeapRef<WorkerChannel> open(new WorkerChannel(3, sender->id(), primordial->id()));
    bool received = true;
    std::thread receiver([&] { received = open->receive(primordial.get(), true, &item); });
    waitForBlocked(*open.get(), 1);
    open->close();
    receiver.join();
    EXPECT_FALSE(received);
    EXPECT_EQ(open->state(), WorkerChannel::kClosed);
}

TEST_F(WorkerChannelTest, ASenderToldToStopWhileWaitingSendsNothing) {
    TestIsolate* sender = newWorker();
    FixedHeapRef<WorkerChannel> channel(new WorkerChannel(4, sender->id(), primordial->id()));
    ASSERT_TRUE(channel->send(sender, new IntegerItem(1), -1));
    bool sent = true;
    std::thread waiting([&] { sent = channel->send(sender, new IntegerItem(2), 1); });
    waitForBlocked(*channel.get(), 1);
    stop(sender);
    sender->wakeWaiter();
    waiting.join();
    EXPECT_FALSE(sent);
    EXPECT_EQ(channel->queuedCount(), 1);
}

struct ChannelSpans : zvm::PlayerTelemetry {
    uint64_t GetTime() override { return ++now; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    uint64_t now = 0;
    std::vector<std::string> spans;
};

TEST_F(WorkerChannelTest, SendAndReceiveRecordTheirSpansOnTheCallersEngine) {
    ChannelSpans telemetry;
    telemetry.active = true;
    main->gc.setTelemetry(&telemetry);
    TestIsolate* other = newWorker();
    FixedHeapRef<WorkerChannel> channel(new WorkerChannel(5, primordial->id(), other->id()));
    ASSERT_TRUE(channel->send(primordial.get(), new IntegerItem(1), -1));
    ChannelItem* item = nullptr;
    ASSERT_TRUE(channel->receive(primordial.get(), false, &item));
    delete item;
    // An isolate without an engine records nothing.
    ASSERT_TRUE(channel->send(other, new IntegerItem(2), -1));
    main->gc.setTelemetry(nullptr);
    EXPECT_EQ(telemetry.spans, (std::vector<std::string>{".player.message.send", ".player.message.receive"}));
    EXPECT_EQ(telemetry.nesting, 0);
}

}  // namespace

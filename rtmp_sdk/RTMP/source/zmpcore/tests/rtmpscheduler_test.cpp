#include "zmpcore/rtmpscheduler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using coretest::Message;
constexpr auto kLow = EMessagePriority::kMessagePriority_Low;
constexpr auto kNormal = EMessagePriority::kMessagePriority_Normal;
constexpr auto kHigh = EMessagePriority::kMessagePriority_High;
constexpr auto kHighest = EMessagePriority::kMessagePriority_Highest;

class Counter : public IEventObserver, public std::enable_shared_from_this<Counter> {
 public:
  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet>) override {
    if (id == EEventId::kEventId_DataReady) ++dataReady;
  }
  int dataReady = 0;
};

class SchedulerTest : public ::testing::Test {
 protected:
  // Queues a message of `size` bytes whose time stamp tells it apart.
  void Queue(int stream, EMessagePriority priority, unsigned tag, std::size_t size = 10) {
    scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Video, stream, tag, coretest::Pattern(size)), stream,
                              priority);
  }
  // Fetches the next message and writes `bytes` more of it (all of it when 0).
  IRtmpMessage* FetchAndWrite(unsigned bytes = 0) {
    std::lock_guard<IMessagePump> guard(*scheduler);
    auto* message = dynamic_cast<IRtmpMessage*>(scheduler->FetchMessage());
    if (!message) return nullptr;
    const unsigned consumed = message->getConsumedLength() == 0xFFFFFFFFu ? 0 : message->getConsumedLength();
    const unsigned length = message->getMessageLength();
    message->setConsumedLength(bytes == 0 ? length : std::min(length, consumed + bytes));
    return message;
  }
  // Fetches without writing: the queue's front stays, so its queue is always busy.
  std::pair<unsigned, EMessagePriority> FetchOnly() {
    std::lock_guard<IMessagePump> guard(*scheduler);
    auto* message = dynamic_cast<IRtmpMessage*>(scheduler->FetchMessage());
    return {message->GetStreamId(), message->getMessagePriority()};
  }

  std::shared_ptr<RtmpScheduler> scheduler = std::make_shared<RtmpScheduler>();
};

TEST_F(SchedulerTest, OneQueueServesItsFrontUntilWrittenThenTheNext) {
  Queue(1, kNormal, 100, 300);
  Queue(1, kNormal, 200, 300);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 100u);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 100u);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 100u);  // writes the last 44 bytes
  // The wholly written front is still counted until the next fetch removes it.
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 2u);
  EXPECT_EQ(FetchAndWrite()->getMessageTime(), 200u);
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 1u);
  EXPECT_EQ(FetchAndWrite(), nullptr);
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 0u);
}

TEST_F(SchedulerTest, WeightsShareTheOutputOverTheHistoryWindow) {
  Queue(0, kHigh, 1);
  Queue(0, kLow, 2);
  std::vector<int> lowFetches;
  for (int i = 0; i < 1000; ++i)
    if (FetchOnly().second == kLow) lowFetches.push_back(i);
  ASSERT_GE(lowFetches.size(), 3u);
  // Equal status at the start keeps the earlier candidate (the lower priority value); then the
  // light queue comes back once in every 101 fetches.
  EXPECT_EQ(lowFetches[0], 0);
  EXPECT_EQ(lowFetches[1], 101);
  EXPECT_EQ(lowFetches[2], 202);
  EXPECT_EQ(lowFetches.size(), 10u);
}

TEST_F(SchedulerTest, ThreeWeightsGetProportionalShares) {
  Queue(0, kHigh, 1);
  Queue(0, kNormal, 2);
  Queue(0, kLow, 3);
  int counts[3] = {0, 0, 0};
  for (int i = 0; i < 11100; ++i) {
    auto priority = FetchOnly().second;
    counts[priority == kHigh ? 0 : priority == kNormal ? 1 : 2]++;
  }
  EXPECT_NEAR(counts[0], 10000, 150);
  EXPECT_NEAR(counts[1], 1000, 120);
  EXPECT_NEAR(counts[2], 100, 100);
}

TEST_F(SchedulerTest, EqualStatusPrefersTheLowerStreamId) {
  Queue(3, kNormal, 30);
  Queue(1, kNormal, 10);
  EXPECT_EQ(FetchOnly().first, 1u);
}

TEST_F(SchedulerTest, ClearOutgoingMessagesOfAStreamEmptiesOnlyItsFirstBusyQueue) {
  Queue(5, kLow, 1);
  Queue(5, kLow, 2);
  Queue(5, kHigh, 3);
  Queue(6, kLow, 4);
  scheduler->ClearOutgoingMessages(5);
  EXPECT_EQ(scheduler->GetMessageQueueLength(5, kLow), 0u);
  EXPECT_EQ(scheduler->GetMessageQueueLength(5, kHigh), 1u);
  EXPECT_EQ(scheduler->GetMessageQueueLength(6), 1u);
  scheduler->ClearOutgoingMessages(42);  // unknown stream
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 2u);
}

TEST_F(SchedulerTest, ClearOutgoingMessagesWithoutStreamOnlyWakesTheWriter) {
  auto counter = std::make_shared<Counter>();
  setObserver(std::static_pointer_cast<IEventSource>(scheduler), counter, "", EEventId::kEventId_DataReady);
  scheduler->ClearOutgoingMessages();
  EXPECT_EQ(counter->dataReady, 0);
  Queue(0, kNormal, 1);
  EXPECT_EQ(counter->dataReady, 1);
  scheduler->ClearOutgoingMessages();
  EXPECT_EQ(counter->dataReady, 2);
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 1u);
}

TEST_F(SchedulerTest, ReleaseDropsTheStreamAndLaterHistoryEntriesAreHarmless) {
  Queue(1, kLow, 1);
  for (int i = 0; i < 50; ++i) FetchOnly();
  scheduler->Release(1);
  EXPECT_EQ(scheduler->GetMessageQueueLength(1), 0u);
  EXPECT_EQ(scheduler->GetMessageQueueLength(1, kLow), 0u);
  scheduler->Release(1);  // unknown now: ignored
  // Stream 1 again, at another priority: overwriting the old (1, low) entries changes nothing.
  Queue(1, kHighest, 2);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(FetchOnly().second, kHighest);
}

// The process-wide count of payload bytes held to send follows every way a message leaves.
TEST_F(SchedulerTest, QueuedPayloadBytesFollowEveryWayAMessageLeaves) {
  const std::uint64_t before = RtmpScheduler::QueuedPayloadBytes();
  Queue(1, kNormal, 1, 300);
  Queue(1, kNormal, 2, 200);
  Queue(2, kLow, 3, 50);
  Queue(3, kLow, 4, 7);
  EXPECT_EQ(RtmpScheduler::QueuedPayloadBytes() - before, 557u);
  FetchAndWrite();                           // stream 1's first, wholly written
  FetchAndWrite();                           // drops it, then the next
  EXPECT_EQ(RtmpScheduler::QueuedPayloadBytes() - before, 257u);
  scheduler->ClearOutgoingMessages(2);
  EXPECT_EQ(RtmpScheduler::QueuedPayloadBytes() - before, 207u);
  scheduler->Release(3);
  EXPECT_EQ(RtmpScheduler::QueuedPayloadBytes() - before, 200u);
  scheduler.reset();
  EXPECT_EQ(RtmpScheduler::QueuedPayloadBytes(), before);
}

TEST_F(SchedulerTest, EmptySchedulerFetchesNothing) {
  EXPECT_EQ(FetchAndWrite(), nullptr);
  EXPECT_EQ(scheduler->GetMessageQueueLength(), 0u);
  EXPECT_EQ(scheduler->GetMessageQueueLength(0, kNormal), 0u);
}

// A Set Chunk Size at the front of its queue waits while messages are partly written; only they
// go on meanwhile, and nothing new starts until the change has gone.
TEST_F(SchedulerTest, AChunkSizeChangeWaitsUntilNoMessageIsPartlyWritten) {
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Video, 1, 1, coretest::Pattern(1000)), 1, kLow);
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Audio, 1, 2, coretest::Pattern(300)), 1, kHigh);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 1u);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 2u);
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 4, 0}), 0, kHighest);
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Audio, 1, 3, coretest::Pattern(50)), 1, kHigh);
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_DataAmf0, 2, 4, coretest::Pattern(50)), 2, kNormal);
  std::vector<unsigned> before;
  for (;;) {
    IRtmpMessage* next = FetchAndWrite(128);
    ASSERT_NE(next, nullptr);
    if (next->getMessageType() == EMessageType::kMessageType_SetChunkSize) break;
    before.push_back(next->getMessageTime());
  }
  // The audio message and the video frame were finished, in chunks; nothing else started.
  EXPECT_EQ(std::count(before.begin(), before.end(), 2u), 2);
  EXPECT_EQ(std::count(before.begin(), before.end(), 1u), 7);
  EXPECT_EQ(before.size(), 9u);
  std::vector<unsigned> after;
  while (IRtmpMessage* next = FetchAndWrite()) after.push_back(next->getMessageTime());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, (std::vector<unsigned>{3, 4}));
}

// With nothing on the way the change goes at once, ahead of the queues that would be chosen.
TEST_F(SchedulerTest, AChunkSizeChangeBetweenMessagesGoesFirst) {
  Queue(1, kLow, 10, 300);
  scheduler->EnqueueMessage(Message(EMessageType::kMessageType_SetChunkSize, 0, 0, {0, 0, 4, 0}), 0, kHighest);
  EXPECT_EQ(FetchAndWrite(128)->getMessageType(), EMessageType::kMessageType_SetChunkSize);
  EXPECT_EQ(FetchAndWrite(128)->getMessageTime(), 10u);
}

// Which of a video frame (low weight, 1,000 bytes) and an audio message (high weight, 100 bytes)
// of one stream is written first, by their times: audio goes first unless it is more than the
// allowed lead ahead of the frame, and a frame ahead of the audio never holds the audio back.
TEST_F(SchedulerTest, AudioLeadsVideoByAtMostTheAllowedLead) {
  constexpr auto kLead = static_cast<unsigned>(RtmpScheduler::kMaxMediaLead);
  struct Case {
    const char* name;
    unsigned video, audio;
    bool audioFirst;
  };
  const Case cases[] = {
      {"same time", 500, 500, true},
      {"audio at the lead", 500, 500 + kLead, true},
      {"audio past the lead", 500, 501 + kLead, false},
      {"video ahead", 500 + 10 * kLead, 500, true},
      {"times wrap, within the lead", 0xFFFFFF00u, 0x100, true},
      {"times wrap, past the lead", 0xFFFFFF00u, 0x800, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scheduler = std::make_shared<RtmpScheduler>();
    scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Video, 1, c.video, coretest::Pattern(1000)), 1, kLow);
    scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Audio, 1, c.audio, coretest::Pattern(100)), 1, kHigh);
    EMessageType firstDone{};
    for (int fetch = 0; fetch < 20; ++fetch) {
      IRtmpMessage* next = FetchAndWrite(128);
      ASSERT_NE(next, nullptr);
      if (next->getConsumedLength() == next->getMessageLength()) {
        firstDone = next->getMessageType();
        break;
      }
    }
    EXPECT_EQ(firstDone == EMessageType::kMessageType_Audio, c.audioFirst);
  }
}

// A full queue (20 s of audio and of video) drains in time order: no message is finished while a
// message of the other kind more than the lead older is still to go, and the audio up to the lead
// passes the first frame.
TEST_F(SchedulerTest, ABacklogDrainsInTimeOrder) {
  for (unsigned i = 0; i < 870; ++i)
    scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Audio, 1, i * 23, coretest::Pattern(300)), 1, kHigh);
  for (unsigned i = 0; i < 500; ++i)
    scheduler->EnqueueMessage(Message(EMessageType::kMessageType_Video, 1, i * 40, coretest::Pattern(2000)), 1, kLow);
  std::vector<std::pair<EMessageType, unsigned>> done;
  while (IRtmpMessage* next = FetchAndWrite(128))
    if (next->getConsumedLength() == next->getMessageLength()) done.emplace_back(next->getMessageType(), next->getMessageTime());
  ASSERT_EQ(done.size(), 1370u);
  unsigned nextAudio = 0;  // the time of the earliest message of each kind still to go
  unsigned nextVideo = 0;
  std::size_t audioBeforeFirstFrame = 0;
  bool frameDone = false;
  for (const auto& [type, time] : done) {
    const bool audio = type == EMessageType::kMessageType_Audio;
    const unsigned other = audio ? nextVideo : nextAudio;
    if (other != ~0u) ASSERT_LE(static_cast<int>(time - other), RtmpScheduler::kMaxMediaLead) << time;
    if (audio) {
      nextAudio = time + 23 < 870 * 23 ? time + 23 : ~0u;
      audioBeforeFirstFrame += !frameDone;
    } else {
      nextVideo = time + 40 < 500 * 40 ? time + 40 : ~0u;
      frameDone = true;
    }
  }
  // Audio at 0, 23, ..., 989 ms: one second ahead of the frame at 0.
  EXPECT_EQ(audioBeforeFirstFrame, 44u);
}

// Clearing a stream keeps a message that is partly on the wire, so its chunk stream ends whole,
// and drops the rest of its queue.
TEST_F(SchedulerTest, ClearingAStreamFinishesTheMessagePartlyWritten) {
  Queue(5, kLow, 1, 1000);
  Queue(5, kLow, 2);
  Queue(5, kLow, 3);
  IRtmpMessage* started = FetchAndWrite(128);
  ASSERT_NE(started, nullptr);
  scheduler->ClearOutgoingMessages(5);
  EXPECT_EQ(scheduler->GetMessageQueueLength(5, kLow), 1u);
  std::vector<unsigned> finished;
  while (IRtmpMessage* next = FetchAndWrite(128)) {
    if (next->getConsumedLength() == next->getMessageLength()) finished.push_back(next->getMessageTime());
  }
  EXPECT_EQ(finished, std::vector<unsigned>{1});
}

TEST(SchedulerDeathTest, QueuingAMessageOfAnotherKindStops) {
  class Plain : public IMessage {
   public:
    std::shared_ptr<IByteBuffer> getBuffer() const override { return nullptr; }
    unsigned getTransactionId() const override { return 0; }
    void setTransactionId(unsigned) override {}
    unsigned getMessageLength() const override { return 0; }
    void setMessageLength(unsigned) override {}
    unsigned getMessageTime() const override { return 0; }
    void setMessageTime(unsigned) override {}
    EMessageType getMessageType() const override { return EMessageType::kMessageType_Audio; }
    void setMessageType(EMessageType) override {}
  };
  auto scheduler = std::make_shared<RtmpScheduler>();
  EXPECT_DEATH(scheduler->EnqueueMessage(std::make_unique<Plain>(), 0, kNormal), "pRtmpMsg != nullptr");
}

}  // namespace

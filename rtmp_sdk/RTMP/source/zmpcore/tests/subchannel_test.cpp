#include "zmpcore/subchannel.h"

#include <gtest/gtest.h>

#include "zmpcore/protocolmanager.h"
#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using namespace coretest;

constexpr auto kVideo = EMessageType::kMessageType_Video;
constexpr auto kHighest = EMessagePriority::kMessagePriority_Highest;

class CountingSink : public IMessageSink {
 public:
  void PushMessage(std::unique_ptr<IMessage>) override { ++count; }
  int count = 0;
};

// A server that gives one stream id twice (or the connection's own 0) must not make the second
// sub-channel steal, or on close tear down, what the first holder has.
TEST(SubChannel, AnIdThatIsTakenLeavesTheSubChannelUnboundAndTheHolderIntact) {
  EnsureProtocols();
  for (unsigned taken : {0u, 5u}) {
    SCOPED_TRACE(taken);
    auto stack = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
    auto* interpreter = stack->getInterpreter();
    auto* incoming = dynamic_cast<IMessageSink*>(interpreter);
    ASSERT_NE(incoming, nullptr);
    CountingSink holderSink;
    CountingSink lateSink;
    ASSERT_TRUE(interpreter->RegisterMessageSink(static_cast<int>(taken), &holderSink));
    stack->getScheduler()->EnqueueMessage(Message(kVideo, taken, 0, {1}), static_cast<int>(taken), kHighest);

    SubChannel late(stack);
    late.SetMessageSink(&lateSink);
    late.SetId(taken);
    EXPECT_EQ(late.Id(), 0u);
    late.Close();

    EXPECT_EQ(stack->getScheduler()->GetMessageQueueLength(static_cast<int>(taken)), 1u);
    incoming->PushMessage(Message(kVideo, taken, 0, {1}));
    EXPECT_EQ(holderSink.count, 1);
    EXPECT_EQ(lateSink.count, 0);
  }
}

TEST(SubChannel, ANewIdMovesTheRegistrationAndCloseReleasesIt) {
  EnsureProtocols();
  auto stack = ProtocolManager::CreateProtocolStack(EProtocolId::kProtocolId_Rtmp, false);
  auto* incoming = dynamic_cast<IMessageSink*>(stack->getInterpreter());
  CountingSink sink;
  SubChannel sub(stack);
  sub.SetMessageSink(&sink);
  sub.SetId(3);
  sub.SetId(4);
  EXPECT_EQ(sub.Id(), 4u);
  incoming->PushMessage(Message(kVideo, 3, 0, {1}));
  incoming->PushMessage(Message(kVideo, 4, 0, {1}));
  EXPECT_EQ(sink.count, 1);
  sub.SendMessage(Message(kVideo, 4, 0, {1}), kHighest);
  sub.Close();
  EXPECT_EQ(sub.GetQueueLength(), 0u);
  incoming->PushMessage(Message(kVideo, 4, 0, {1}));
  EXPECT_EQ(sink.count, 1);
  // Both ids are free again.
  CountingSink other;
  EXPECT_TRUE(stack->getInterpreter()->RegisterMessageSink(3, &other));
  EXPECT_TRUE(stack->getInterpreter()->RegisterMessageSink(4, &other));
}

}  // namespace

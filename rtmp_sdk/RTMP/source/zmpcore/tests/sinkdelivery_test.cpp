// Deliveries to message sinks on one thread against their removal on another. Built under
// ThreadSanitizer too: a delivery that outlives its sink shows up there (and under ASan) as a
// race or a use after free.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "zmpcore/rtmpmesginterpreter.h"
#include "zmpcore/testing/testutil.h"

using namespace zmp;

namespace {

using namespace coretest;
using namespace std::chrono_literals;

constexpr auto kVideo = EMessageType::kMessageType_Video;
constexpr auto kTimeout = 5s;

// A one-shot flag with a bounded wait.
class Signal {
 public:
  void Set() { m_Promise.set_value(); }
  bool Wait() { return WaitFor(kTimeout); }
  bool WaitFor(std::chrono::milliseconds timeout) { return m_Future.wait_for(timeout) == std::future_status::ready; }

 private:
  std::promise<void> m_Promise;
  std::shared_future<void> m_Future = m_Promise.get_future().share();
};

// Runs `body` on its own thread; false when it did not end within the time-out (the thread is
// then left behind rather than hanging the test).
template <typename Body>
bool FinishesInTime(Body body) {
  auto done = std::make_shared<Signal>();
  std::thread([done, body]() mutable {
    body();
    done->Set();
  }).detach();
  return done->Wait();
}

class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureProtocols(); }

  void Deliver(unsigned stream) { interpreter->PushMessage(Message(kVideo, stream, 0, {0x17})); }

  std::shared_ptr<RtmpInterpreter> interpreter = std::make_shared<RtmpInterpreter>(false);
};

// Blocks inside PushMessage until released, then keeps working on its own members a while:
// until its removal returns, which must not happen while it works, or for at most 50 ms (a
// bounded wait on that negative condition; there is no clock to advance).
class SlowSink : public IMessageSink {
 public:
  void PushMessage(std::unique_ptr<IMessage>) override {
    entered.Set();
    release.Wait();
    removedDuringDelivery.store(removed.WaitFor(50ms));
    finished.store(true);
  }
  Signal entered;
  Signal release;
  Signal removed;
  std::atomic<bool> removedDuringDelivery{false};
  std::atomic<bool> finished{false};
};

TEST_F(DeliveryTest, RemovingASinkWaitsForItsDeliveryOnAnotherThread) {
  auto sink = std::make_unique<SlowSink>();
  ASSERT_TRUE(interpreter->RegisterMessageSink(3, sink.get()));
  std::thread reader([this] { Deliver(3); });
  ASSERT_TRUE(sink->entered.Wait());
  sink->release.Set();
  interpreter->UnRegisterMessageSink(3);
  sink->removed.Set();
  EXPECT_TRUE(sink->finished.load());
  EXPECT_FALSE(sink->removedDuringDelivery.load());
  sink.reset();  // what a stream's destruction does next
  reader.join();
  Deliver(3);  // no sink any more: dropped
}

// Removes itself (and, for good measure, a sink of another stream) from inside its delivery.
class SelfRemovingSink : public IMessageSink {
 public:
  SelfRemovingSink(RtmpInterpreter& interpreter, int stream) : m_Interpreter(interpreter), m_Stream(stream) {}
  void PushMessage(std::unique_ptr<IMessage>) override {
    m_Interpreter.UnRegisterMessageSink(m_Stream);
    m_Interpreter.UnRegisterMessageSink(m_Stream + 1);
    ++deliveries;
  }
  int deliveries = 0;

 private:
  RtmpInterpreter& m_Interpreter;
  const int m_Stream;
};

TEST_F(DeliveryTest, ASinkThatRemovesItselfFromItsDeliveryDoesNotWaitForItself) {
  SelfRemovingSink sink(*interpreter, 5);
  SelfRemovingSink idle(*interpreter, 6);
  ASSERT_TRUE(interpreter->RegisterMessageSink(5, &sink));
  ASSERT_TRUE(interpreter->RegisterMessageSink(6, &idle));
  ASSERT_TRUE(FinishesInTime([this] { Deliver(5); }));
  EXPECT_EQ(sink.deliveries, 1);
  EXPECT_TRUE(interpreter->RegisterMessageSink(5, &sink));
  EXPECT_TRUE(interpreter->RegisterMessageSink(6, &idle));
}

class CountingSink : public IMessageSink {
 public:
  void PushMessage(std::unique_ptr<IMessage>) override { ++count; }
  int count = 0;
};

// A reader delivering all the time while streams come and go: each sink is freed right after
// its removal, as a stream's is.
TEST_F(DeliveryTest, SinksFreedRightAfterRemovalAreNeverCalledAgain) {
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) Deliver(7);
  });
  const auto end = std::chrono::steady_clock::now() + 1s;
  int rounds = 0;
  while (std::chrono::steady_clock::now() < end && rounds < 2000) {
    auto sink = std::make_unique<CountingSink>();
    if (!interpreter->RegisterMessageSink(7, sink.get())) {
      ADD_FAILURE() << "stream 7 still had a sink";
      break;
    }
    std::this_thread::yield();
    interpreter->UnRegisterMessageSink(7);
    sink.reset();
    ++rounds;
  }
  stop.store(true);
  reader.join();
  EXPECT_GT(rounds, 0);
}

}  // namespace

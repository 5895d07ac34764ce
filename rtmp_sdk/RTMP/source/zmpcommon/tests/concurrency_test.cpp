// The common layer's shared state under several threads: the log hook and level, event
// registrations, and the counting event. Run under ThreadSanitizer in CI.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpcommon/platform.h"
#include "zmpcommon/propertysheet.h"

using namespace zmp;

namespace {

using namespace std::chrono_literals;

class CountingLogger : public NsCommon::ILogger {
 public:
  void logMessage(NsCommon::LogLevel, const char*, int, const char*) override { ++lines; }
  void logMessage(NsCommon::LogLevel, const char*, int, const std::string&) override { ++lines; }
  std::atomic<int> lines{0};
};

class CountingObserver : public IEventObserver {
 public:
  void NotifyEvent(EEventId, std::string, std::shared_ptr<IPropertySheet>) override { ++calls; }
  std::atomic<int> calls{0};
};

class Source : public EventSourceImpl {};

// Waits for every future, never longer than the time-out in all.
bool AllFinish(std::vector<std::future<void>>& futures, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (auto& f : futures) {
    if (f.wait_until(deadline) != std::future_status::ready) return false;
  }
  for (auto& f : futures) f.get();
  return true;
}

TEST(CommonConcurrencyTest, LinesKeepFlowingWhileTheHookAndLevelChange) {
  const NsCommon::LogLevel saved = NsCommon::LoggerCfg::getLogLevel();
  auto first = std::make_shared<CountingLogger>();
  auto second = std::make_shared<CountingLogger>();
  NsCommon::setLogger(first);
  constexpr int kThreads = 4;
  constexpr int kLines = 500;
  std::vector<std::future<void>> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.push_back(std::async(std::launch::async, [t] {
      for (int i = 0; i < kLines; ++i) ZMP_LOG(2, "[Test]: thread %d line %d", t, i);
    }));
  }
  for (int i = 0; i < 200; ++i) {
    NsCommon::setLogger(i % 2 == 0 ? second : first);
    NsCommon::LoggerCfg::setLogLevel(3 + i % 3);
  }
  ASSERT_TRUE(AllFinish(writers, 60s));
  NsCommon::setLogger(nullptr);
  NsCommon::LoggerCfg::setLogLevel(saved);
  // Level 2 passes every level set above, and a hook was always installed.
  EXPECT_EQ(first->lines + second->lines, kThreads * kLines);
}

TEST(CommonConcurrencyTest, EventsFireWhileObserversComeAndGo) {
  auto source = std::make_shared<Source>();
  auto steady = std::make_shared<CountingObserver>();
  setObserver(source, steady, "steady", EEventId::kEventId_DataReady);
  constexpr int kFires = 2000;
  std::vector<std::future<void>> firers;
  for (int t = 0; t < 2; ++t) {
    firers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < kFires; ++i) source->FireEvent(EEventId::kEventId_DataReady, nullptr);
    }));
  }
  std::vector<std::shared_ptr<CountingObserver>> extra;
  for (int i = 0; i < 200; ++i) {
    auto observer = std::make_shared<CountingObserver>();
    setObserver(source, observer, "extra", i % 2 ? EEventId::kEventId_DataReady : EEventId::kEventId_All);
    if (i % 3 == 0) removeObserver(source, observer, EEventId::kEventId_DataReady);
    if (i % 5 == 0) extra.clear();  // some observers die while registered
    extra.push_back(observer);
  }
  ASSERT_TRUE(AllFinish(firers, 60s));
  EXPECT_EQ(steady->calls, 2 * kFires);
}

TEST(CommonConcurrencyTest, EveryUnitSetIsTakenOnce) {
  Platform::Event event = Platform::Event::CreateEvt();
  ASSERT_TRUE(event);
  constexpr int kUnits = 500;
  std::atomic<int> taken{0};
  std::vector<std::future<void>> consumers;
  for (int t = 0; t < 2; ++t) {
    consumers.push_back(std::async(std::launch::async, [&] {
      for (int i = 0; i < kUnits / 2; ++i) {
        if (event.WaitForEvent(Platform::Event::kInfinite)) ++taken;
      }
    }));
  }
  for (int i = 0; i < kUnits; ++i) event.SetEvent();
  const bool finished = AllFinish(consumers, 60s);
  if (!finished) {
    for (int i = 0; i < kUnits; ++i) event.SetEvent();  // release any stuck waiter
    for (auto& c : consumers) c.wait();
  }
  ASSERT_TRUE(finished);
  EXPECT_EQ(taken, kUnits);
  EXPECT_FALSE(event.WaitForEvent(0));
}

}  // namespace

// The value pool: decoded values outlive their decode, the thread that made them and many
// chunks' worth of later values, and are freed on other threads. Run under ThreadSanitizer
// too; under AddressSanitizer a freed block stays poisoned, so a chunk carved again while a
// value in it lives would be reported.

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "amftesthelpers.h"
#include "zmpconnector/valuepool.h"
#include "zmpconnector/zmpconnectorutilities.h"

using namespace zmp;

namespace {

using namespace amftest;
using NsZmpConnector::detail::ValuePool;
namespace NsAmf = NsZmpConnector::NsAmf;

// An argument list of one object holding `records` records, and its text form.
struct Payload {
  std::shared_ptr<IByteBuffer> bytes;
  std::string text;
};

Payload recordsPayload(int records, const std::string& tag) {
  TNamedValueList members;
  for (int i = 0; i < records; ++i) {
    members.emplace_back("r" + std::to_string(i),
                         object({{"id", num(i)}, {"name", str(tag + " record number " + std::to_string(i))},
                                 {"flag", boolean(i % 2 == 0)}}));
  }
  auto values = std::make_shared<TValueList>(TValueList{str(tag), object(std::move(members))});
  Payload payload{NsAmf::getSerializedUserArguments(values), {}};
  for (const auto& value : *values) payload.text += describe(value) + ";";
  return payload;
}

std::string describeAll(const std::shared_ptr<TValueList>& values) {
  std::string out;
  if (values) {
    for (const auto& value : *values) out += describe(value) + ";";
  }
  return out;
}

// Enough records that one decode fills several chunks.
constexpr int kManyChunks = 3 * static_cast<int>(ValuePool::kChunkSize / 64);

TEST(ValuePool, ValuesOutliveLaterDecodesThatReuseTheirChunks) {
  const Payload kept = recordsPayload(3, "kept");
  const Payload churn = recordsPayload(kManyChunks, "churn");
  // One value of each decode is kept while everything else around it comes and goes.
  std::vector<std::shared_ptr<IPropertyValue>> survivors;
  for (int round = 0; round < 20; ++round) {
    auto values = NsAmf::getDeserializedUserArguments(kept.bytes);
    ASSERT_EQ(describeAll(values), kept.text);
    survivors.push_back(values->back());
    EXPECT_EQ(describeAll(NsAmf::getDeserializedUserArguments(churn.bytes)), churn.text);
  }
  const std::string keptObject = describe(NsAmf::getDeserializedUserArguments(kept.bytes)->back());
  for (const auto& survivor : survivors) EXPECT_EQ(describe(survivor), keptObject);
}

TEST(ValuePool, ValuesMadeOnOneThreadAreReadAndFreedOnAnother) {
  const Payload payload = recordsPayload(200, "cross");
  constexpr int kDecodes = 40;
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::shared_ptr<TValueList>> handed;
  bool done = false;

  std::thread consumer([&] {
    int seen = 0;
    for (;;) {
      std::shared_ptr<TValueList> values;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return !handed.empty() || done; });
        if (handed.empty()) break;
        values = std::move(handed.front());
        handed.pop_front();
      }
      // Read, then freed here while the producer goes on carving from its chunks.
      EXPECT_EQ(describeAll(values), payload.text);
      ++seen;
    }
    EXPECT_EQ(seen, kDecodes);
  });
  for (int i = 0; i < kDecodes; ++i) {
    auto values = NsAmf::getDeserializedUserArguments(payload.bytes);
    {
      std::lock_guard lock(mutex);
      handed.push_back(std::move(values));
    }
    ready.notify_one();
  }
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  ready.notify_one();
  consumer.join();
}

TEST(ValuePool, ValuesOutliveTheThreadThatMadeThem) {
  const Payload payload = recordsPayload(kManyChunks, "orphan");
  std::vector<std::shared_ptr<TValueList>> results;
  std::vector<std::thread> makers;
  constexpr int kThreads = 4;
  results.resize(kThreads);
  for (int i = 0; i < kThreads; ++i) {
    makers.emplace_back([&, i] { results[i] = NsAmf::getDeserializedUserArguments(payload.bytes); });
  }
  for (auto& maker : makers) maker.join();
  for (const auto& values : results) EXPECT_EQ(describeAll(values), payload.text);
  results.clear();  // freed after their threads are gone: their chunks go back to the heap
}

// Values made and freed by thread-local destructors that run after the pool has closed its
// thread's chunks: they still work, and nothing leaks (AddressSanitizer checks leaks).
TEST(ValuePool, ValuesMadeWhileAThreadEnds) {
  struct LateUser {
    std::shared_ptr<IPropertyValue> early;
    std::string seen;
    ~LateUser() {
      auto late = str("made after the pool closed this thread");
      seen = describe(late) + describe(early);
      early.reset();
      EXPECT_EQ(seen, "\"made after the pool closed this thread\"\"early\"");
    }
  };
  std::thread worker([] {
    // Constructed before the thread's first value, so destroyed after the pool's own end.
    thread_local LateUser user;
    user.early = str("early");
  });
  worker.join();
}

}  // namespace

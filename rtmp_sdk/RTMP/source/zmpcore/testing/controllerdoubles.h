#pragma once

// Doubles around one protocol controller: a sink and a pump for the chunk side, and an observer
// that records the events the controller fires.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zmpcommon/propertysheet.h"
#include "zmpcore/testing/testutil.h"
#include "zmpnetworkio/ibytes.h"

using namespace zmp;

namespace coretest {

class RecordingSink : public IBytesSink, public std::enable_shared_from_this<RecordingSink> {
 public:
  void PushBytes(std::shared_ptr<IByteBuffer> bytes) override {
    const Bytes in = ToBytes(bytes);
    received.insert(received.end(), in.begin(), in.end());
    ++calls;
  }
  Bytes received;
  int calls = 0;
};

class QueuePump : public IBytesPump, public std::enable_shared_from_this<QueuePump> {
 public:
  std::shared_ptr<IByteBuffer> FetchBytes() override {
    if (queue.empty()) return nullptr;
    auto front = queue.front();
    queue.pop_front();
    return front;
  }
  std::deque<std::shared_ptr<IByteBuffer>> queue;
};

class EventRecorder : public IEventObserver, public std::enable_shared_from_this<EventRecorder> {
 public:
  struct Event {
    EEventId id;
    std::shared_ptr<IPropertySheet> sheet;
  };
  void NotifyEvent(EEventId id, std::string, std::shared_ptr<IPropertySheet> sheet) override {
    std::lock_guard<std::mutex> guard(mutex);
    events.push_back({id, sheet});
  }
  int Count(EEventId id) const {
    std::lock_guard<std::mutex> guard(mutex);
    int n = 0;
    for (const auto& e : events) n += e.id == id ? 1 : 0;
    return n;
  }
  std::shared_ptr<IPropertySheet> Last(EEventId id) const {
    std::lock_guard<std::mutex> guard(mutex);
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->id == id) return it->sheet;
    return nullptr;
  }
  mutable std::mutex mutex;
  std::vector<Event> events;
};

}  // namespace coretest

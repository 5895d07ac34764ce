// The queue between the caller's thread, which adds remote-control actions, and the remote-control
// thread, which plays them: first in, first out, under a lock, and bounded so that a controller
// faster than the player cannot grow it without end.
#pragma once

#include "screen_control/AppShareEvent.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

class AppShareEventQueue {
 public:
  // Ten seconds of actions at one played every 10 ms.
  static constexpr size_t kMaxEvents = 1000;

  // False (the event dropped) when the queue is full.
  bool push(const AppShareEvent& event);
  std::optional<AppShareEvent> pop();
  void clear();
  size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<AppShareEvent> events_;
};

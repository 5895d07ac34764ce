#include "screen_control/AppShareEventQueue.h"

bool AppShareEventQueue::push(const AppShareEvent& event) {
  std::lock_guard lock(mutex_);
  if (events_.size() >= kMaxEvents) return false;
  events_.push_back(event);
  return true;
}

std::optional<AppShareEvent> AppShareEventQueue::pop() {
  std::lock_guard lock(mutex_);
  if (events_.empty()) return std::nullopt;
  AppShareEvent event = events_.front();
  events_.pop_front();
  return event;
}

void AppShareEventQueue::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

size_t AppShareEventQueue::size() const {
  std::lock_guard lock(mutex_);
  return events_.size();
}

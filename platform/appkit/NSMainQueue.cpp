#include "appkit/NSMainQueue.h"

#include <algorithm>

NSMainQueue& NSMainQueue::main() {
  static NSMainQueue queue;
  return queue;
}

NSMainQueue::TimerId NSMainQueue::after(int64_t delayMs, std::function<void()> block) {
  const int64_t delay = std::max<int64_t>(delayMs, 0);
  std::function<void(int64_t, int64_t)> wake;
  TimerId id = 0;
  int64_t due = 0;
  {
    std::lock_guard lock(mutex_);
    id = nextId_++;
    due = now_ + delay;
    blocks_.emplace(Key{due, id}, std::move(block));
    wake = wake_;
  }
  if (wake) wake(due, delay);
  return id;
}

void NSMainQueue::setWakeHook(std::function<void(int64_t, int64_t)> hook) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(hook);
}

size_t NSMainQueue::advanceTo(int64_t ms) { return advance(std::max<int64_t>(ms - nowMs(), 0)); }

void NSMainQueue::cancel(TimerId id) {
  std::lock_guard lock(mutex_);
  std::erase_if(blocks_, [id](const auto& entry) { return entry.first.id == id; });
}

bool NSMainQueue::isPending(TimerId id) const {
  std::lock_guard lock(mutex_);
  return std::any_of(blocks_.begin(), blocks_.end(), [id](const auto& entry) { return entry.first.id == id; });
}

int64_t NSMainQueue::nowMs() const {
  std::lock_guard lock(mutex_);
  return now_;
}

size_t NSMainQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return blocks_.size();
}

bool NSMainQueue::popDue(int64_t limit, std::function<void()>& block) {
  std::lock_guard lock(mutex_);
  if (blocks_.empty() || blocks_.begin()->first.due > limit) return false;
  auto node = blocks_.extract(blocks_.begin());
  now_ = std::max(now_, node.key().due);
  block = std::move(node.mapped());
  return true;
}

size_t NSMainQueue::runPending() {
  size_t ran = 0;
  std::function<void()> block;
  while (popDue(nowMs(), block)) {
    block();
    block = nullptr;
    ++ran;
  }
  return ran;
}

size_t NSMainQueue::advance(int64_t ms) {
  const int64_t target = nowMs() + std::max<int64_t>(ms, 0);
  size_t ran = 0;
  std::function<void()> block;
  while (popDue(target, block)) {
    block();
    block = nullptr;
    ++ran;
  }
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, target);
  return ran;
}

void NSMainQueue::resetForTesting() {
  std::map<Key, std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(blocks_);
    now_ = 0;
    wake_ = nullptr;
  }
}

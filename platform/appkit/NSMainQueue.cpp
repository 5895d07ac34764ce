#include "appkit/NSMainQueue.h"

#include <algorithm>

NSMainQueue& NSMainQueue::main() {
  static NSMainQueue queue;
  return queue;
}

NSMainQueue::TimerId NSMainQueue::after(int64_t delayMs, std::function<void()> block) {
  std::lock_guard lock(mutex_);
  const TimerId id = nextId_++;
  blocks_.emplace(Key{now_ + std::max<int64_t>(delayMs, 0), id}, std::move(block));
  return id;
}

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
  }
}

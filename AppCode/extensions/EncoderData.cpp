#include "extensions/EncoderData.h"

TEncoderData::~TEncoderData() { stopThread(); }

void TEncoderData::queueAudio(std::pair<const std::byte*, size_t> block) {
  {
    std::lock_guard guard(lock);
    queue->write(block.first, block.second);
    silence = false;
  }
  wakeUp.notify_all();
}

void TEncoderData::signalSilence() {
  {
    std::lock_guard guard(lock);
    silence = true;
  }
  wakeUp.notify_all();
}

TEncoderData::TWork TEncoderData::takeWork(CBuffer<std::byte>& pending, size_t unit, bool silenceReported) {
  std::unique_lock guard(lock);
  if (pending.unread() < unit) {
    wakeUp.wait(guard, [&] { return stop || queue->length() != 0 || (silence && !silenceReported); });
  }
  TWork work{stop, silence};
  if (work.stop) return work;
  const auto queued = queue->constBufferDescr();
  if (queued.second != 0) {
    pending.append(queued.first, queued.second);
    queue->remove(queued.second);
  }
  return work;
}

void TEncoderData::stopThread() {
  {
    std::lock_guard guard(lock);
    stop = true;
  }
  wakeUp.notify_all();
  if (!thread.joinable()) return;
  if (thread.get_id() != std::this_thread::get_id()) {
    thread.join();
  } else {
    thread.detach();  // the thread lets go of its own data as it ends
  }
}

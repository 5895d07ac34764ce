#include "audio_base/AudioLog.h"

#include <memory>
#include <mutex>

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<const CAudioLog::TSink> g_sink;
}  // namespace

void CAudioLog::setSink(TSink sink) {
  auto held = sink ? std::make_shared<const TSink>(std::move(sink)) : nullptr;
  std::lock_guard lock(g_sinkMutex);
  g_sink = std::move(held);
}

void CAudioLog::write(TAudioLogLevel level, std::string_view text, bool flush) {
  std::shared_ptr<const TSink> sink;
  {
    std::lock_guard lock(g_sinkMutex);
    sink = g_sink;
  }
  if (sink) (*sink)(level, text, flush);
}

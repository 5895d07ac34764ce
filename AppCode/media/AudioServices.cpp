#include "media/AudioServices.h"

#include <mutex>

namespace {
std::mutex g_mutex;
TAudioServiceFactories g_factories;

TAudioServiceFactories factories() {
  std::lock_guard lock(g_mutex);
  return g_factories;
}
}  // namespace

std::chrono::milliseconds IAudioPlayer::initialBufferDuration{500};

void setAudioServiceFactories(TAudioServiceFactories f) {
  std::lock_guard lock(g_mutex);
  g_factories = std::move(f);
}

std::unique_ptr<IAudioPlayer> IAudioPlayer::createAudioPlayer(unsigned rate, unsigned bits, unsigned channels,
                                                              bool native) {
  auto f = factories().player;
  return f ? f(rate, bits, channels, native) : nullptr;
}

std::shared_ptr<ISpeakerManager> ISpeakerManager::getSpeakerManager() {
  auto f = factories().speakerManager;
  return f ? f() : nullptr;
}

std::shared_ptr<IAudioWriterInput> createAudioWriterInput() {
  auto f = factories().writerInput;
  return f ? f() : nullptr;
}

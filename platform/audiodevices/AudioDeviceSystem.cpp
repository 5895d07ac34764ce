#include "audiodevices/AudioDeviceSystem.h"

#include "audiodevices/PulseAudioDeviceSystem.h"

#include <mutex>

namespace {
std::mutex g_systemMutex;
std::shared_ptr<IAudioDeviceSystem> g_installed;
std::shared_ptr<IAudioDeviceSystem> g_default;
}  // namespace

std::shared_ptr<IAudioDeviceSystem> IAudioDeviceSystem::get() {
  std::lock_guard lock(g_systemMutex);
  if (g_installed) return g_installed;
  if (!g_default) g_default = std::make_shared<CPulseAudioDeviceSystem>();
  return g_default;
}

void IAudioDeviceSystem::install(std::shared_ptr<IAudioDeviceSystem> system) {
  std::shared_ptr<IAudioDeviceSystem> previous;
  std::lock_guard lock(g_systemMutex);
  previous = std::move(g_installed);
  g_installed = std::move(system);
}

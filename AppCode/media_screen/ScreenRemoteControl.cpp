#include "media_screen/ScreenRemoteControl.h"

#include <mutex>

namespace {
std::mutex g_factoryMutex;
IScreenRemoteControl::Factory g_remoteControlFactory;
IScreenAudioCapture::Factory g_audioCaptureFactory;

template <typename Factory>
Factory copyOf(const Factory& factory) {
  std::lock_guard lock(g_factoryMutex);
  return factory;
}
}  // namespace

void IScreenRemoteControl::setFactory(Factory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_remoteControlFactory = std::move(factory);
}

std::unique_ptr<IScreenRemoteControl> IScreenRemoteControl::create(CScreenCamera& engine) {
  auto factory = copyOf(g_remoteControlFactory);
  return factory ? factory(engine) : nullptr;
}

void IScreenAudioCapture::setFactory(Factory factory) {
  std::lock_guard lock(g_factoryMutex);
  g_audioCaptureFactory = std::move(factory);
}

std::unique_ptr<IScreenAudioCapture> IScreenAudioCapture::create(CScreenCamera& engine) {
  auto factory = copyOf(g_audioCaptureFactory);
  return factory ? factory(engine) : nullptr;
}

#include "app_services/BrowserAudioHandler.h"

#include "bridge_media/AudioPacket.h"

namespace {
std::mutex g_instanceMutex;
std::unique_ptr<CBrowserAudioHandler> g_instance;
}  // namespace

CBrowserAudioHandler* CBrowserAudioHandler::getBrowserAudioHandler(CQuenthApp* app, bool create) {
  std::lock_guard lock(g_instanceMutex);
  if (!g_instance && create) g_instance.reset(new CBrowserAudioHandler(app));
  return g_instance.get();
}

void CBrowserAudioHandler::resetForTesting() {
  std::lock_guard lock(g_instanceMutex);
  g_instance.reset();
}

CBrowserAudioHandler::~CBrowserAudioHandler() {
  stop();
  chain.reset();
  player.reset();
}

void CBrowserAudioHandler::initializeParams(unsigned sampleRate, unsigned channels) {
  inputSampleRate = sampleRate;
  inputChannels = channels;
  createAudioManipulator();
}

void CBrowserAudioHandler::createAudioManipulator() {
  chain = IAudioManipulatorSet::createManipulatorSet();
  if (!chain) return;
  if (auto format = IAudioReformatter::createReformatter(sampleFloat, 1, sampleInt16, 1)) chain->manipulators.push_back(std::move(format));
  if (inputSampleRate != outputSampleRate) {
    if (auto rate = IAudioResampler::createResampler(sampleInt16, packingInterleaved, 1, inputSampleRate, outputSampleRate)) {
      chain->manipulators.push_back(std::move(rate));
    }
  }
}

bool CBrowserAudioHandler::createAudioPlayer() {
  auto created = IAudioPlayer::createAudioPlayer(outputSampleRate, 16, 1, nativeStreaming);
  if (!created) return false;
  created->setLiveMode(nativeStreaming);
  player = std::move(created);
  player->setVolume(100);
  player->pause(false);
  player->setNativeStreamMode(nativeStreaming);
  player->start();
  return true;
}

void CBrowserAudioHandler::consumeAudio(const float* samples, int count) {
  if (samples == nullptr || count <= 0) return;
  if (!chain) createAudioManipulator();
  if (!chain) return;
  const CBuffer<std::byte>* converted =
      chain->process({reinterpret_cast<const std::byte*>(samples), static_cast<size_t>(count) * sizeof(float)});
  if (!player && !createAudioPlayer()) return;
  auto packet = IAudioPacket::createFromBuffer(converted->data(), converted->unread(), outputSampleRate, 1, sampleInt16,
                                               packingInterleaved);
  player->consumeAudioPacket(std::chrono::milliseconds(0), packet.get());
}

void CBrowserAudioHandler::defaultSpeakerChanged() {
  if (!player) return;
  if (auto speakers = ISpeakerManager::getSpeakerManager()) player->changeOutputDevice(speakers->getDefaultDeviceIdx());
}

void CBrowserAudioHandler::stopBrowserAudio() {
  if (player) player->stopRequested();
}

void CBrowserAudioHandler::stop() {
  {
    std::lock_guard lock(queueMutex);
    stopWorker = true;
  }
  wake.notify_all();
  if (worker.joinable()) worker.join();
  std::lock_guard lock(queueMutex);
  queue.clear();
  stopWorker = false;
}

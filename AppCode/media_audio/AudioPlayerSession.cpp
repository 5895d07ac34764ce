#include "media_audio/AudioPlayerSession.h"

#include "media_audio/AudioDeviceLog.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/CoreAudioPlayer.h"
#include "media_audio/SpeakerManager.h"

#include <map>
#include <mutex>

namespace {
constexpr int kSharedPlayerKey = 1;

std::mutex g_AudioDevMutex;
uint64_t g_IdGen = 1;
std::map<int, std::shared_ptr<CoreAudioPlayer>> g_AudioPlayer;
size_t g_szAudioPlayerCount = 0;
bool g_bSingeAudioPlayer = false;
}  // namespace

CAudioPlayerSession::CAudioPlayerSession(unsigned sampleRate, unsigned bitsPerSample, unsigned channelCount,
                                         bool liveMode) {
  std::lock_guard lock(g_AudioDevMutex);
  sessionId_ = g_IdGen;
  audioLog(TAudioLogLevel::kInfo, "Created AudioSession with Sessiod id: {}", sessionId_);
  if (!g_bSingeAudioPlayer && !CAudioSettings::useEchoCanceller()) {
    audioLog(TAudioLogLevel::kInfo, "AEC is off");
    g_bSingeAudioPlayer = true;
  }
  const int key = g_bSingeAudioPlayer ? static_cast<int>(sessionId_) : kSharedPlayerKey;
  auto found = g_AudioPlayer.find(key);
  if (found == g_AudioPlayer.end() || !found->second->running()) {
    auto speakers = CSpeakerManager::getInstance();
    // A registered player that never started failed to open: the device list may have changed.
    if (found != g_AudioPlayer.end()) speakers->refreshDevices();
    auto player = std::make_shared<CoreAudioPlayer>(speakers->getDefaultDeviceIdx(), sampleRate, bitsPerSample,
                                                    channelCount, liveMode);
    g_AudioPlayer[key] = player;
    player->start();
  }
  audioLog(TAudioLogLevel::kInfo, "AudioSession using AudioPlayer at index: {}", key);
  player_ = g_AudioPlayer[key];
  ++g_IdGen;
  ++g_szAudioPlayerCount;
}

CAudioPlayerSession::~CAudioPlayerSession() {
  audioLog(TAudioLogLevel::kInfo, "Destroying AudioSession Sessiod id: {}", sessionId_);
  player_->removeStream(sessionId_);
  // The last reference to a player may go here: it stops and frees its device outside the lock.
  std::shared_ptr<CoreAudioPlayer> released;
  std::shared_ptr<CoreAudioPlayer> erased;
  std::lock_guard lock(g_AudioDevMutex);
  if (g_bSingeAudioPlayer) {
    auto found = g_AudioPlayer.find(static_cast<int>(sessionId_));
    if (found != g_AudioPlayer.end()) {
      erased = std::move(found->second);
      g_AudioPlayer.erase(found);
    }
  }
  released = std::move(player_);
  --g_szAudioPlayerCount;
  if (g_szAudioPlayerCount == 0 && !g_bSingeAudioPlayer) {
    auto shared = g_AudioPlayer.find(kSharedPlayerKey);
    if (shared != g_AudioPlayer.end()) {
      erased = std::move(shared->second);
      g_AudioPlayer.erase(shared);
    }
  }
}

void CAudioPlayerSession::resetRegistryForTesting() {
  std::map<int, std::shared_ptr<CoreAudioPlayer>> old;
  std::lock_guard lock(g_AudioDevMutex);
  old.swap(g_AudioPlayer);
  g_IdGen = 1;
  g_szAudioPlayerCount = 0;
  g_bSingeAudioPlayer = false;
}

bool CAudioPlayerSession::changeOutputDevice(unsigned speakerIndex) { return player_->changeOutputDevice(speakerIndex); }
void CAudioPlayerSession::feedEchoCanceller(bool feed) { player_->feedEchoCanceller(feed); }
bool CAudioPlayerSession::setInitialBufferDuration(std::chrono::milliseconds d) { return player_->setInitialBufferDuration(d); }
std::chrono::milliseconds CAudioPlayerSession::getInitialBufferDuration() { return player_->getInitialBufferDuration(); }
void CAudioPlayerSession::setLiveMode(bool live) { player_->setLiveMode(live); }
bool CAudioPlayerSession::getLiveMode() { return player_->getLiveMode(); }
void CAudioPlayerSession::setNativeStreamMode(bool native) { player_->setNativeStreamMode(native); }
bool CAudioPlayerSession::setPlaybackRate(double rate) { return player_->setPlaybackRate(rate); }
double CAudioPlayerSession::getPlaybackRate() { return player_->getPlaybackRate(); }
bool CAudioPlayerSession::start() { return player_->start(); }
bool CAudioPlayerSession::stop() { return player_->stop(); }
bool CAudioPlayerSession::pause(bool paused) { return player_->pause(paused); }
unsigned CAudioPlayerSession::getSampleRate() { return player_->getSampleRate(); }
unsigned CAudioPlayerSession::getBitsPerSample() { return player_->getBitsPerSample(); }
unsigned CAudioPlayerSession::getChannelCount() { return player_->getChannelCount(); }
TAudioSampleType CAudioPlayerSession::audioSampleType() { return player_->audioSampleType(); }
std::chrono::milliseconds CAudioPlayerSession::bufferedDuration() { return player_->bufferedDuration(sessionId_); }
std::chrono::milliseconds CAudioPlayerSession::totalPruned() { return player_->totalPruned(sessionId_); }
void CAudioPlayerSession::clearBufferedAudio() { player_->clearBufferedAudio(sessionId_); }
unsigned CAudioPlayerSession::getVolume() { return player_->getVolume(); }
void CAudioPlayerSession::setVolume(unsigned volume) { player_->setVolume(volume); }
void CAudioPlayerSession::setNonVoipStream() { player_->setNonVoipStream(sessionId_); }

bool CAudioPlayerSession::consumeAudioPacket(std::chrono::milliseconds duration, const IAudioPacket* packet) {
  player_->consumeAudioPacket(sessionId_, duration, packet);
  return true;
}

std::shared_ptr<IAudioWriterInput> CAudioPlayerSession::getaudioWriterInput() {
  auto player = player_;
  return player->getaudioWriterInput();
}

void CAudioPlayerSession::compressAndWriteAudio(bool write) {
  auto player = player_;
  player->compressAndWriteAudio(write);
}

bool CAudioPlayerSession::setOfflinePlaybackMode(bool offline) {
  auto player = player_;
  return player->setOfflinePlaybackMode(offline);
}

void CAudioPlayerSession::stopRequested() {
  auto player = player_;
  player->stopRequested();
}

// The unit tests' process state: a scripted device system with one default output device, a
// fresh speaker manager and session registry, the echo-cancelling setting and the audio log
// lines, restored at the end.
#pragma once

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "media_audio/AudioPlayerSession.h"
#include "media_audio/AudioSettings.h"
#include "media_audio/SpeakerManager.h"

#include "audio_base/AudioLog.h"
#include "bridge_media/AudioPacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class AudioDeviceFixture : public ::testing::Test {
 protected:
  static constexpr TAudioDeviceId kSpeakers = 10;

  void SetUp() override {
    devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(kSpeakers, "Speakers"));
    devices->changeDefault(TAudioScope::kOutput, kSpeakers);
    IAudioDeviceSystem::install(devices);
    setUseAec(L"");
    CAudioLog::setSink([this](TAudioLogLevel, std::string_view text, bool) {
      std::lock_guard lock(logMutex);
      logLines.emplace_back(text);
    });
    CSpeakerManager::resetForTesting();
    CAudioPlayerSession::resetRegistryForTesting();
  }
  void TearDown() override {
    CAudioPlayerSession::resetRegistryForTesting();
    CSpeakerManager::resetForTesting();
    CAudioLog::setSink({});
    CAudioSettings::setUseAecSourceForTesting({});
    IAudioDeviceSystem::install(nullptr);
  }

  void setUseAec(std::wstring value) {
    CAudioSettings::setUseAecSourceForTesting([value] { return value; });
  }
  bool logged(const std::string& text) {
    std::lock_guard lock(logMutex);
    return std::find(logLines.begin(), logLines.end(), text) != logLines.end();
  }

  static std::unique_ptr<IAudioPacket> packet16(const std::vector<int16_t>& samples, unsigned rate, unsigned channels = 1) {
    return IAudioPacket::createFromBuffer(reinterpret_cast<const std::byte*>(samples.data()),
                                          samples.size() * sizeof(int16_t), rate, channels, sampleInt16,
                                          packingInterleaved);
  }
  // `ms` milliseconds of a constant 16-bit value.
  static std::unique_ptr<IAudioPacket> constant16(int16_t value, unsigned rate, unsigned channels, unsigned ms) {
    return packet16(std::vector<int16_t>(static_cast<size_t>(rate) * ms / 1000 * channels, value), rate, channels);
  }

  std::shared_ptr<CScriptedAudioDevices> devices;
  std::mutex logMutex;
  std::vector<std::string> logLines;
};

// The process-wide list of audio output devices: display names for the page (the system default
// first, a transport suffix such as " (Bluetooth)"), device ids for the output player, the
// default index, a speaker the page selected and late-packet counts per stream. A refresh builds
// the new lists aside and swaps them in under the lock, so readers never see a list half built.
#pragma once

#include "media/AudioServices.h"

#include "audiodevices/AudioDeviceSystem.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class CSpeakerManager final : public ISpeakerManager {
 public:
  // The single instance, refreshed once when first made.
  static std::shared_ptr<CSpeakerManager> getInstance();

  CSpeakerManager() = default;
  ~CSpeakerManager() override;
  CSpeakerManager(const CSpeakerManager&) = delete;
  CSpeakerManager& operator=(const CSpeakerManager&) = delete;

  unsigned getSpeakerCount() override;
  std::vector<std::wstring> getSpeakerNames() override;
  std::wstring getSpeakerName(unsigned index) override;
  unsigned getSpeakerId(unsigned index) override;
  std::wstring getDefaultDeviceName() override;
  bool setDefaultAudioDevice(std::wstring name) override;
  bool setDefaultAudioDevice(unsigned index) override;
  unsigned getDefaultDeviceIdx() override;
  void refreshDevices() override;
  unsigned getDeviceIdxForNameOrDefault(std::wstring name) override;
  unsigned getSelectedSpeaker() override;
  bool setSelectedSpeaker(unsigned index) override;
  void incrementDelayedSoundPacket(const std::string& streamName) override;
  std::map<std::string, unsigned> getDelayedSoundPacketCounts() override;

  // The label a transport adds to a name; for USB the end of the model id.
  static std::string transportLabel(TAudioTransport transport, const std::optional<std::string>& modelUid);

  // Tests start from a fresh process state.
  static void resetForTesting();

 private:
  std::mutex mutex_;
  std::vector<std::wstring> names_;
  std::vector<TAudioDeviceId> ids_;
  std::map<std::string, unsigned> delayedPacketCounts_;
  unsigned defaultIndex_ = 0;
  std::optional<unsigned> ownOverride_;
  std::optional<unsigned> selectedSpeaker_;
  // The system the listener is registered with, and its id.
  std::weak_ptr<IAudioDeviceSystem> listenedSystem_;
  uint64_t listenerId_ = 0;
};

// The process-wide list of audio input devices, the system default first, and at most one live
// microphone per index: callers asking for the same index share one capture.
#pragma once

#include "media_audio/IMicrophone.h"

#include "audiodevices/AudioDeviceSystem.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class IMicrophoneManager {
 public:
  static std::shared_ptr<IMicrophoneManager> getMicrophoneManager();

  virtual bool refreshMicrophones() = 0;
  virtual bool hasDesktopMicrophone() const = 0;
  virtual unsigned getMicrophoneCount() const = 0;
  virtual std::wstring getMicrophoneName(unsigned index) const = 0;
  virtual std::wstring getDefaultMicrophoneName() const = 0;
  virtual std::vector<std::wstring> getMicrophoneNames() const = 0;
  // None for an index that names no listed device.
  virtual std::shared_ptr<IMicrophone> getMicrophone(unsigned index, std::wstring&& name) const = 0;

 protected:
  ~IMicrophoneManager() = default;
};

class CMicrophoneManager final : public IMicrophoneManager {
 public:
  static std::shared_ptr<CMicrophoneManager> getInstance();
  // Tests start from a fresh process state.
  static void resetForTesting();

  bool refreshMicrophones() override { return refreshMicrohoneNames(); }
  bool hasDesktopMicrophone() const override { return true; }
  unsigned getMicrophoneCount() const override;
  std::wstring getMicrophoneName(unsigned index) const override;
  std::wstring getDefaultMicrophoneName() const override;
  std::vector<std::wstring> getMicrophoneNames() const override;
  std::shared_ptr<IMicrophone> getMicrophone(unsigned index, std::wstring&& name) const override;

 private:
  bool refreshMicrohoneNames();

  mutable std::recursive_mutex lock_;
  unsigned inputDeviceCount_ = 0;
  std::vector<std::wstring> names_;
  std::vector<TAudioDeviceId> deviceIds_;
  std::wstring defaultName_;
  mutable std::map<unsigned, std::weak_ptr<IMicrophone>> instances_;
};

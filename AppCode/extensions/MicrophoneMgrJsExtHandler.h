// Handler of the "MicrophoneMgr" and "Microphone" extensions: the page lists the microphones,
// creates, starts, pauses and stops them, sets their volume, silence detection, codec and target
// stream, hears their activity levels and records a short local take that it can play back.
// The handler is the consumer of every microphone it creates: one compressor thread per started
// microphone ("AudioCompressor") encodes what the capture thread hands over and sends it along
// the routes, onto the meeting connection's stream or into the gateway.
//
// Lock order: micLock_, then encodersLock_; then an encoder entry's lock. The capture threads
// take encodersLock_ (never micLock_, which is held while a microphone is stopped and its
// capture thread joined) and the recordings' lock, one after the other, never together.
// activityLock_ and routesLock_ are taken alone. No lock is held while a route is called.
#pragma once

#include "extensions/EncoderData.h"
#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"
#include "extensions/LocalPlayback.h"
#include "extensions/LocalRecordings.h"
#include "extensions/MicrophoneRoutes.h"

#include "media_audio/IMicrophone.h"
#include "media_audio/MicrophoneManager.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class CQuenthApp;

class CMicrophoneMgrJsExtHandler : public CJsExtHandler, public IMicrophoneConsumer {
 public:
  static CMicrophoneMgrJsExtHandler* createMicrophoneMgrJsExtHandler(CQuenthApp* app);
  ~CMicrophoneMgrJsExtHandler() override;

  // Set before the page runs; later calls reach compressor threads started afterwards.
  void setRoutes(TMicrophoneRoutes routes);
  void defaultSpeakerChanged() {}

  bool refreshMicrophones();
  unsigned getMicrophoneCount();
  bool hasDesktopMicrophone();
  std::wstring getMicrophoneName(unsigned index);
  std::wstring getDefaultMicrophoneName();
  bool createMicrophone(unsigned index, std::wstring_view name, bool useGateway);
  bool startMicrophone(unsigned index, std::wstring_view name);
  bool stopMicrophone(unsigned index, std::wstring_view name, bool stopGatewayStream);
  bool pauseMicrophone(unsigned index, std::wstring_view name, bool pause);
  bool setMicrophoneVolume(unsigned index, std::wstring_view name, int volume);
  int getMicrophoneVolume(unsigned index, std::wstring_view name);
  bool setMicrophoneSilenceLevel(unsigned index, std::wstring_view name, unsigned level);
  unsigned getMicrophoneSilenceLevel(unsigned index, std::wstring_view name);
  bool setMicrophoneSilenceTimeout(unsigned index, std::wstring_view name, unsigned milliseconds);
  unsigned getMicrophoneSilenceTimeout(unsigned index, std::wstring_view name);
  bool setMicrophoneCodec(unsigned index, std::wstring_view name, TAudioCodec codec);
  std::optional<TAudioCodec> getMicrophoneCodec(unsigned index, std::wstring_view name);
  bool setTargetStreamId(unsigned index, std::wstring_view name, const std::string& streamId);
  std::string getTargetStreamId(unsigned index, std::wstring_view name);
  bool startLocalRecording(unsigned index, std::wstring_view name, bool start);
  uint32_t recordingDuration(unsigned index, std::wstring_view name);
  bool playLocalRecording(unsigned index, std::wstring_view name);
  bool stopLocalRecordingPlayback();
  bool clearLocalRecording(unsigned index, std::wstring_view name);
  int getAttenuationParam(unsigned index, std::wstring_view name);
  bool setAttenuationParam(unsigned index, std::wstring_view name, int value);

  // IMicrophoneConsumer
  std::chrono::milliseconds preferredDuration(const IMicrophone* microphone) const override;
  void microphoneInitialized(const IMicrophone* microphone, TMicrophoneMode mode) override;
  void handleAudioBuffer(const IMicrophone* microphone, std::pair<const std::byte* const, size_t> block,
                         const TMicrophoneMode& mode) override;
  void sendSilencePacket(const IMicrophone* microphone) override;

  static constexpr unsigned kPlaybackStream = 1;  // the take's stream on its playback player
  static constexpr std::chrono::milliseconds kDefaultUnitDuration{30};

 protected:
  explicit CMicrophoneMgrJsExtHandler(CQuenthApp* app);
  // Ends the playback and stops every microphone, joining their threads. The most derived
  // destructor calls it first: the capture threads call this object until then.
  void stopEverything();

 private:
  // The page's activity-level callback of one microphone; `pending` while a level is on its way.
  struct TCallbackDetails {
    TJsCallback callback;
    std::atomic<bool> pending{false};
  };

  void addPageFunctions();
  void addControlFunctions();
  std::shared_ptr<IMicrophone> findMicrophone(unsigned index) const;
  std::shared_ptr<TEncoderData> findEncoder(unsigned index) const;
  TMicrophoneRoutes routes() const;
  void setActivityLevelCallback(unsigned index, CefRefPtr<CefV8Value> function);
  void callActivityLevelCallback(unsigned index, int level);
  void audioCompressorThread(unsigned index, std::shared_ptr<IMicrophone> microphone, TEncoderData* data,
                             const std::string& streamId);
  void localPlaybackThreadBody(unsigned index);

  [[maybe_unused]] CQuenthApp* app_;
  std::shared_ptr<IMicrophoneManager> micManager_;
  mutable std::recursive_mutex micLock_;
  std::map<unsigned, std::shared_ptr<IMicrophone>> microphones_;
  mutable std::mutex encodersLock_;
  std::map<unsigned, std::shared_ptr<TEncoderData>> encoders_;
  CLocalRecordings recordings_;
  CLocalPlayback playback_;
  mutable std::mutex activityLock_;
  // Entries are never removed, so a posted level may hold on to its record.
  std::map<unsigned, std::unique_ptr<TCallbackDetails>> activityCallbacks_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> gatewayMode_{false};
  mutable std::mutex routesLock_;
  TMicrophoneRoutes routes_;
  IMPLEMENT_REFCOUNTING(CMicrophoneMgrJsExtHandler);
};

class MacMicrophoneMgrJsExtHandler final : public CMicrophoneMgrJsExtHandler {
 public:
  explicit MacMicrophoneMgrJsExtHandler(CQuenthApp* app) : CMicrophoneMgrJsExtHandler(app) {}
  ~MacMicrophoneMgrJsExtHandler() override { stopEverything(); }
};

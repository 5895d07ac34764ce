// Handler of the "AudioPlayer" extension: the page lists the speakers, chooses the one meeting
// audio plays on, and reads how many packets of each received stream came too late. It keeps no
// device state: every function asks the process's speaker manager anew.
#pragma once

#include "extensions/JsExtHandler.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class CQuenthApp;

class CAudioPlayerJsExtHandler : public CJsExtHandler {
 public:
  static CAudioPlayerJsExtHandler* createAudioPlayerJsExtHandler(CQuenthApp* app);

  // Called after the page chose a speaker that the manager accepted (the application passes the
  // change on to the other handlers).
  void setSpeakerChangedListener(std::function<void()> listener) { speakerChanged_ = std::move(listener); }

  virtual void refreshDevices();
  virtual unsigned getDevicesCount();
  virtual std::vector<std::wstring> getDevicesNames();
  // The default speaker's name and index.
  virtual std::pair<std::wstring, int> getDefaultDeviceDescr();

 protected:
  explicit CAudioPlayerJsExtHandler(CQuenthApp* app);

 private:
  CefRefPtr<CefV8Value> setDefaultAudioPlayer(const JsArguments& args);
  CefRefPtr<CefV8Value> delayedAudioPacketCounts();

  [[maybe_unused]] CQuenthApp* app_;
  std::function<void()> speakerChanged_;
  IMPLEMENT_REFCOUNTING(CAudioPlayerJsExtHandler);
};

class MacAudioPlayerJsExtHandler final : public CAudioPlayerJsExtHandler {
 public:
  explicit MacAudioPlayerJsExtHandler(CQuenthApp* app) : CAudioPlayerJsExtHandler(app) {}
};

// The platform OfflineRecorder handler: it drives its offline recorder (the meeting window's
// image and the players' audio into a movie) and the browser-audio player. The recorder's file
// path is the recorder's own: the completed event and a discard use the file it actually wrote.
#pragma once

#include "extensions/OfflineRecorderJsExtHandler.h"

#include "app_services/BrowserAudioHandler.h"

#include <memory>
#include <mutex>
#include <string>

class MacOfflineRecorderJsExtHandler final : public COfflineRecorderJsExtHandler {
 public:
  explicit MacOfflineRecorderJsExtHandler(CQuenthApp* app);
  ~MacOfflineRecorderJsExtHandler() override;

  bool start(const RecorderParameter& parameters, const std::string& finalPath, bool recordSilently) override;
  bool pause(bool paused) override;
  bool stop(bool discard) override;
  std::wstring selectFinalPath(const std::wstring& suggestion) override;
  std::wstring getDefaultFilepath() override;
  void initializeBrowserAudioParams(unsigned sampleRate, unsigned channels) override;
  void consumeBrowserAudioAudio(float* samples, int count) override;
  void setNativeStreamingMode(bool on) override;
  void defaultSpeakerChanged() override;
  void stopBrowserAudio() override;
  void setWindowSource(std::shared_ptr<IRecorderWindowSource> source) override;

 private:
  // The recorder's window source: whatever the application set, read at every capture.
  class CWindowSourceSlot : public IRecorderWindowSource {
   public:
    bool captureWindow(TRecorderImage& image) override;
    void set(std::shared_ptr<IRecorderWindowSource> source);

   private:
    std::mutex mutex_;
    std::shared_ptr<IRecorderWindowSource> source_;
  };

  [[maybe_unused]] CQuenthApp* app_;
  bool started_ = false;
  std::wstring finalPath_;
  CBrowserAudioHandler* browserAudio_;
  CWindowSourceSlot window_;
  // Last, so that it goes first: its thread's final event still finds the handler whole.
  std::unique_ptr<CMacOfflineRecorder> recorder_;
};

// Handler of the "OfflineRecorder" extension: the page starts, pauses and stops a recording of
// the meeting window with the meeting's audio, asks for a file name, proposes a folder, closes
// the recording window in the browser process and hears when the file is written. The page's
// own audio reaches it from the browser process; it forwards it to the browser-audio player.
#pragma once

#include "extensions/JsCallback.h"
#include "extensions/JsExtHandler.h"

#include "offline_recorder/OfflineRecorder.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class CQuenthApp;

class COfflineRecorderJsExtHandler : public CJsExtHandler {
 public:
  // The participant's answer to the save panel opened in a folder with a file name; none when
  // cancelled.
  using TSavePanel = std::function<std::optional<std::wstring>(const std::string& directory, const std::string& name)>;

  static COfflineRecorderJsExtHandler* createOfflineRecorderJsExtHandler(CQuenthApp* app);

  virtual bool start(const RecorderParameter& parameters, const std::string& finalPath, bool recordSilently) = 0;
  virtual bool pause(bool paused) = 0;
  // With `discard` the recorder deletes the file it wrote.
  virtual bool stop(bool discard) = 0;
  virtual std::wstring selectFinalPath(const std::wstring& suggestion) = 0;
  virtual std::wstring getDefaultFilepath() = 0;
  virtual void initializeBrowserAudioParams(unsigned sampleRate, unsigned channels) = 0;
  virtual void consumeBrowserAudioAudio(float* samples, int count) = 0;
  virtual void setNativeStreamingMode(bool on) = 0;
  virtual void defaultSpeakerChanged() = 0;
  virtual void stopBrowserAudio() = 0;

  // The application's sources: the meeting window's image and the save panel. Set before the
  // page runs.
  virtual void setWindowSource(std::shared_ptr<IRecorderWindowSource> source) = 0;
  void setSavePanel(TSavePanel panel) { savePanel_ = std::move(panel); }

  // Any thread: the browser whose page last called start (0 before that).
  int recordingBrowser() const { return recordingBrowser_.load(); }

  // Any thread: the recorder wrote (or discarded) its file.
  void dispatchCompletedEvent(const std::string& size, const std::string& filename, uint32_t fps);

  // The recording settings of the page's settings object; the defaults without one.
  static RecorderParameter parametersFrom(const Json::Value* settings);

 protected:
  COfflineRecorderJsExtHandler();
  const TSavePanel& savePanel() const { return savePanel_; }
  // Setting the progress handler sets no result and still counts as handled.
  bool executeResult(const CefString& name, bool hasResult) const override;

 private:
  TJsCallback completedHandler_;
  TSavePanel savePanel_;
  std::atomic<int> recordingBrowser_{0};
  IMPLEMENT_REFCOUNTING(COfflineRecorderJsExtHandler);
};

// The offline recorder: the meeting window at a fixed frame rate and the application's audio,
// written into a QuickTime movie at a path the page names. COfflineRecorder holds the recording
// thread and the pause; CMacOfflineRecorder the movie. initialize, start, pause and stop come
// from one thread (the page's); the recording runs on its own thread ("OfflineRecorder").
#pragma once

#include "offline_recorder/MovieWriter.h"
#include "offline_recorder/RecorderSources.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct RecorderParameter {
  uint32_t width = 0, height = 0, frameRate = 0, bitsPerPixel = 32, bandwidth = 0, audioChannels = 1,
           audioSampleRate = 48000, reserved = 0;
};

class COfflineRecorder {
 public:
  virtual ~COfflineRecorder();
  // False for a request that cannot be recorded (see the subclass).
  virtual bool initialize(const RecorderParameter& params, const std::string& finalPath, bool isRecordSilently) = 0;
  // Waits for a previous recording to end, then records.
  virtual bool start();
  virtual bool pause(bool paused);
  virtual void stop(bool discard) = 0;

 protected:
  virtual void GetStageBitBuffer() = 0;
  virtual void sendRecorderFinalResponse() = 0;
  // Waits while paused; false when woken for a stop.
  void waitWhilePaused(const std::function<bool()>& stopping);
  void joinThread();

  std::thread thread_;
  std::atomic<bool> paused_{false};
  std::atomic<bool> discard_{false};
  std::mutex pauseMutex_;
  std::condition_variable pauseCondition_;
};

enum TRecordingState : int { kRecordingIdle = 0, kRecording = 1, kRecordingStopRequested = 2 };

struct TRecorderHooks {
  IRecorderWindowSource* window = nullptr;
  IRecorderAudioTap* audio = nullptr;
  // The movie is done: size text ("12.35MB", empty when discarded), file path, frame rate.
  std::function<void(const std::string& size, const std::string& filename, uint32_t fps)> completed;
  // Fits the meeting window to the recording: maximised, or the capture size.
  std::function<void(bool maximize, int width, int height)> fitWindow;
};

class CMacOfflineRecorder : public COfflineRecorder {
 public:
  explicit CMacOfflineRecorder(TRecorderHooks hooks);
  ~CMacOfflineRecorder() override;
  // Refuses a frame rate of 0, a path that is not absolute or that holds "..", and an empty size.
  bool initialize(const RecorderParameter& params, const std::string& finalPath, bool isRecordSilently) override;
  // The recording state is set before the thread runs, so a stop asked for right after is kept.
  bool start() override;
  // Pausing also stops the audio at once: nothing is written while paused.
  bool pause(bool paused) override;
  void stop(bool discard) override;
  bool stopRequested() const { return state_ == kRecordingStopRequested; }
  void setRecordingState(TRecordingState state);
  TRecordingState recordingState() const { return state_; }
  // The file the last recording went to.
  std::string filePath() const;
  int captureWidth() const { return captureWidth_; }
  int captureHeight() const { return captureHeight_; }

  // The rows a window image's title and border take at the top and bottom, found by comparing
  // rows down one column near the right edge; bounded for images too small for the scan, and for
  // a column without any edge (nothing more to cut).
  static void calculateCropSize(const TRecorderImage& image, uint32_t& top, uint32_t& bottom);
  // The first of path, path_1.ext, path_2.ext, ... that does not exist.
  static std::string freeFileName(const std::string& path);

 protected:
  void GetStageBitBuffer() override;
  void sendRecorderFinalResponse() override;

 private:
  // Switches the audio on (only while recording and not paused) or off.
  void compressAndWriteAudio(bool on);
  bool captureWindow(TRecorderImage& cropped);

  TRecorderHooks hooks_;
  std::atomic<TRecordingState> state_{kRecordingIdle};
  // Lock order: audioMutex_, then pauseMutex_ or the tap's own lock (which the writer's follows).
  // mutex_ is never held while another lock is taken.
  std::mutex audioMutex_;     // the audio switch and the pause it depends on
  mutable std::mutex mutex_;  // the path and the writer's presence
  uint32_t frameRate_ = 1;
  int captureWidth_ = 1280, captureHeight_ = 720;
  uint32_t videoWidth_ = 2560, videoHeight_ = 1440;
  uint32_t topMargin_ = 0, bottomMargin_ = 0;
  std::string filePath_;
  bool recordSilently_ = false;
  bool createdFile_ = false;
  std::shared_ptr<CMovieWriter> writer_;
};

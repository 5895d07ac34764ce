// Plays the page's own audio in the renderer: mono 32-bit float samples are converted to 16-bit
// integers at 48000 Hz and played on the current default speaker.
#pragma once

#include "bridge_media/AudioPacket.h"
#include "media/AudioServices.h"

#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CQuenthApp;

class CBrowserAudioHandler {
 public:
  // The process's handler; made first when there is none and `create` is set.
  static CBrowserAudioHandler* getBrowserAudioHandler(CQuenthApp* app, bool create);
  // Drops the process's handler (tests).
  static void resetForTesting();

  virtual ~CBrowserAudioHandler();

  void initializeParams(unsigned sampleRate, unsigned channels);
  void consumeAudio(const float* samples, int count);
  void setNativeStreamingMode(bool on) { nativeStreaming = on; }
  void defaultSpeakerChanged();
  void stopBrowserAudio();
  // Ends a worker thread if one runs and empties the packet queue; safe to repeat.
  void stop();

  bool hasPlayer() const { return player != nullptr; }
  size_t conversionStages() const { return chain ? chain->manipulators.size() : 0; }
  unsigned inputRate() const { return inputSampleRate; }

 private:
  explicit CBrowserAudioHandler(CQuenthApp* app) : app(app) {}
  void createAudioManipulator();
  bool createAudioPlayer();

  [[maybe_unused]] CQuenthApp* app;
  std::unique_ptr<IAudioPlayer> player;
  unsigned inputSampleRate = 48000;
  unsigned inputChannels = 1;
  unsigned outputSampleRate = 48000;
  std::unique_ptr<IAudioManipulatorSet> chain;
  std::list<std::unique_ptr<IAudioPacket>> queue;
  std::mutex queueMutex;
  std::thread worker;
  std::condition_variable wake;
  bool stopWorker = false;
  bool nativeStreaming = false;
};

// Writes a QuickTime movie: H.264 video (libx264) scaled to the movie size and AAC audio, 48000 Hz
// mono. Video and audio may come from different threads.
#pragma once

#include "offline_recorder/RecorderSources.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class CMovieWriter {
 public:
  CMovieWriter();
  ~CMovieWriter();
  CMovieWriter(const CMovieWriter&) = delete;
  CMovieWriter& operator=(const CMovieWriter&) = delete;

  // Creates the file; false (and a reason in `error`) when it cannot. Odd sizes are made even.
  bool open(const std::string& path, int width, int height, int frameRate, std::string& error);
  // A frame at `time100ns` (100-ns units from the start); times that do not rise are moved on.
  bool writeVideo(const TRecorderImage& image, int64_t time100ns);
  void writeAudio(const int16_t* samples, size_t frames);
  // Flushes the encoders and closes the file; further writes are ignored.
  void finish();

  static constexpr int kSampleRate = 48000;

 private:
  struct State;
  std::mutex mutex_;
  std::unique_ptr<State> state_;
};

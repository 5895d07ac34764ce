// What the offline recorder records from: the image of the meeting window and the audio the
// application plays (the output player's tap), each behind a narrow interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

// One window image: 32-bit pixels, bytes B, G, R, A in memory, rows top to bottom.
struct TRecorderImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 4
};

class IRecorderWindowSource {
 public:
  virtual ~IRecorderWindowSource() = default;
  // False when no image can be had (the recording then ends).
  virtual bool captureWindow(TRecorderImage& image) = 0;
};

// 16-bit mono samples at 48000 Hz, as the player renders them; called on the player's thread.
using TRecorderAudioSink = std::function<void(const int16_t* samples, size_t frames)>;

class IRecorderAudioTap {
 public:
  virtual ~IRecorderAudioTap() = default;
  // Starts handing rendered audio to `sink`; an empty sink stops it. Once this returns with an
  // empty sink, the previous sink is not called any more.
  virtual void setRecorderSink(TRecorderAudioSink sink) = 0;
};

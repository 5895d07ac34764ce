// The bridge to the VP6 encoder's driver entry: one encoder instance, its format records and
// its settings record, kept in step with the frame state it is handed.
#pragma once

#include "app_base/Geometry.h"
#include "bridge_videocodecs/VP6ConfigRecord.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace details {

struct TVideoCompressInit {
  CSize inputSize;
  CSize outputSize;
  int mode = 1;  // 0, 1 or 2
};

enum TVP6FrameKind : int { kVP6KeyFrame = 0, kVP6DeltaFrame = 1 };

struct TVP6VideoState {
  int frameNumber = 0;
  int inputFormat = 0;  // 24-bit RGB rows
  std::byte* pixels = nullptr;
  int keyFrameInterval = 0;
  uint8_t forceKeyFrame = 0;
  int maxBitRate = 0;     // bits per second
  int targetBitRate = 0;  // bits per second
  int quality = 0;        // 0 to 100
  int speed = 0;          // 0 to 100
  int modeSelector = 0;   // 0 to 2
  // Written by CompressVideo.
  int compressedLength = 0;
  const std::byte* compressedData = nullptr;
  int frameKind = kVP6DeltaFrame;
};

// Results of InitVideoCompressor and CompressVideo.
constexpr int kVP6Ok = 0;
constexpr int kVP6Failed = -1;
constexpr int kVP6Refused = -2;

class VP6VideoCompressor {
 public:
  enum TState : int { kCreated = 1, kCompressing = 2, kCompressed = 3 };

  VP6VideoCompressor();
  ~VP6VideoCompressor();
  VP6VideoCompressor(const VP6VideoCompressor&) = delete;
  VP6VideoCompressor& operator=(const VP6VideoCompressor&) = delete;

  int InitVideoCompressor(const TVideoCompressInit& init);
  int CompressVideo(TVP6VideoState& state);

  // Brings the settings record in line with `state`; true when anything changed.
  bool checkTVideoStateChange(const TVP6VideoState& state);
  const vp6drv::EncoderStateRecord& configuration() const { return config_.fields; }
  bool hasInstance() const { return instance_ != 0; }
  TState state() const { return state_; }

 private:
  struct TLastSent {
    int keyFrameInterval = 0;
    int maxBitRate = 0;
    int targetBitRate = 0;
    int quality = 0;
    int speed = 0;
  };
  void closeInstance();
  int64_t send(uint32_t message, const void* first, int64_t second);

  TState state_ = kCreated;
  bool started_ = false;
  uint64_t instance_ = 0;
  vp6drv::BitmapFormat input_{};
  vp6drv::BitmapFormat output_{};
  TVP6ConfigRecord config_;
  TLastSent last_;
  std::unique_ptr<std::byte[]> compressed_;
  size_t compressedBytes_ = 0;
};

}  // namespace details

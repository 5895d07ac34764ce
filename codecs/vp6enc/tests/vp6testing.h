// Test helpers: synthetic pictures, the encoder driven through its driver procedure, and
// FFmpeg's VP6 decoder as the independent peer.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vp6enc/vp6driver.h"

namespace vp6test {

// A planar picture; `alpha` is empty unless the picture carries one.
struct Planes {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> y, u, v, alpha;
};

enum class Pattern { kGradient, kMovingSquares, kNoise, kTestCard };

// An I420 picture (rows top to bottom) of the given pattern at frame `frame`.
Planes MakePicture(Pattern pattern, int width, int height, int frame);
std::vector<uint8_t> PackI420(const Planes& p);
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);

// Decodes VP6 frames with libavcodec.
class Decoder {
 public:
  // `flipped` selects the codec id that turns pictures over; `alpha` the alpha variant.
  Decoder(bool alpha, bool flipped);
  ~Decoder();
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  // False when the decoder rejects the frame.
  bool Decode(const std::vector<uint8_t>& frame, Planes* out);
  std::string error() const { return error_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string error_;
};

struct EncodedFrame {
  std::vector<uint8_t> bytes;
  bool key = false;
};

// One encoder instance opened through DriverProcVP6.
class DriverEncoder {
 public:
  DriverEncoder(uint32_t variant, int width, int height, uint32_t compression = 0x30323449 /* I420 */,
                int bitCount = 12, bool alpha = false);
  ~DriverEncoder();
  DriverEncoder(const DriverEncoder&) = delete;
  DriverEncoder& operator=(const DriverEncoder&) = delete;

  bool ok() const { return ok_; }
  // The state record as the compressor wrapper sends it, adjusted by `adjust`.
  template <typename F>
  int64_t Configure(F adjust) {
    std::vector<uint8_t> record(2048, 0);
    DriverProcVP6(handle_, 0, vp6drv::kGetState, reinterpret_cast<intptr_t>(record.data()), 2048);
    auto set = [&](int offset, int32_t v) { std::memcpy(record.data() + offset, &v, 4); };
    set(12, width_);
    set(16, height_);
    set(28, 30);
    set(32, 1);
    adjust(set);
    return DriverProcVP6(handle_, 0, vp6drv::kSetState, reinterpret_cast<intptr_t>(record.data()), 2048);
  }
  // Begins again in the banded layout: one stream of `instanceLimit` bands at `bitsPerSecond`,
  // 30 frames per second; the driver's result.
  int64_t BeginBanded(int instanceLimit, int bitsPerSecond);
  // Compresses one picture; returns the driver's result.
  int64_t Encode(const std::vector<uint8_t>& pixels, EncodedFrame* out, bool forceKey = false,
                 uint64_t timeStamp = 0);
  // The encoder's reconstruction of its last frame (in the encoder's row order).
  Planes Reconstruction(bool alphaEncoder = false) const;
  // The converted source picture the encoder coded last.
  Planes Source() const;
  vp6drv::Vp6DriverInstance* instance() const {
    return reinterpret_cast<vp6drv::Vp6DriverInstance*>(static_cast<uintptr_t>(handle_));
  }
  uint64_t handle() const { return handle_; }
  int64_t capacity() const { return capacity_; }

 private:
  uint64_t handle_ = 0;
  int width_;
  int height_;
  vp6drv::BitmapFormat input_{};
  vp6drv::BitmapFormat output_{};
  int64_t capacity_ = 0;
  bool ok_ = false;
};

// Encodes the pictures (I420) and decodes every non-empty frame, checking it against the
// encoder's reconstruction; returns an empty text or what went wrong. Counts go to the outputs.
struct SequenceStats {
  int frames = 0;
  int emptyFrames = 0;
  int keyFrames = 0;
  std::vector<int> keyAt;
  std::vector<int> widths;
};
// `decoder` carries the decoding state across calls; null decodes with a fresh one.
std::string EncodeDecodeMatches(DriverEncoder& encoder, const std::vector<std::vector<uint8_t>>& pictures,
                                SequenceStats* stats, Decoder* decoder = nullptr);

// Rows of a plane in reverse order (the encoder codes pictures bottom row first).
std::vector<uint8_t> FlipRows(const std::vector<uint8_t>& plane, int width, int height);

}  // namespace vp6test

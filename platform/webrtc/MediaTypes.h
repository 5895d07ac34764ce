// The media values that flow from a source through a track's pipes to an upstream connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace webrtc {

struct AudioConfig {
  int clockRate = 48000;
  int channelCount = 1;
};

struct VideoConfig {
  int width = 1280;
  int height = 720;
  int frameRate = 30;
};

// Byte order of each pixel as it lies in memory.
enum class PixelFormat {
  kRgba,   // R, G, B, A: 4 bytes a pixel
  kBgr24,  // B, G, R: 3 bytes a pixel
  kI420,   // planar Y, U, V, chroma halved both ways
};

int bytesPerPixel(PixelFormat format);  // 0 for planar formats

using DataBuffer = std::shared_ptr<const std::vector<std::uint8_t>>;

// A picture in one of the formats; for packed formats `stride` is the length of a row in bytes,
// for I420 the planes follow each other with strides width, (width + 1) / 2, (width + 1) / 2.
struct VideoBuffer {
  int width = 0;
  int height = 0;
  int stride = 0;
  PixelFormat format = PixelFormat::kRgba;
  DataBuffer data;
};

struct VideoFrame {
  VideoBuffer buffer;
  std::int64_t timestampMs = 0;
};

// Interleaved signed 16-bit little-endian samples.
struct AudioFrame {
  AudioConfig config;
  DataBuffer data;
  int durationMs = 0;
  std::int64_t timestampMs = 0;
};

struct EncodedFrame {
  std::vector<std::uint8_t> data;
  bool keyFrame = false;
  std::uint32_t rtpTimestamp = 0;  // in the codec's RTP clock
  int width = 0;
  int height = 0;
};

// One RTP payload with what the RTP header needs; sequence numbers and SSRC are the sender's.
struct RtpPayload {
  std::vector<std::uint8_t> data;
  std::uint32_t rtpTimestamp = 0;
  bool marker = false;
};

using MediaUnit = std::variant<VideoFrame, AudioFrame, EncodedFrame, RtpPayload>;

}  // namespace webrtc

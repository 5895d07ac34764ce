// Encoders of camera and screen frames into RTMP video message bodies.
#pragma once

#include "app_base/Geometry.h"
#include "audio_base/Buffer.h"
#include "bridge_media/MediaMessages.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <utility>

namespace NsQuenth {

struct TVideoEncoderSettings {
  CSize frameSize;
  int frameRate = 15;
  int keyFrameInterval = 80;
  int bandwidth = 614400;  // bits per second
  int quality = 100;       // 0 to 100
  int bytesPerPixel = 3;
  int reserved1 = 1;
  int reserved2 = 41;
  bool reserved3 = false;
};

class ICompressorConsumer {
 public:
  virtual ~ICompressorConsumer() = default;
  // `payload` is a whole RTMP video message body.
  virtual bool handleCompressedData(bool keyFrame, const CBuffer<std::byte>& payload,
                                    std::chrono::milliseconds timestamp) = 0;
};

class IVideoEncoder {
 public:
  virtual ~IVideoEncoder() = default;
  virtual bool initialized() const = 0;
  virtual bool init(const TVideoEncoderSettings* settings, ICompressorConsumer* consumer) = 0;
  // `pixels` holds one frame of the settings' size: 24-bit red-green-blue rows, top row first,
  // each padded to a multiple of four bytes.
  virtual bool compressFrame(std::pair<std::byte*, size_t> pixels, CSize size, int bitsPerPixel,
                             std::chrono::milliseconds timestamp) = 0;

  // A new encoder for VP6 (4); none for any other codec.
  static std::unique_ptr<IVideoEncoder> getVideoCompressor(TVideoCodec codec);
  // The depth of the frames that the encoder of each codec takes.
  static const std::map<TVideoCodec, int> bitDepthForCompressor;
};

}  // namespace NsQuenth

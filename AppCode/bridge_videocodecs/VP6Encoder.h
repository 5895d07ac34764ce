// Camera and screen frames into VP6 video message bodies, through the VP6 encoder's bridge.
#pragma once

#include "bridge_videocodecs/VP6VideoCompressor.h"
#include "bridge_videocodecs/VideoEncoder.h"

#include <memory>

class CVP6Encoder : public NsQuenth::IVideoEncoder {
 public:
  CVP6Encoder();
  ~CVP6Encoder() override;

  bool initialized() const override { return initialized_; }
  bool init(const NsQuenth::TVideoEncoderSettings* settings, NsQuenth::ICompressorConsumer* consumer) override;
  bool compressFrame(std::pair<std::byte*, size_t> pixels, CSize size, int bitsPerPixel,
                     std::chrono::milliseconds timestamp) override;

  // The bridge, once the first frame has created it.
  const details::VP6VideoCompressor* compressor() const { return compressor_.get(); }

 private:
  bool initialized_ = false;
  details::TVP6VideoState state_;
  details::TVideoCompressInit init_;
  NsQuenth::TVideoEncoderSettings settings_;
  std::unique_ptr<details::VP6VideoCompressor> compressor_;
  NsQuenth::ICompressorConsumer* consumer_ = nullptr;
  CBuffer<std::byte> output_{0};
};

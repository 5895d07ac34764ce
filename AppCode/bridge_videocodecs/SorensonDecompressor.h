// Sorenson Spark (codec 2) messages into 32-bit bitmaps.
#pragma once

#include "bridge_videocodecs/VideoDecompressor.h"

class CAvVideoDecoder;

class CSorensonDecompressor : public IVideoDecompressorInternal {
 public:
  CSorensonDecompressor();
  ~CSorensonDecompressor() override;

  bool Init() override;
  bool supportsCodec(TVideoCodec codec) const override { return codec == kVideoSorenson; }
  bool decompressVideo(CVideoMessage&& message) override;

 private:
  std::unique_ptr<CAvVideoDecoder> decoder_;
};

// VP6 (codec 4) and VP6 with alpha (codec 5) messages into 32-bit bitmaps, cropped by the size
// adjustment byte that leads each payload.
#pragma once

#include "bridge_videocodecs/VideoDecompressor.h"

class CAvVideoDecoder;

class COn2VP6Decompressor : public IVideoDecompressorInternal {
 public:
  explicit COn2VP6Decompressor(TVideoCodec codec = kVideoVp6);
  ~COn2VP6Decompressor() override;

  bool Init() override;
  bool supportsCodec(TVideoCodec codec) const override { return codec == kVideoVp6 || codec == kVideoVp6Alpha; }
  bool decompressVideo(CVideoMessage&& message) override;

 private:
  // Each message goes to the decoder of its own codec; the alpha one is opened when needed.
  CAvVideoDecoder* decoderFor(TVideoCodec codec);
  TVideoCodec codec_;
  std::unique_ptr<CAvVideoDecoder> plain_;
  std::unique_ptr<CAvVideoDecoder> alpha_;
  // The shown size of the last key frame, which the picture is scaled to; 0 x 0: as coded.
  int shownWidth_ = 0;
  int shownHeight_ = 0;
};

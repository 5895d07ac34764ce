// Decoders of received video messages into 32-bit bitmaps (blue, green, red, alpha).
#pragma once

#include "app_base/Geometry.h"
#include "bridge_media/MediaMessages.h"
#include "bridge_media/MemoryBitmap.h"

#include <memory>

class IVideoDecompressor {
 public:
  virtual ~IVideoDecompressor() = default;
  virtual bool Init() = 0;
  virtual bool supportsCodec(TVideoCodec codec) const = 0;
  virtual bool decompressVideo(CVideoMessage&& message) = 0;
  virtual bool gotImage() const = 0;
  virtual CSize imageSize() const = 0;
  virtual const CMemoryBitmap* getBitmap() const = 0;

  // A ready decoder for VP6 (4, 5) or Sorenson Spark (2); none for any other codec or when it
  // cannot be opened.
  static std::unique_ptr<IVideoDecompressor> createVideoDeCompressor(TVideoCodec codec);
};

// What both decoders share: the picture of the last decode.
class IVideoDecompressorInternal : public IVideoDecompressor {
 public:
  static constexpr int kInitialWidth = 640;
  static constexpr int kInitialHeight = 480;
  static constexpr int kBitsPerPixel = 32;

  bool gotImage() const override { return gotImage_; }
  CSize imageSize() const override { return bitmap_.size(); }
  const CMemoryBitmap* getBitmap() const override { return &bitmap_; }

 protected:
  bool gotImage_ = false;
  CMemoryBitmap bitmap_{kInitialWidth, kInitialHeight, kBitsPerPixel};
};

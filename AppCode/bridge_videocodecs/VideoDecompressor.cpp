#include "bridge_videocodecs/VideoDecompressor.h"

#include "bridge_videocodecs/On2VP6Decompressor.h"
#include "bridge_videocodecs/SorensonDecompressor.h"

std::unique_ptr<IVideoDecompressor> IVideoDecompressor::createVideoDeCompressor(TVideoCodec codec) {
  std::unique_ptr<IVideoDecompressor> decoder;
  switch (codec) {
    case kVideoVp6:
    case kVideoVp6Alpha:
      decoder = std::make_unique<COn2VP6Decompressor>(codec);
      break;
    case kVideoSorenson:
      decoder = std::make_unique<CSorensonDecompressor>();
      break;
    default:
      return nullptr;
  }
  if (!decoder->Init()) return nullptr;
  return decoder;
}

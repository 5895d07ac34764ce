#include "bridge_videocodecs/VideoEncoder.h"

#include "bridge_videocodecs/VP6Encoder.h"

namespace NsQuenth {

std::unique_ptr<IVideoEncoder> IVideoEncoder::getVideoCompressor(TVideoCodec codec) {
  if (codec == kVideoVp6) return std::make_unique<CVP6Encoder>();
  return nullptr;
}

const std::map<TVideoCodec, int> IVideoEncoder::bitDepthForCompressor = {
    {kVideoSorenson, 24}, {kVideoVp6, 24}, {kVideoVp8, 32}, {kVideoVp8AsVp6, 32}};

}  // namespace NsQuenth

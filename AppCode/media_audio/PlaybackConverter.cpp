#include "media_audio/PlaybackConverter.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<CPlaybackConverter> CPlaybackConverter::create(const TAudioDescr& source, const TAudioDescr& device) {
  if (source.channels < 1 || device.channels < 1 || source.rate == 0 || device.rate == 0 ||
      !isKnownSampleType(device.sampleType)) {
    return nullptr;
  }
  std::unique_ptr<CPlaybackConverter> converter(new CPlaybackConverter());
  converter->deviceFrameBytes = bytesPerSample(device.sampleType) * static_cast<size_t>(device.channels);
  converter->silent = source.sampleType != sampleInt16 && source.sampleType != sampleInt32;
  if (converter->silent) return converter;
  converter->sourceFrameBytes = bytesPerSample(source.sampleType) * static_cast<size_t>(source.channels);
  converter->blockBytes = kBlockBytes - kBlockBytes % converter->sourceFrameBytes;
  if (converter->blockBytes == 0) return nullptr;
  if (source.rate != device.rate) {
    converter->resampler =
        IAudioResampler::createResampler(source.sampleType, packingInterleaved, source.channels, source.rate, device.rate);
    if (!converter->resampler) return nullptr;
  }
  if (source.sampleType != device.sampleType || source.channels != device.channels) {
    const bool pairOk = source.channels == device.channels || source.channels == 1 || device.channels == 1;
    if (!pairOk) return nullptr;
    converter->reformatter =
        IAudioReformatter::createReformatter(source.sampleType, source.channels, device.sampleType, device.channels);
    if (!converter->reformatter) return nullptr;
  }
  converter->block.reset(new std::byte[converter->blockBytes]());
  return converter;
}

void CPlaybackConverter::fill(std::byte* out, size_t frames, TPull pull, void* context) {
  const size_t wanted = frames * deviceFrameBytes;
  if (silent) {
    std::memset(out, 0, wanted);
    return;
  }
  while (pending.unread() < wanted) {
    pull(context, block.get(), blockBytes);
    TAudioBlockView stage{block.get(), blockBytes};
    if (resampler) {
      if (!resampler->manipulate(stage, &resampled)) resampled.clear();
      stage = {resampled.data(), resampled.unread()};
    }
    if (reformatter) {
      if (!reformatter->manipulate(stage, &reformatted)) reformatted.clear();
      stage = {reformatted.data(), reformatted.unread()};
    }
    if (stage.second == 0) break;  // a stage refused the block: nothing will come
    pending.append(stage.first, stage.second);
  }
  const size_t taken = std::min(wanted, pending.unread());
  if (taken != 0) std::memcpy(out, pending.data(), taken);
  if (taken < wanted) std::memset(out + taken, 0, wanted - taken);
  pending.consume(taken);
}

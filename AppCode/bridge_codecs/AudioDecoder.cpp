#include "bridge_codecs/AudioDecoder.h"

#include <cstdint>

namespace {
constexpr size_t kRateChangeBytes = 5;
constexpr uint8_t kRateChangeFirstBytes[] = {0x0B, 0x0F};
}  // namespace

bool IAudioDecoder::isSupportedCodec(TAudioCodec codec) {
  switch (codec) {
    case kAudioNelly16:
    case kAudioNelly8:
    case kAudioNelly:
    case kAudioMp3:
    case kAudioOpus: return true;
    default: return false;
  }
}

bool IAudioDecoder::isRateChangeMsg(const CAudioMessage& message) {
  if (message.rawLen() != kRateChangeBytes) return false;
  const auto* bytes = reinterpret_cast<const uint8_t*>(message.rawData());
  if (bytes[0] != kRateChangeFirstBytes[0] && bytes[0] != kRateChangeFirstBytes[1]) return false;
  for (size_t i = 1; i < kRateChangeBytes; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

#include "extensions/AudioCodecNames.h"

namespace {
constexpr std::string_view kNelly = "nelly";
constexpr std::string_view kOpus = "opus";
}  // namespace

std::optional<TAudioCodec> stringToAudioCodec(std::string_view name) {
  if (name == kNelly) return kAudioNelly;
  if (name == kOpus) return kAudioOpus;
  return std::nullopt;
}

std::string audioCodecToStr(TAudioCodec codec) {
  if (codec <= kAudioNelly) return std::string(kNelly);
  if (codec == kAudioOpus) return std::string(kOpus);
  return {};
}

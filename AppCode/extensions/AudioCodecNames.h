// The page's names of the microphone codecs: exact and case-sensitive on the whole text.
#pragma once

#include "bridge_media/MediaMessages.h"

#include <optional>
#include <string>
#include <string_view>

// "nelly" and "opus"; no codec for any other text.
std::optional<TAudioCodec> stringToAudioCodec(std::string_view name);
// "nelly" for every Nellymoser value, "opus" for Opus, "" for any other codec (raw included).
std::string audioCodecToStr(TAudioCodec codec);

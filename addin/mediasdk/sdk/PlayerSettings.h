#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "mediasdk/engine/bitrate/BitrateSwitcher.h"
#include "mediasdk/sdk/AdObjects.h"

namespace mediasdk {

enum class ABRPolicy : int32_t { CONSERVATIVE = 0, MODERATE = 1, AGGRESSIVE = 2 };
enum class CCVisibility : int32_t { VISIBLE = 0, INVISIBLE = 1 };

// How the streaming source chooses its bitrates. Held by value; assignment copies every field,
// the user-data word included.
class ABRControlParameters final : public KSDKValueObject {
public:
    ABRControlParameters() = default;

    uint32_t initialBitRate = 0;
    uint32_t minBitRate = 0;
    uint32_t maxBitRate = 2147483647u;
    uint32_t minTrickPlayBitRate = 0;
    uint32_t maxTrickPlayBitRate = 2147483647u;
    uint32_t maxTrickPlayBandwidthUsage = 2147483647u;
    double maxPlayoutRate = 1.0;
    int32_t policy = int32_t(ABRPolicy::MODERATE);
};

// How much the presenter buffers before it starts and while it plays, in milliseconds.
class BufferControlParameters final : public KSDKValueObject {
public:
    BufferControlParameters() = default;
    BufferControlParameters(double initial, double play) : initialBufferTime(initial), playBufferTime(play) {}

    double initialBufferTime = 2000.0;
    double playBufferTime = 30000.0;
};

// The look of closed captions: indices into the caption tables below (0 default), opacities as
// numbers (-1 default), and two texts.
class TextFormat final : public KSDKValueObject {
public:
    TextFormat() = default;

    int32_t font = 0;
    int32_t size = 0;
    int32_t fontEdge = 0;
    int32_t fontColor = 0;
    int32_t backgroundColor = 0;
    int32_t fillColor = 0;
    int32_t edgeColor = 0;
    int32_t fontOpacity = -1;
    int32_t backgroundOpacity = -1;
    int32_t fillOpacity = -1;
    std::string bottomInset = "default";
    std::string safeArea = "default";
};

// The twelve caption-style options the caption decoder takes, in its order of keys.
std::vector<std::pair<std::string, std::string>> captionStyleTable(const TextFormat& format);
// The record the streaming source's bitrate switcher takes (the engine numbers its policies the
// other way round).
AbrParameters engineAbrRecord(const ABRControlParameters& parameters);

}  // namespace mediasdk

#include "mediasdk/sdk/PlayerSettings.h"

#include <climits>

#include "mediasdk/sdk/CaptionStyleNames.h"

namespace mediasdk {

namespace {

int32_t engineBits(uint32_t value) { return value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value); }

std::string opacity(int32_t value) {
    char text[kCaptionOpacityTextSize];
    captionOpacityText(value, text);
    return text;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> captionStyleTable(const TextFormat& f) {
    return {
        {"font", captionFontName(f.font)},
        {"font_color", captionColorName(f.fontColor)},
        {"font_edge", captionEdgeName(f.fontEdge)},
        {"background_color", captionColorName(f.backgroundColor)},
        {"fill_color", captionColorName(f.fillColor)},
        {"edge_color", captionColorName(f.edgeColor)},
        {"size", captionSizeName(f.size)},
        {"font_opacity", opacity(f.fontOpacity)},
        {"background_opacity", opacity(f.backgroundOpacity)},
        {"fill_opacity", opacity(f.fillOpacity)},
        {"bottom_inset", f.bottomInset},
        {"safe_area", f.safeArea},
    };
}

AbrParameters engineAbrRecord(const ABRControlParameters& p) {
    AbrParameters r;
    switch (ABRPolicy(p.policy)) {
    case ABRPolicy::CONSERVATIVE: r.policy = AbrParameters::kConservative; break;
    case ABRPolicy::AGGRESSIVE: r.policy = AbrParameters::kAggressive; break;
    default: r.policy = AbrParameters::kModerate; break;
    }
    r.fixedIndex = 0;
    r.startBitrate = engineBits(p.initialBitRate);
    r.minBitrate = engineBits(p.minBitRate);
    r.maxBitrate = engineBits(p.maxBitRate);
    r.trickMinBitrate = engineBits(p.minTrickPlayBitRate);
    r.trickMaxBitrate = engineBits(p.maxTrickPlayBitRate);
    r.trickMaxBandwidth = engineBits(p.maxTrickPlayBandwidthUsage);
    r.trickMaxRate = int32_t(p.maxPlayoutRate);
    return r;
}

}  // namespace mediasdk

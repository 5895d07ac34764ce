#include "mediasdk/sdk/PlayerSettings.h"

#include <climits>
#include <span>

namespace mediasdk {

namespace {

constexpr const char* kFonts[] = {"default",
                                  "monospaced_with_serifs",
                                  "proportional_with_serifs",
                                  "monospaced_without_serifs",
                                  "proportional_without_serifs",
                                  "casual",
                                  "cursive",
                                  "small_capitals"};
constexpr const char* kSizes[] = {"default", "small", "medium", "large"};
constexpr const char* kEdges[] = {"default",          "none", "raised", "depressed", "uniform", "drop_shadow_left",
                                  "drop_shadow_right"};
constexpr const char* kColors[] = {"default",      "black",         "gray",         "white",       "bright_white",
                                   "dark_red",     "red",           "bright_red",   "dark_green",  "green",
                                   "bright_green", "dark_blue",     "blue",         "bright_blue", "dark_yellow",
                                   "yellow",       "bright_yellow", "dark_magenta", "magenta",     "bright_magenta",
                                   "dark_cyan",    "cyan",          "bright_cyan"};

std::string named(std::span<const char* const> table, int32_t index) {
    if (index < 0 || size_t(index) >= table.size()) return "default";
    return table[size_t(index)];
}

int32_t engineBits(uint32_t value) { return value > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(value); }

std::string opacity(int32_t value) { return value == -1 ? "default" : std::to_string(value); }

}  // namespace

std::vector<std::pair<std::string, std::string>> captionStyleTable(const TextFormat& f) {
    return {
        {"font", named(kFonts, f.font)},
        {"font_color", named(kColors, f.fontColor)},
        {"font_edge", named(kEdges, f.fontEdge)},
        {"background_color", named(kColors, f.backgroundColor)},
        {"fill_color", named(kColors, f.fillColor)},
        {"edge_color", named(kColors, f.edgeColor)},
        {"size", named(kSizes, f.size)},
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

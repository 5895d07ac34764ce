#include "mediasdk/sdk/CaptionStyleNames.h"

#include <cstdio>
#include <cstring>
#include <iterator>

namespace mediasdk {

namespace {

constexpr const char* kDefault = "default";

// clang-format off
constexpr const char* kFonts[] = {
    "default", "monospaced_with_serifs", "proportional_with_serifs", "monospaced_without_serifs",
    "proportional_without_serifs", "casual", "cursive", "small_capitals",
};
constexpr const char* kSizes[] = {"default", "small", "medium", "large"};
constexpr const char* kColors[] = {
    "default", "black", "gray", "white", "bright_white", "dark_red", "red", "bright_red",
    "dark_green", "green", "bright_green", "dark_blue", "blue", "bright_blue", "dark_yellow", "yellow",
    "bright_yellow", "dark_magenta", "magenta", "bright_magenta", "dark_cyan", "cyan", "bright_cyan",
};
constexpr const char* kEdges[] = {
    "default", "none", "raised", "depressed", "uniform", "drop_shadow_left", "drop_shadow_right",
};
// clang-format on

template <size_t N>
const char* lookup(const char* const (&table)[N], int32_t code) {
    const auto index = static_cast<uint32_t>(code);
    return index < N ? table[index] : kDefault;
}

}  // namespace

const char* captionFontName(int32_t code) { return lookup(kFonts, code); }
const char* captionSizeName(int32_t code) { return lookup(kSizes, code); }
const char* captionColorName(int32_t code) { return lookup(kColors, code); }
const char* captionEdgeName(int32_t code) { return lookup(kEdges, code); }

void captionOpacityText(int32_t value, char* out) {
    if (value == kCaptionDefaultOpacity)
        std::memcpy(out, kDefault, std::strlen(kDefault) + 1);
    else
        std::snprintf(out, kCaptionOpacityTextSize, "%d", value);
}

}  // namespace mediasdk

#pragma once

#include <cstdint>

namespace mediasdk {

// The caption engine's option values for the style codes of a TextFormat: constant texts, and
// "default" for any code outside a table (negative codes included).
const char* captionFontName(int32_t code);
const char* captionSizeName(int32_t code);
const char* captionColorName(int32_t code);
const char* captionEdgeName(int32_t code);

constexpr int32_t kCaptionDefaultOpacity = -1;
constexpr int32_t kCaptionOpacityTextSize = 12;

// "default" for -1, else the value in decimal, NUL-terminated; out holds at least 12 bytes.
void captionOpacityText(int32_t value, char* out);

}  // namespace mediasdk

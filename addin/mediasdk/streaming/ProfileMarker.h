#pragma once

#include <cstdint>

namespace mediasdk {

// The byte positions of the 200-byte profile marker's payload, which the presenter reads back.
namespace ProfileMarker {
constexpr int32_t kBytes = 200;
constexpr int32_t reset = 0;
constexpr int32_t bitrate = 4;
constexpr int32_t width = 8;
constexpr int32_t height = 12;
constexpr int32_t description = 16;  // 128 bytes
constexpr int32_t audioOnly = 144;
constexpr int32_t iFrameOnly = 145;
constexpr int32_t scale = 148;
constexpr int32_t generation = 156;
constexpr int32_t direction = 160;
constexpr int32_t periodKey = 168;
constexpr int32_t reason = 176;
constexpr int32_t upSwitch = 180;
constexpr int32_t previousPeriodKnown = 184;
constexpr int32_t previousPeriodValue = 192;
}  // namespace ProfileMarker

}  // namespace mediasdk

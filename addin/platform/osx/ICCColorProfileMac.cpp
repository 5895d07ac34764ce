#include "platform/osx/ICCColorProfileMac.h"

#include <cstring>

#include "platform/PlayerTrace.h"

namespace {
constexpr char kProfileDescription[] = "sRGB IEC61966-2.1";
}

bool ICCColorProfileMac::InitWorld() {
    m_hasTransform = false;
    PlayerTrace("======= ICCColorProfileMac::InitWorld, main display profileURL is %s", kProfileDescription);
    PlayerTrace("======= ICCColorProfileMac::InitWorld, rgb profileURL is %s", kProfileDescription);
    m_hasTransform = true;
    PlayerTrace("======= ICCColorProfileMac::InitWorld, colorSyncTransform is %s", "identity");
    return m_hasTransform;
}

void ICCColorProfileMac::Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination,
                                 int32_t destinationRowBytes, int32_t width, int32_t height) {
    if (!m_hasTransform || source == nullptr || destination == nullptr || width < 1 || height < 1) return;
    SwapRedBlue(source, sourceRowBytes, width, height);
    if (source != destination) {
        for (int32_t y = 0; y < height; ++y) {
            std::memmove(destination + static_cast<intptr_t>(y) * destinationRowBytes,
                         source + static_cast<intptr_t>(y) * sourceRowBytes, static_cast<size_t>(width) * 4);
        }
        // The caller's source keeps its own pixel order.
        SwapRedBlue(source, sourceRowBytes, width, height);
    }
    SwapRedBlue(destination, destinationRowBytes, width, height);
}

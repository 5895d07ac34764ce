#pragma once

#include "core/ICCColorProfile/ICCColorProfile.h"

// The display's colour profile. Linux gives us no display profile, so the transform from sRGB to
// the display is the identity: pixels are copied.
class ICCColorProfileMac : public ICCColorProfile {
public:
    ICCColorProfileMac() = default;
    ~ICCColorProfileMac() override = default;

    bool InitWorld();
    // The base's block conversion: red and blue swapped around the transform, which keeps each
    // pixel here.
    void Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t height) override;

private:
    bool m_hasTransform = false;
};

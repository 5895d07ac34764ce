#pragma once

#include "platform/osx/ICCColorProfile.h"

// The display's colour profile. Linux gives us no display profile, so the transform from sRGB to
// the display is the identity: pixels are copied.
class ICCColorProfileMac : public ICCColorProfile {
public:
    ICCColorProfileMac() = default;
    ~ICCColorProfileMac() override = default;

    bool InitWorld();
    void Transform(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                   int32_t width, int32_t height) override;

private:
    bool m_hasTransform = false;
};

#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ICCColorProfile/ICCColorProfile.h"

// The display's colour profile: pixels in sRGB are transformed to the profile the X display
// publishes on its root window (the _ICC_PROFILE property). Without one the display is taken as
// sRGB and pixels are copied as they are.
class ICCColorProfileMac : public ICCColorProfile {
public:
    ICCColorProfileMac() = default;
    ~ICCColorProfileMac() override;

    // Reads the display's profile and makes the transform; true once pixels can be converted.
    bool InitWorld();
    // The same with the display profile's bytes given (null or unreadable: no transform, pixels
    // copied).
    bool InitWorldWithProfile(const uint8_t* profile, size_t length);
    // The base's block conversion: red and blue swapped around the transform (8 bits a channel,
    // alpha last and kept).
    void Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                 int32_t width, int32_t height) override;
    bool HasDisplayTransform() const { return m_transform != nullptr; }

private:
    void FreeTransform();

    bool m_hasTransform = false;
    void* m_transform = nullptr;  // the LittleCMS transform, none for the identity
};

#pragma once

#include <cstdint>

// The base of colour profiles, as far as the platform's profile needs it: the owned work buffer
// and the pixel-order routine.
class ICCColorProfile {
public:
    ICCColorProfile() = default;
    virtual ~ICCColorProfile();
    ICCColorProfile(const ICCColorProfile&) = delete;
    ICCColorProfile& operator=(const ICCColorProfile&) = delete;

    virtual void Transform(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                           int32_t width, int32_t height) = 0;

    // Exchanges the first and third byte of every 4-byte pixel.
    static void SwapRedBlue(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height);

protected:
    uint8_t* m_workBuffer = nullptr;
    uint32_t m_workBufferSize = 0;
};

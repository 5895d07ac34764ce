#pragma once

#include <cstdint>

#include "core/SRECT.h"

class Canvas;

// The platform-neutral base of the display's colour correction: converts rectangles of a
// canvas in place, or keeps a copy of the untouched pixels first so that a restore can put them
// back. The platform subclass supplies the transform (Convert).
class ICCColorProfile {
public:
    // The largest rectangle, in pixels, the backup buffer is made for.
    static constexpr int64_t kMaxBackupPixels = 1073741823;

    ICCColorProfile() = default;
    virtual ~ICCColorProfile();
    ICCColorProfile(const ICCColorProfile&) = delete;
    ICCColorProfile& operator=(const ICCColorProfile&) = delete;

    // Converts a block of 32-bit pixels; source and destination may be the same block.
    virtual void Convert(uint8_t* source, int32_t sourceRowBytes, uint8_t* destination, int32_t destinationRowBytes,
                         int32_t width, int32_t height) = 0;
    virtual void ConvertRect(Canvas* canvas, const SRECT* rect);
    // Copies the rectangle's pixels into the backup buffer, then converts them in place. With
    // lock set the canvas is locked here; otherwise the caller holds its lock.
    virtual void SaveAndConvertRect(Canvas* canvas, const SRECT* rect, bool lock);
    // Puts back what the last save copied.
    virtual void RestoreRect(Canvas* canvas, const SRECT* rect, bool lock);

    // Exchanges bytes 0 and 2 of every 4-byte pixel of the block.
    static void SwapRedBlue(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height);

    int64_t BackupSize() const { return m_backupSize; }

private:
    // The canvas's locked area, checked against the rectangle; null when it has no pixels.
    uint8_t* LockedArea(Canvas* canvas, const SRECT& rect, int32_t* rowBytes, int32_t* width, int32_t* height);

    uint32_t* m_backup = nullptr;
    int64_t m_backupSize = 0;
};

#include "core/ICCColorProfile/ICCColorProfile.h"

#include <cstring>
#include <utility>

#include "core/PlayerHost/Canvas.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/SystemAlloc.h"

namespace {

constexpr int kLockForWrite = 1;

bool Usable(Canvas* canvas, const SRECT* rect) {
    return canvas != nullptr && rect != nullptr &&
           (canvas->PixelFormat() == Canvas::kFormatOpaque ||
            canvas->PixelFormat() == Canvas::kFormatPremultipliedAlpha);
}

bool ProperRect(const SRECT& rect) {
    if (rect.xmin < rect.xmax && static_cast<int64_t>(rect.ymax) - rect.ymin >= 1) return true;
    ZORVEL_ASSERT_FAILED();
    return false;
}

int64_t RectBytes(const SRECT& rect) {
    return (static_cast<int64_t>(rect.xmax) - rect.xmin) * (static_cast<int64_t>(rect.ymax) - rect.ymin) * 4;
}

}  // namespace

ICCColorProfile::~ICCColorProfile() { zvm::systemFree(m_backup); }

void ICCColorProfile::SwapRedBlue(uint8_t* pixels, int32_t rowBytes, int32_t width, int32_t height) {
    if (pixels == nullptr || width < 1 || height < 1) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = pixels + static_cast<int64_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) std::swap(row[x * 4], row[x * 4 + 2]);
    }
}

uint8_t* ICCColorProfile::LockedArea(Canvas* canvas, const SRECT& rect, int32_t* rowBytes, int32_t* width,
                                     int32_t* height) {
    const SRECT area = canvas->GetLockRect();
    *width = area.xmax - area.xmin;
    *height = area.ymax - area.ymin;
    *rowBytes = canvas->GetRowBytes();
    if (*width < 1 || *width > rect.xmax - rect.xmin) ZORVEL_ASSERT_FAILED();
    if (*height < 1 || *height > rect.ymax - rect.ymin) ZORVEL_ASSERT_FAILED();
    if (*rowBytes < static_cast<int64_t>(*width) * 4) ZORVEL_ASSERT_FAILED();
    uint8_t* bits = canvas->GetBits();
    if (bits == nullptr) return nullptr;
    return bits + static_cast<int64_t>(area.ymin) * *rowBytes + static_cast<int64_t>(area.xmin) * 4;
}

void ICCColorProfile::ConvertRect(Canvas* canvas, const SRECT* rect) {
    if (!Usable(canvas, rect) || !canvas->LockBits(*rect, kLockForWrite)) return;
    int32_t rowBytes = 0, width = 0, height = 0;
    uint8_t* pixels = LockedArea(canvas, *rect, &rowBytes, &width, &height);
    if (pixels == nullptr)
        ZORVEL_ASSERT_FAILED();
    else
        Convert(pixels, rowBytes, pixels, rowBytes, width, height);
    canvas->UnlockBits(true);
}

void ICCColorProfile::SaveAndConvertRect(Canvas* canvas, const SRECT* rect, bool lock) {
    if (!Usable(canvas, rect) || !ProperRect(*rect)) return;
    const int64_t bytes = RectBytes(*rect);
    if (m_backup == nullptr || m_backupSize < bytes) {
        zvm::systemFree(m_backup);
        m_backup = nullptr;
        m_backupSize = 0;
        // The allocator's limit on one object: a larger rectangle stops here, as an allocation
        // that size would.
        if (bytes / 4 > kMaxBackupPixels) {
            ZORVEL_ASSERT_FAILED();
            return;
        }
        m_backup = static_cast<uint32_t*>(zvm::systemAlloc(static_cast<size_t>(bytes), zvm::kSystemAllocMayFail));
        if (m_backup == nullptr) return;
        m_backupSize = bytes;
    }
    if (lock && !canvas->LockBits(*rect, kLockForWrite)) return;
    int32_t rowBytes = 0, width = 0, height = 0;
    uint8_t* pixels = LockedArea(canvas, *rect, &rowBytes, &width, &height);
    if (pixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
    } else if (static_cast<int64_t>(width) * height * 4 <= m_backupSize) {
        auto* out = reinterpret_cast<uint8_t*>(m_backup);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(out + static_cast<int64_t>(y) * width * 4, pixels + static_cast<int64_t>(y) * rowBytes,
                        static_cast<size_t>(width) * 4);
        Convert(pixels, rowBytes, pixels, rowBytes, width, height);
    }
    if (lock) canvas->UnlockBits(true);
}

void ICCColorProfile::RestoreRect(Canvas* canvas, const SRECT* rect, bool lock) {
    if (!Usable(canvas, rect) || !ProperRect(*rect)) return;
    if (m_backup == nullptr || m_backupSize < RectBytes(*rect)) return;
    if (lock && !canvas->LockBits(*rect, kLockForWrite)) return;
    int32_t rowBytes = 0, width = 0, height = 0;
    uint8_t* pixels = LockedArea(canvas, *rect, &rowBytes, &width, &height);
    if (pixels == nullptr) {
        ZORVEL_ASSERT_FAILED();
    } else if (static_cast<int64_t>(width) * height * 4 <= m_backupSize) {
        const auto* in = reinterpret_cast<const uint8_t*>(m_backup);
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(pixels + static_cast<int64_t>(y) * rowBytes, in + static_cast<int64_t>(y) * width * 4,
                        static_cast<size_t>(width) * 4);
    }
    if (lock) canvas->UnlockBits(true);
}

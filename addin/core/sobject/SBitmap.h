#pragma once

#include <cstdint>

#include "core/sobject/GuardedValue.h"

class SBitmap;

// The purgeable-memory record of a bitmap: what brings its pixels back after a purge.
class PurgeableCacheEntry {
public:
    virtual ~PurgeableCacheEntry() = default;
    // Fills the bitmap's (again allocated) pixels; false when they cannot be had.
    virtual bool RestoreBits(SBitmap* bitmap) = 0;
};

class SBitmapHolder;

// The pixel store of a bitmap character, a video frame or bitmap data.
class SBitmap {
public:
    enum Format : uint32_t {
        kFormat1Bit = 0,
        kFormat2Bit = 1,
        kFormat4Bit = 2,
        kFormat8BitIndexed = 3,  // one index byte a pixel into the colour table
        kFormat16Bit = 4,        // 5-5-5
        kFormat32Bit = 5,        // premultiplied blue, green, red, alpha
        kFormatSurface = 6,      // no pixel buffer: the pixels of an attached source surface
    };
    static constexpr int32_t kColorTableHeader = 4;
    static constexpr int32_t kColorTableEntries = 256;
    static constexpr int32_t kColorTableBytes = kColorTableHeader + 4 * kColorTableEntries;

    SBitmap() = default;
    virtual ~SBitmap();
    SBitmap(const SBitmap&) = delete;
    SBitmap& operator=(const SBitmap&) = delete;

    // The release operation that the last holder reference calls; the default does nothing.
    virtual void Release() {}

    // Zeroed pixels (and for format 3 a colour table) of the size; false for a bad size or, with
    // the soft-allocation flag set, when memory runs out.
    bool AllocBits(uint32_t format, int32_t width, int32_t height);
    void FreeBits();

    void LockBits(bool clearFlagByte);
    void UnlockBits();
    // The pixels, restored first when purged (format 6 has none).
    uint8_t* GetBits();
    // Makes purged pixels present again through the cache entry.
    bool EnsureBits();
    // Frees the pixels, keeping the size and format for a later restore.
    void PurgeBits();

    uint32_t GetFormat() const { return m_format.Get(); }
    int32_t GetWidth() const { return m_width.Get(); }
    int32_t GetHeight() const { return m_height.Get(); }
    int32_t GetRowBytes() const { return m_rowBytes.Get(); }
    uint8_t* GetColorTable() const { return m_colorTable; }
    int32_t LockCount() const { return m_lockCount; }
    uint8_t* LockedBits() const { return m_lockedBits; }
    bool IsPurged() const { return m_purged; }

    // The shared holder by which fills reference the bitmap: one more reference on it.
    SBitmapHolder* AcquireHolder();
    SBitmapHolder* CurrentHolder() const { return m_holder; }

    static int32_t BitsPerPixel(uint32_t format);

    bool m_hasTransparency = false;
    bool m_isView = false;  // shows another surface's pixels
    bool m_softAlloc = false;
    bool m_purgeWhenUnused = false;
    bool m_noMipmap = false;
    uint8_t m_lockFlagByte = 0;
    PurgeableCacheEntry* m_cacheEntry = nullptr;  // not owned

private:
    friend class SBitmapHolder;
    bool AllocStorage();

    GuardedValue<uint32_t> m_format{kFormat32Bit};
    GuardedValue<int32_t> m_width;
    GuardedValue<int32_t> m_height;
    GuardedValue<int32_t> m_rowBytes;
    GuardedValue<uint8_t*> m_bits{nullptr};
    uint8_t* m_colorTable = nullptr;
    uint8_t* m_lockedBits = nullptr;
    int32_t m_lockCount = 0;
    bool m_purged = false;
    SBitmapHolder* m_holder = nullptr;
};

// {bitmap, count}: fills hold a bitmap through it.
class SBitmapHolder {
public:
    SBitmap* bitmap = nullptr;
    int32_t count = 0;

    // Drops one reference: at zero the holder goes and the bitmap's release runs; at one left a
    // bitmap marked to purge when unused is purged.
    static void Release(SBitmapHolder* holder, bool unused);
};

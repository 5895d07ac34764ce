#pragma once

#include <cstdint>

#include "core/GuardedValue.h"
#include "core/SRECT.h"
#include "core/sobject/PurgeableCache.h"

class CorePlayer;

class SBitmapHolder;
struct SharedBitsRecord;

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
    // The size and format as a purged bitmap has them, with no pixels: a description that costs
    // no memory however large the size. False for a bad size.
    bool SetPurgedSize(uint32_t format, int32_t width, int32_t height);
    void FreeBits();
    // Shows pixels another owner keeps (a canvas's): the format and row bytes given, the bits
    // borrowed, never freed nor purged here. The owner keeps them alive while this bitmap shows them.
    void DescribePixels(uint32_t format, uint8_t* bits, int32_t rowBytes);

    void LockBits(bool clearFlagByte);
    void UnlockBits();
    // The pixels, restored first when purged (format 6 has none).
    uint8_t* GetBits();
    // Makes purged pixels present again through the cache entry.
    bool EnsureBits();
    // Frees the pixels, keeping the size and format for a later restore; with dropMipmaps the
    // mipmaps go too, unless a level is locked or held.
    void PurgeBits(bool dropMipmaps = false);

    // One pixel as a premultiplied wide pixel (lanes blue, green, red, alpha): the column and
    // row clamped into the bitmap, missing bits restored first. A bitmap with a transparent
    // border answers transparent black on and outside its outermost pixels, as does one whose
    // bits cannot be had.
    void FetchPixel(int32_t column, int32_t row, uint16_t out[4]);
    using FetchRoutine = void (*)(SBitmap* bitmap, int32_t column, int32_t row, uint16_t out[4]);
    // The per-format conversion of one in-range pixel; null for an unknown format.
    static FetchRoutine GetFetchRoutine(uint32_t format);

    // How far one device pixel steps in the bitmap (16.16): along x (du, dv) and along y (du2, dv2).
    struct Sampling {
        int32_t du = 0x10000;
        int32_t dv = 0;
        int32_t du2 = 0;
        int32_t dv2 = 0x10000;
    };
    // The smoothed pixel at (u, v) in 16.16 bitmap coordinates: bilinear from 8-bit fractions,
    // clamped to the edges, or, when a step exceeds one bitmap pixel (and the bitmap allows it),
    // the average over the step's footprint. sampling null is one pixel a step.
    void SamplePixel(int32_t u, int32_t v, uint16_t out[4], const Sampling* sampling);

    // The half-size 32-bit copy of a bitmap of format 3, 4 or 5, made on first use; null when a
    // side is odd or 1, or the bitmap must not be mipmapped.
    SBitmap* GetMipmap(CorePlayer* player);
    SBitmap* MipmapParent() const { return m_mipParent; }
    // Rebuilds the mipmaps' pixels that the parent's rectangle (0, 0, right, bottom) changed.
    void UpdateMipmapRect(int32_t right, int32_t bottom);

    // Colours (premultiplied 0xAARRGGBB) of an indexed bitmap (formats 0-3); false for another.
    bool SetColorTable(const uint32_t* colors, int32_t count);
    // Format 6: the bitmap whose pixels this one shows (not owned), or null. A source that
    // already shows this one, directly or through others, is refused.
    bool AttachSource(SBitmap* source);
    SBitmap* GetSource() const { return m_source; }

    uint32_t GetFormat() const { return m_format.Get(); }
    int32_t GetWidth() const { return m_width.Get(); }
    int32_t GetHeight() const { return m_height.Get(); }
    int32_t GetRowBytes() const { return m_rowBytes.Get(); }
    uint8_t* GetColorTable() const { return m_colorTable; }
    int32_t LockCount() const { return m_lockCount; }
    uint8_t* LockedBits() const { return m_lockedBits; }
    bool IsPurged() const { return m_purged; }
    // Pixels are present (neither freed nor purged).
    bool HasBits() const { return m_bits.Get() != nullptr; }

    // The shared holder by which fills reference the bitmap: one more reference on it.
    SBitmapHolder* AcquireHolder();
    SBitmapHolder* CurrentHolder() const { return m_holder; }

    static int32_t BitsPerPixel(uint32_t format);

    bool m_hasTransparency = false;
    // Every pixel's alpha is 255, as its producer knows (fills of it then hide what lies below);
    // false where nobody said so.
    bool m_allOpaque = false;
    bool m_isView = false;  // shows another surface's pixels
    bool m_softAlloc = false;
    bool m_purgeWhenUnused = false;
    bool m_noMipmap = false;
    bool m_transparentBorder = false;
    bool m_noAreaSampling = false;  // smoothing stays bilinear when minified
    bool m_lost = false;            // a surface that lost its pixels: who shows it shows nothing
    uint8_t m_lockFlagByte = 0;
    PurgeableCacheEntry* m_cacheEntry = nullptr;  // not owned
    // The bitmap data that shows these bits without a copy of its own (not owned), and what takes
    // them over before the bits go.
    SharedBitsRecord* m_shareRecord = nullptr;

private:
    friend class SBitmapHolder;
    bool AllocStorage();
    bool MipmapsInUse() const;

    GuardedValue<uint32_t> m_format{kFormat32Bit};
    GuardedValue<int32_t> m_width;
    GuardedValue<int32_t> m_height;
    GuardedValue<int32_t> m_rowBytes;
    GuardedValue<uint8_t*> m_bits{nullptr};
    uint8_t* m_colorTable = nullptr;
    uint8_t* m_lockedBits = nullptr;
    int32_t m_lockCount = 0;
    bool m_purged = false;
    bool m_borrowedBits = false;
    SBitmapHolder* m_holder = nullptr;
    SBitmap* m_mipmap = nullptr;  // owned
    SBitmap* m_mipParent = nullptr;
    SBitmap* m_source = nullptr;
};

// Writes into rect (destination pixels) of dst the 2x2 box average of src, for 32-bit pixels
// (format 5); a format of 7 or more is reported.
void BitmapReduceHalf(const uint8_t* src, int32_t srcRowBytes, uint32_t format, uint8_t* dst, int32_t dstRowBytes,
                      const SRECT& rect, uint32_t options);

// {bitmap, count}: fills hold a bitmap through it.
class SBitmapHolder {
public:
    SBitmap* bitmap = nullptr;
    int32_t count = 0;

    // Drops one reference: at zero the holder goes and the bitmap's release runs; at one left a
    // bitmap marked to purge when unused is purged.
    static void Release(SBitmapHolder* holder, bool unused);
};

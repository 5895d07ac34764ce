#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/GuardedValue.h"
#include "core/SRECT.h"

class CorePlayer;
class SBitmap;
class View;

// What a canvas's owner keeps beside its pixels to account for them (the view's purgeable-memory
// entry of its stage canvas); deleted with the canvas.
class CanvasCacheEntry {
public:
    virtual ~CanvasCacheEntry() = default;
};

// The pixel surface every renderer draws into: 32-bit pixels, one little-endian word 0xAARRGGBB
// each (bytes B, G, R, A; X for the opaque format). A subclass supplies the storage; the base
// keeps the geometry as guarded values (a disagreeing check word ends the player through the
// memory manager's abort) and a nestable lock. Only the first lock and the last unlock reach the
// subclass (LockBitsImpl, UnlockBitsImpl); both run under one process-wide spin lock, so they must
// be short and must not lock a canvas themselves. The pixels are not protected: workers write
// disjoint rows of a canvas the main thread has locked for them.
class Canvas {
public:
    static constexpr int kFormatOpaque = 0;
    static constexpr int kFormatPremultipliedAlpha = 1;
    // Creation flags: the storage may fail softly; the caller wants pixels it can address.
    static constexpr uint32_t kFlagMayFail = 0x1;
    static constexpr uint32_t kFlagCpuPixels = 0x100;
    // Locks beyond this many are logged (and still counted).
    static constexpr int32_t kLockWarning = 256;

    // 32 for both formats; another format logs an assertion and answers 0.
    static int32_t BitsPerPixel(int format);

    Canvas(View* view, int32_t width, int32_t height, uint32_t format, uint32_t flags);
    virtual ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    virtual int32_t GetSurfaceKind() { return 0; }
    virtual int64_t GetBitsSize();
    virtual void* GetNativeSurface() { return nullptr; }
    virtual bool HasBits() = 0;
    virtual bool IsStandalone() { return true; }
    // Pushes finished drawing to a native surface.
    virtual void Flush() {}
    virtual bool IsAccelerated() { return false; }
    // The 2.5D GPU renderer attached to the canvas, and the GL record of its texture: none here.
    virtual void* GetRenderer3D() { return nullptr; }
    virtual void* GetGLSurface() { return nullptr; }
    // Fills bitmap so that bitmap code reads the canvas's pixels: the 32-bit format, the canvas's
    // bits and row bytes (the bitmap keeps the address after the unlock: the caller keeps the
    // canvas alive and its size unchanged while it uses it). False when the canvas cannot be locked.
    virtual bool DescribeAsBitmap(SBitmap* bitmap);
    // The bitmap class's side of it, which stands above this library (installed with the player's hooks).
    static inline void (*s_describeBitmap)(SBitmap* bitmap, uint8_t* bits, int32_t rowBytes) = nullptr;

    // area none: the whole canvas. Nested locks only count; the first lock's area stays in force.
    bool LockBits(const SRECT* area = nullptr, uint8_t accessMode = 0);
    bool LockBits(const SRECT& area, int accessMode) { return LockBits(&area, static_cast<uint8_t>(accessMode)); }
    // unchanged: the caller only read the pixels.
    void UnlockBits(bool unchanged = false);
    // The top-left pixel of the canvas (not of the locked area); none while unlocked.
    uint8_t* GetBits();
    int32_t GetRowBytes() const { return m_rowBytes.Get(); }
    void ClearRect(const SRECT* area);

    int32_t CanvasWidth() const { return m_width.Get(); }
    int32_t CanvasHeight() const { return m_height.Get(); }
    int PixelFormat() const { return static_cast<int>(m_format.Get()); }
    uint32_t Flags() const { return m_flags; }
    int32_t Serial() const { return m_serial; }
    View* GetView() const { return m_view; }
    CorePlayer* GetPlayer() const { return m_player; }
    int32_t LockCount() const { return m_lockCount.load(std::memory_order_acquire); }
    uint8_t AccessMode() const { return m_accessMode; }
    // The area of the first lock, clamped to the canvas.
    SRECT GetLockRect() const;
    // Every area locked since the first lock, nested ones included: what a subclass that copies
    // the pixels elsewhere on the last unlock must copy.
    SRECT GetLockedUnion() const;

    void SetCacheEntry(std::unique_ptr<CanvasCacheEntry> entry) { m_cacheEntry = std::move(entry); }
    CanvasCacheEntry* GetCacheEntry() const { return m_cacheEntry.get(); }

protected:
    // Called by the first lock with the lock's area set: makes bits and rowBytes valid.
    virtual bool LockBitsImpl();
    virtual void UnlockBitsImpl(bool /*unchanged*/) {}

    void SetBits(uint8_t* bits) { m_bits.Set(bits); }
    void SetRowBytes(int32_t rowBytes) { m_rowBytes.Set(rowBytes); }
    // The stored pixel address whether locked or not (storage owners only).
    uint8_t* StoredBits() const { return m_bits.Get(); }
    // The lock areas as LockBitsImpl and UnlockBitsImpl see them (they run under the spin lock).
    const SRECT& LockRectInImpl() const { return m_lockRect; }
    const SRECT& LockedUnionInImpl() const { return m_lockedUnion; }

private:
    int32_t m_serial;
    GuardedValue<int32_t> m_height;
    GuardedValue<int32_t> m_width;
    GuardedValue<uint32_t> m_format;
    View* m_view;
    CorePlayer* m_player;
    uint32_t m_flags;
    GuardedValue<uint8_t*> m_bits{nullptr};
    GuardedValue<int32_t> m_rowBytes{0};
    SRECT m_lockRect;
    SRECT m_lockedUnion;
    std::atomic<int32_t> m_lockCount{0};
    uint8_t m_accessMode = 0;
    std::unique_ptr<CanvasCacheEntry> m_cacheEntry;
};

// A canvas over a rectangle of another canvas's pixels; the parent stays locked while it lives.
class SubCanvas final : public Canvas {
public:
    // area none: the whole parent.
    SubCanvas(Canvas* parent, const SRECT* area);
    ~SubCanvas() override;

    bool HasBits() override { return m_parent->HasBits(); }
    bool IsStandalone() override { return false; }
    Canvas* Parent() const { return m_parent; }
    const SRECT& Area() const { return m_area; }

protected:
    bool LockBitsImpl() override;

private:
    static int32_t AreaWidth(Canvas* parent, const SRECT* area);
    static int32_t AreaHeight(Canvas* parent, const SRECT* area);

    Canvas* m_parent;
    SRECT m_area;
};

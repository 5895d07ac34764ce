#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/SRECT.h"

class PixelCanvas;
class SBitmap;
struct SharedBitsRecord;
namespace zvm {
class GC;
}

// What a display object that shows a bitmap hears of its changes.
class BitmapUser {
public:
    virtual ~BitmapUser() = default;
    virtual void BitmapChanged(const SRECT& rect) = 0;
};

// A Bitmap display object's hold on a store: the pixels changed since it was last drawn.
struct BitmapUserRecord : BitmapUser {
    void BitmapChanged(const SRECT& rect) override;
    SRECT dirtyRect;
    int32_t pixelSnapping = 2;
    int32_t smoothing = 0;
    int32_t changes = 0;
};

// The pixels of script bitmap data: a canvas the store owns, or the bits of a movie's bitmap
// character shared until the pixels are first asked for, its holders and the display objects that
// show it, and the bytes of its own pixels reported to the collector of the script object that
// owns it.
class BitmapDataStore {
public:
    BitmapDataStore() = default;
    ~BitmapDataStore();
    BitmapDataStore(const BitmapDataStore&) = delete;
    BitmapDataStore& operator=(const BitmapDataStore&) = delete;

    // A new canvas filled with the colour (premultiplied on a transparent one); no canvas when the
    // size is not positive or the content version refuses it (callers raise ArgumentError 2015
    // when HasContent is then false).
    void InitWithSize(int32_t width, int32_t height, bool transparent, uint32_t argb, int32_t contentVersion);
    void InitClone(const BitmapDataStore& other);
    void InitWithCanvas(PixelCanvas* canvas);
    // Shows the 32-bit bits of a bitmap character without a copy (no content for another format
    // or bits that cannot be had); the pixels are copied into a canvas of the store's own when
    // first asked for, or when the character goes. An opaque store reads every alpha as 0xFF.
    void Initialize(SBitmap* character, bool transparent);
    // Gives a sharing store pixels of its own (the users are told the whole bitmap changed).
    void ResolveSharedBits();
    // The character's bits are going: a copy of them becomes the store's own, unchanged to users.
    void KeepSharedBits();
    const SharedBitsRecord* SharedBits() const { return m_shared; }

    // A store of its own with a copy of the store's pixels, as they are now (null when it has none).
    static std::shared_ptr<BitmapDataStore> Snapshot(const BitmapDataStore* store);

    bool HasContent() const;
    int32_t GetWidth() const;
    int32_t GetHeight() const;
    bool IsTransparent() const;
    // The store's own canvas, made from the shared bits first when it shares them.
    PixelCanvas* Canvas() const;
    // A copy of the pixels at another size (drawn smoothed unless smoothing is 0), kept until the
    // pixels change or another size is asked for; null when there are no pixels or no copy can
    // be made.
    PixelCanvas* GetScaledCanvas(int32_t width, int32_t height, int32_t smoothing);
    // A copy of the pixels in a canvas the view's GPU compositor backs. No view here has one: the
    // answer is null, and it is not asked again until the pixels change.
    PixelCanvas* GetHardwareCanvas();
    // Whether the last answer of GetHardwareCanvas still stands.
    bool HardwareCanvasValid() const { return m_hardwareCanvasValid; }

    // The premultiplied 0xAARRGGBB words of a rectangle inside the bitmap, without ending a share
    // (for showing the pixels); false when there are none.
    bool CopyPixels(const SRECT& area, uint8_t* to, int32_t rowBytes) const;

    // Changes are kept back while locked; Unlock passes on one rectangle (the whole bitmap when
    // none is given).
    void Lock() { m_locked = true; }
    void Unlock(const SRECT* rect = nullptr);
    void InvalidateRect(const SRECT& rect);

    // Holders; a user is also told of changes.
    void AddRef(BitmapUser* user);
    // False when the store's last holder left (the caller then frees it).
    bool Release(BitmapUser* user);
    int32_t RefCount() const { return m_refCount; }
    // Frees the pixels at once and tells the users; the store stays, empty. The bytes reported
    // stay reported until the owner lets the store go.
    void Dispose();

    // The script object that owns the store reports its pixels to its collector while it holds
    // it (as memory its objects hold outside the heap, so a script making many bitmaps is
    // collected sooner); null gives the bytes back. The report follows every new canvas.
    void SetMemoryReport(zvm::GC* gc);
    void UpdateMemoryReport();
    uint64_t ReportedBytes() const { return m_reportedBytes; }

private:
    void Take(std::unique_ptr<PixelCanvas> canvas);
    void Share(SharedBitsRecord* record, bool transparent);
    // Copies the shared bits into a canvas of the store's own and leaves the record.
    void TakeSharedBits();
    void LeaveShare();

    std::unique_ptr<PixelCanvas> m_canvas;
    std::unique_ptr<PixelCanvas> m_scaledCanvas;
    bool m_scaledCanvasValid = false;
    bool m_scaledSmoothing = false;
    bool m_hardwareCanvasValid = false;
    SharedBitsRecord* m_shared = nullptr;
    bool m_sharedTransparent = false;
    std::vector<BitmapUser*> m_users;
    int32_t m_refCount = 0;
    bool m_locked = false;
    zvm::GC* m_gc = nullptr;
    bool m_memoryReported = false;
    uint64_t m_reportedBytes = 0;
};

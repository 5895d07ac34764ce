#pragma once
// The flip chain of a StageVideo plane when the compositor has no hardware planes: each slot is a
// 32-bit bitmap that decoders write (YUV pictures converted, or RGB copied) and the View shows the
// current one through the plane's placeholder display object. Decoder threads write frames while
// the main thread presents them: the chain's mutex guards every frame's state; colour
// conversion of large frames is split over idle background threads, each on its own rows.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/video/YuvImage.h"
#include "core/videocodec/StageVideoSurface.h"

class BackgroundThreadPool;
class SBitmap;
class SoftwareFlipChain;
class YuvColorConverter;

class SoftwareVideoFrame {
public:
    static constexpr int32_t kPixelKind = 4;
    // Rows from which a conversion is split over background threads; the most threads claimed.
    static constexpr int32_t kParallelRows = 64;
    static constexpr int32_t kMaxBandThreads = 15;

    explicit SoftwareVideoFrame(SoftwareFlipChain* chain);
    ~SoftwareVideoFrame();
    SoftwareVideoFrame(const SoftwareVideoFrame&) = delete;
    SoftwareVideoFrame& operator=(const SoftwareVideoFrame&) = delete;

    // A new size: the old pixels go (unless the chain shows them, when the chain takes them over)
    // and opaque zeroed pixels of the size come; false when they cannot be had.
    bool Resize(int32_t width, int32_t height);
    // Write access to the frame from pixel (x, y): its address and the row stride; null outside.
    uint8_t* BeginWrite(int32_t x, int32_t y, int32_t* rowBytes);
    void EndWrite();
    // The decoded picture the next conversions read (null: none).
    void SetSource(const YuvPlaneSet* picture);
    // rows rows of the source from firstRow into the frame (rows past the frame's height are
    // dropped); false without pixels, a source, or rows to convert.
    bool ConvertRows(const YuvPlaneSet& planes, int32_t firstRow, int32_t rows);
    // The whole picture, in its colour space (which becomes the frame's).
    bool ConvertPicture(const YuvPlaneSet& planes, int32_t colorSpaceIndex, bool fullRange);
    // The frame's rows from 32-bit or (is24) 24-bit pixels, stride bytes apart.
    void CopyRgb(const uint8_t* src, int32_t stride, bool is24);
    void Clear();

    int32_t pixelKind() const { return kPixelKind; }
    bool AcceptsWrites() const { return true; }
    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    bool dirty() const { return m_dirty; }
    bool cleared() const { return m_cleared; }
    // The background threads the last conversion used.
    int32_t lastBandThreads() const { return m_lastBandThreads; }
    SBitmap* bitmap() const { return m_bitmap; }

private:
    friend class SoftwareFlipChain;
    bool ConvertRowsLocked(const YuvPlaneSet& planes, int32_t firstRow, int32_t rows);

    SoftwareFlipChain* m_chain;
    SBitmap* m_bitmap = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::unique_ptr<YuvColorConverter> m_converter;
    int32_t m_colorSpaceIndex = 0;
    bool m_fullRange = false;
    bool m_hasSource = false;
    YuvPlaneSet m_source;
    bool m_dirty = false;
    bool m_cleared = false;
    int32_t m_lastBandThreads = 0;
};

class SoftwareFlipChain final : public BaseFlipChain {
public:
    static constexpr int32_t kPixelKind = 18;

    // pool: the threads conversions may claim (null: none); markFrames: cleared frames carry a
    // marker pattern (the debug setting).
    SoftwareFlipChain(StageVideoView* owner, BackgroundThreadPool* pool, bool markFrames);
    ~SoftwareFlipChain() override;

    void* CreateSlotSurface(int32_t width, int32_t height) override;
    void DestroySlotSurface(void* surface) override;
    void* ResizeSlotSurface(void* surface, int32_t width, int32_t height) override;
    uint8_t PrepareGeometry() override { return 0; }
    void ApplyGeometry() override {}

    int32_t pixelKind() const { return kPixelKind; }
    int32_t CurrentWidth() const;
    int32_t CurrentHeight() const;
    // The script colour space (index of the colour-space list) and range into the chain's matrix.
    void SetColorSpace(int32_t index, bool fullRange);
    bool SetSize(int32_t width, int32_t height);
    // The slot's frame at the size: kept when it has or takes the size, else made again.
    SoftwareVideoFrame* FrameForSlot(int32_t slot, int32_t width, int32_t height);
    SoftwareVideoFrame* CreateFrame(int32_t slot, int32_t width, int32_t height);
    void ReleaseFrame(int32_t slot);
    // A written frame becomes the current one; false for a frame of no slot.
    bool Present(SoftwareVideoFrame* frame);
    // The frame may be taken again.
    void Return(SoftwareVideoFrame* frame);
    // The bitmap to show: the current frame's (a frame resized while shown stays visible until
    // this is asked again); null without a current frame.
    SBitmap* CurrentBitmap();
    void SetRegions(const double* sourceRects, const double* destRects, int32_t count);
    int32_t RegionCount() const;
    // The conversion matrix kind of the chain's colour state.
    int32_t ConversionMatrix() const;

    BackgroundThreadPool* threadPool() const { return m_pool; }
    bool marksFrames() const { return m_markFrames; }
    std::mutex& frameLock() { return m_lock; }

private:
    friend class SoftwareVideoFrame;
    // A bitmap of a frame resized while shown: the chain keeps it until it shows another.
    void AdoptShownBitmap(SBitmap* bitmap);
    static void DeleteBitmap(SBitmap* bitmap);
    SoftwareVideoFrame* FrameAt(int32_t slot) const;

    BackgroundThreadPool* m_pool;
    bool m_markFrames;
    mutable std::mutex m_lock;
    int32_t m_frameWidth = 0;
    int32_t m_frameHeight = 0;
    int32_t m_colorSpaceIndex = 0;
    std::vector<double> m_regions;  // per region: source x, y, w, h, then destination x, y, w, h
    SBitmap* m_shown = nullptr;
    bool m_ownsShown = false;
};

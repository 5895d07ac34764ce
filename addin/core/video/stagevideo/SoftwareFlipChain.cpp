#include "core/video/stagevideo/SoftwareFlipChain.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BackgroundThreadPool.h"
#include "core/sobject/SBitmap.h"
#include "core/video/YuvColorConverter.h"
#include "core/videocodec/VideoCodec.h"
#include "core/videocodec/VideoRowJob.h"

namespace {

// Chroma differences of a video-range matrix are scaled by 255/224; this undoes it.
constexpr double kVideoRangeChroma = 0.8784314;
constexpr double kCbToBlue709 = 1.8556;
constexpr double kCbToBlue240M = 1.826;
constexpr double kMatrixTolerance = 0.0001;
// The marker of a cleared frame (debug setting): opaque magenta.
constexpr uint32_t kMarker = 0xFFFF00FFu;

struct ConvertBand final : VideoRowJob {
    void Run() override { converter->Convert(planes, width, firstRow, rows, out, rowBytes); }
    const YuvColorConverter* converter = nullptr;
    YuvPlaneSet planes;
    int32_t width = 0;
    int32_t firstRow = 0;
    int32_t rows = 0;
    uint8_t* out = nullptr;
    int32_t rowBytes = 0;
};

}  // namespace

SoftwareVideoFrame::SoftwareVideoFrame(SoftwareFlipChain* chain) : m_chain(chain) {}

SoftwareVideoFrame::~SoftwareVideoFrame() {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    if (m_bitmap != nullptr && m_bitmap == m_chain->m_shown && !m_chain->m_ownsShown)
        m_chain->AdoptShownBitmap(m_bitmap);
    else
        SoftwareFlipChain::DeleteBitmap(m_bitmap);
    m_bitmap = nullptr;
}

bool SoftwareVideoFrame::Resize(int32_t w, int32_t h) {
    if (w < 0 || h < 0) return false;
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    if (m_bitmap != nullptr && w == m_width && h == m_height) return true;
    if (m_bitmap != nullptr) {
        // The shown bitmap stays on screen until the chain shows another.
        if (m_bitmap == m_chain->m_shown && !m_chain->m_ownsShown)
            m_chain->AdoptShownBitmap(m_bitmap);
        else
            SoftwareFlipChain::DeleteBitmap(m_bitmap);
    }
    m_bitmap = new SBitmap();
    m_width = m_height = 0;
    if (w != 0 && h != 0) {
        if (!m_bitmap->AllocBits(SBitmap::kFormat32Bit, w, h)) return false;
        m_bitmap->m_allOpaque = true;
        m_bitmap->LockBits(false);
        m_cleared = false;
    }
    m_width = w, m_height = h;
    return true;
}

uint8_t* SoftwareVideoFrame::BeginWrite(int32_t x, int32_t y, int32_t* rowBytes) {
    if (m_bitmap == nullptr && !Resize(m_chain->m_frameWidth, m_chain->m_frameHeight)) return nullptr;
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    m_hasSource = false;
    m_dirty = true;
    uint8_t* bits = m_bitmap != nullptr ? m_bitmap->GetBits() : nullptr;
    if (bits == nullptr || x < 0 || y < 0 || x >= m_width || y >= m_height) return nullptr;
    *rowBytes = m_bitmap->GetRowBytes();
    return bits + static_cast<size_t>(y) * static_cast<size_t>(*rowBytes) + static_cast<size_t>(x) * 4;
}

void SoftwareVideoFrame::EndWrite() {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    m_hasSource = false;
}

void SoftwareVideoFrame::SetSource(const YuvPlaneSet* picture) {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    m_hasSource = picture != nullptr;
    m_source = picture != nullptr ? *picture : YuvPlaneSet{};
}

bool SoftwareVideoFrame::ConvertRows(const YuvPlaneSet& planes, int32_t firstRow, int32_t rows) {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    return ConvertRowsLocked(planes, firstRow, rows);
}

bool SoftwareVideoFrame::ConvertRowsLocked(const YuvPlaneSet& planes, int32_t firstRow, int32_t rows) {
    m_lastBandThreads = 0;
    if (firstRow < 0 || rows <= 0) return false;
    rows = std::min(rows, m_height - firstRow);
    uint8_t* bits = m_bitmap != nullptr ? m_bitmap->GetBits() : nullptr;
    if (rows <= 0 || bits == nullptr || !m_hasSource) return false;
    const int32_t matrix = m_chain->ConversionMatrix();
    const bool fullRange = m_chain->lumaOffset == 0.0f;
    if (!m_converter || m_converter->matrix() != matrix || m_converter->fullRange() != fullRange)
        m_converter = std::make_unique<YuvColorConverter>(matrix, fullRange);
    const int32_t width = std::min(m_width, planes.width);
    const int32_t rowBytes = m_bitmap->GetRowBytes();
    const auto rowAt = [&](int32_t row) { return bits + static_cast<size_t>(row) * static_cast<size_t>(rowBytes); };
    BackgroundThread* threads[kMaxBandThreads];
    int32_t n = 0;
    if (rows >= kParallelRows && m_chain->m_pool != nullptr)
        n = m_chain->m_pool->AcquireThreads(kMaxBandThreads, threads, false);
    // Bands start on even rows, so that each band's chroma rows line up with its luma rows.
    const int32_t band = (rows / (n + 1)) & ~1;
    ConvertBand bands[kMaxBandThreads];
    for (int32_t k = 0; k < n; ++k) {
        ConvertBand& b = bands[k];
        b.converter = m_converter.get(), b.planes = planes, b.width = width;
        b.firstRow = firstRow + k * band, b.rows = band, b.out = rowAt(b.firstRow), b.rowBytes = rowBytes;
        StartVideoRowJob(threads[k], &b);
    }
    const int32_t mine = firstRow + n * band;
    const bool ok = m_converter->Convert(planes, width, mine, firstRow + rows - mine, rowAt(mine), rowBytes);
    for (int32_t k = 0; k < n; ++k) threads[k]->WaitJob();
    m_lastBandThreads = n;
    m_dirty = true;
    return ok;
}

bool SoftwareVideoFrame::ConvertPicture(const YuvPlaneSet& planes, int32_t colorSpaceIndex, bool fullRange) {
    if (colorSpaceIndex != m_colorSpaceIndex || fullRange != m_fullRange) {
        m_colorSpaceIndex = colorSpaceIndex, m_fullRange = fullRange;
        m_chain->SetColorSpace(colorSpaceIndex, fullRange);
    }
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    m_hasSource = true;
    m_source = planes;
    const bool ok = ConvertRowsLocked(planes, 0, m_height);
    m_hasSource = false;
    return ok;
}

void SoftwareVideoFrame::CopyRgb(const uint8_t* src, int32_t stride, bool is24) {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    uint8_t* bits = m_bitmap != nullptr ? m_bitmap->GetBits() : nullptr;
    if (bits == nullptr || src == nullptr) return;
    const int32_t rowBytes = m_bitmap->GetRowBytes();
    for (int32_t y = 0; y < m_height; ++y) {
        const uint8_t* in = src + static_cast<size_t>(y) * static_cast<size_t>(stride);
        uint8_t* out = bits + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        if (!is24) {
            std::memcpy(out, in, static_cast<size_t>(m_width) * 4);
            continue;
        }
        for (int32_t x = 0; x < m_width; ++x, in += 3, out += 4)
            out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0xFF;
    }
    m_dirty = true;
}

void SoftwareVideoFrame::Clear() {
    std::lock_guard<std::mutex> hold(m_chain->m_lock);
    uint8_t* bits = m_bitmap != nullptr ? m_bitmap->GetBits() : nullptr;
    if (m_chain->m_markFrames && bits != nullptr && m_width > 0) {
        const int32_t rowBytes = m_bitmap->GetRowBytes();
        const int32_t columns[5] = {0, m_width / 4, m_width / 2, 3 * m_width / 4, m_width - 1};
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x : columns)
                std::memcpy(bits + static_cast<size_t>(y) * static_cast<size_t>(rowBytes) + static_cast<size_t>(x) * 4,
                            &kMarker, 4);
    }
    m_cleared = true;
    m_hasSource = false;
}

SoftwareFlipChain::SoftwareFlipChain(StageVideoView* owner, BackgroundThreadPool* pool, bool markFrames)
    : BaseFlipChain(owner), m_pool(pool), m_markFrames(markFrames) {
    SetColorSpace(0, false);
}

SoftwareFlipChain::~SoftwareFlipChain() {
    for (void*& slot : slots) {
        delete static_cast<SoftwareVideoFrame*>(slot);
        slot = nullptr;
    }
    if (m_ownsShown) DeleteBitmap(m_shown);
}

void* SoftwareFlipChain::CreateSlotSurface(int32_t w, int32_t h) {
    auto frame = std::make_unique<SoftwareVideoFrame>(this);
    if (!frame->Resize(w, h)) return nullptr;
    return frame.release();
}

void SoftwareFlipChain::DestroySlotSurface(void* surface) { delete static_cast<SoftwareVideoFrame*>(surface); }

void* SoftwareFlipChain::ResizeSlotSurface(void* surface, int32_t w, int32_t h) {
    auto* frame = static_cast<SoftwareVideoFrame*>(surface);
    if (frame->Resize(w, h)) return frame;
    delete frame;
    return CreateSlotSurface(w, h);
}

SoftwareVideoFrame* SoftwareFlipChain::FrameAt(int32_t slot) const {
    return slot >= 0 && slot < kMaxSlots ? static_cast<SoftwareVideoFrame*>(slots[slot]) : nullptr;
}

int32_t SoftwareFlipChain::CurrentWidth() const {
    const SoftwareVideoFrame* frame = FrameAt(current);
    return frame != nullptr ? frame->width() : 0;
}

int32_t SoftwareFlipChain::CurrentHeight() const {
    const SoftwareVideoFrame* frame = FrameAt(current);
    return frame != nullptr ? frame->height() : 0;
}

void SoftwareFlipChain::SetColorSpace(int32_t index, bool fullRange) {
    float matrix[9];
    VideoCodec::ComputeColorMatrix(index, fullRange, matrix);
    std::lock_guard<std::mutex> hold(m_lock);
    m_colorSpaceIndex = index;
    SetColorMatrix(matrix, index, fullRange ? 0.0f : 16.0f);
}

int32_t SoftwareFlipChain::ConversionMatrix() const {
    double c = colorMatrix[1];
    if (lumaOffset != 0.0f) c *= kVideoRangeChroma;
    if (std::fabs(c - kCbToBlue709) < kMatrixTolerance) return YuvColorConverter::kBT709;
    if (std::fabs(c - kCbToBlue240M) < kMatrixTolerance) return YuvColorConverter::kSmpte240M;
    return YuvColorConverter::kBT601;
}

bool SoftwareFlipChain::SetSize(int32_t w, int32_t h) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_frameWidth = w, m_frameHeight = h;
    return true;
}

SoftwareVideoFrame* SoftwareFlipChain::FrameForSlot(int32_t slot, int32_t w, int32_t h) {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    SoftwareVideoFrame* frame = FrameAt(slot);
    if (frame != nullptr && frame->Resize(w, h)) return frame;
    ReleaseFrame(slot);
    return CreateFrame(slot, w, h);
}

SoftwareVideoFrame* SoftwareFlipChain::CreateFrame(int32_t slot, int32_t w, int32_t h) {
    if (slot < 0 || slot >= kMaxSlots) return nullptr;
    ReleaseFrame(slot);
    slots[slot] = CreateSlotSurface(w, h);
    slotCount = std::max(slotCount, slot + 1);
    return FrameAt(slot);
}

void SoftwareFlipChain::ReleaseFrame(int32_t slot) {
    if (slot < 0 || slot >= kMaxSlots) return;
    DestroySlotSurface(slots[slot]);
    slots[slot] = nullptr;
    slotBusy[slot] = 0;
}

bool SoftwareFlipChain::Present(SoftwareVideoFrame* frame) {
    if (frame == nullptr) return false;
    for (int32_t i = 0; i < kMaxSlots; ++i) {
        if (slots[i] != frame) continue;
        current = i;
        if (frame->width() != width || frame->height() != height) {
            width = frame->width(), height = frame->height();
            frameReady = false;
        }
        return true;
    }
    return false;
}

void SoftwareFlipChain::Return(SoftwareVideoFrame* frame) {
    for (int32_t i = 0; i < kMaxSlots; ++i)
        if (frame != nullptr && slots[i] == frame) slotBusy[i] = 0;
}

SBitmap* SoftwareFlipChain::CurrentBitmap() {
    std::lock_guard<std::mutex> hold(m_lock);
    if (m_ownsShown) DeleteBitmap(m_shown);
    m_shown = nullptr;
    m_ownsShown = false;
    SoftwareVideoFrame* frame = current >= 0 && current < slotCount ? FrameAt(current) : nullptr;
    if (frame == nullptr) return nullptr;
    if (frame->m_dirty) {
        if (frame->m_bitmap != nullptr) frame->m_bitmap->UpdateMipmapRect(frame->m_width, frame->m_height);
        frame->m_dirty = false;
    }
    m_shown = frame->m_bitmap;
    return m_shown;
}

void SoftwareFlipChain::SetRegions(const double* sourceRects, const double* destRects, int32_t count) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_regions.clear();
    for (int32_t i = 0; i < std::max(count, 0); ++i) {
        m_regions.insert(m_regions.end(), sourceRects + 4 * i, sourceRects + 4 * i + 4);
        m_regions.insert(m_regions.end(), destRects + 4 * i, destRects + 4 * i + 4);
    }
}

int32_t SoftwareFlipChain::RegionCount() const {
    std::lock_guard<std::mutex> hold(m_lock);
    return static_cast<int32_t>(m_regions.size() / 8);
}

void SoftwareFlipChain::AdoptShownBitmap(SBitmap* bitmap) {
    m_shown = bitmap;
    m_ownsShown = true;
}

void SoftwareFlipChain::DeleteBitmap(SBitmap* bitmap) {
    if (bitmap == nullptr) return;
    if (bitmap->GetBits() != nullptr) bitmap->UnlockBits();
    bitmap->FreeBits();
    delete bitmap;
}

#include "core/sobject/SBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

#include "core/sobject/LinearLight.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

SBitmap::~SBitmap() {
    if (m_shareRecord != nullptr && SObject::s_hooks.sharedBitsGoing != nullptr) SObject::s_hooks.sharedBitsGoing(this);
    FreeBits();
    delete m_mipmap;
    if (m_holder != nullptr) m_holder->bitmap = nullptr;
}

int32_t SBitmap::BitsPerPixel(uint32_t format) {
    static constexpr int32_t kBits[] = {1, 2, 4, 8, 16, 32, 0};
    return format <= kFormatSurface ? kBits[format] : -1;
}

bool SBitmap::AllocStorage() {
    int64_t bytes = static_cast<int64_t>(GetRowBytes()) * GetHeight();
    // A linked entry already counts these bytes.
    PurgeableCache* cache = m_cacheEntry != nullptr ? m_cacheEntry->Cache() : nullptr;
    if (cache != nullptr && !m_cacheEntry->IsLinked()) cache->MakeRoom(bytes, m_cacheEntry);
    uint8_t* bits = bytes > 0 ? static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1)) : nullptr;
    uint8_t* table = nullptr;
    if (bits != nullptr && GetFormat() == kFormat8BitIndexed) {
        table = static_cast<uint8_t*>(std::calloc(kColorTableBytes, 1));
        if (table == nullptr) {
            std::free(bits);
            bits = nullptr;
        }
    }
    if (bits == nullptr) {
        // Without the soft flag running out is the allocator's abort.
        if (!m_softAlloc && bytes > 0) std::abort();
        return false;
    }
    m_bits.Set(bits);
    m_colorTable = table;
    return true;
}

bool SBitmap::AllocBits(uint32_t format, int32_t width, int32_t height) {
    if (!SetPurgedSize(format, width, height)) return false;
    if (format == kFormatSurface) return true;
    m_purged = false;
    return AllocStorage();
}

bool SBitmap::SetPurgedSize(uint32_t format, int32_t width, int32_t height) {
    FreeBits();
    // Zeroed pixels are transparent until their producer says otherwise.
    m_allOpaque = false;
    delete m_mipmap;  // of the old size
    m_mipmap = nullptr;
    int32_t bpp = BitsPerPixel(format);
    if (bpp < 0 || width <= 0 || height <= 0) return false;
    // Rows are whole 32-bit words.
    int64_t rowBytes = ((static_cast<int64_t>(width) * bpp + 31) / 32) * 4;
    if (rowBytes > INT32_MAX || rowBytes * height > INT32_MAX) return false;
    m_format.Set(format);
    m_width.Set(width);
    m_height.Set(height);
    m_rowBytes.Set(static_cast<int32_t>(rowBytes));
    m_purged = format != kFormatSurface;
    return true;
}

void SBitmap::FreeBits() {
    if (!m_borrowedBits) std::free(m_bits.Get());
    m_borrowedBits = false;
    std::free(m_colorTable);
    m_bits.Set(nullptr);
    m_colorTable = nullptr;
    m_lockedBits = nullptr;
}

void SBitmap::DescribePixels(uint32_t format, uint8_t* bits, int32_t rowBytes) {
    FreeBits();
    m_format.Set(format);
    m_rowBytes.Set(rowBytes);
    m_bits.Set(bits);
    m_borrowedBits = true;
    m_purged = false;
}

void SBitmap::PurgeBits(bool dropMipmaps) {
    // A fill drawing from a level holds it locked or through a holder: the chain stays until it lets go.
    if (dropMipmaps && !MipmapsInUse()) {
        delete m_mipmap;
        m_mipmap = nullptr;
    }
    // Locked pixels are in use: a purge to make room must not pull them away.
    if (GetFormat() == kFormatSurface || m_bits.Get() == nullptr || m_lockCount > 0 || m_borrowedBits) return;
    FreeBits();
    m_purged = true;
}

bool SBitmap::MipmapsInUse() const {
    for (const SBitmap* level = m_mipmap; level != nullptr; level = level->m_mipmap)
        if (level->m_lockCount > 0 || level->m_holder != nullptr) return true;
    return false;
}

bool SBitmap::EnsureBits() {
    if (GetFormat() == kFormatSurface || m_bits.Get() != nullptr) return true;
    if (!m_purged || m_cacheEntry == nullptr) return false;
    bool wasSoft = m_softAlloc;
    m_softAlloc = true;
    bool ok = AllocStorage();
    m_softAlloc = wasSoft;
    if (ok && !m_cacheEntry->RestoreBits(this)) {
        FreeBits();
        ok = false;
    }
    if (ok) {
        m_purged = false;
        m_cacheEntry->Touch(m_cacheEntry->Cache());
    }
    return ok;
}

uint8_t* SBitmap::GetBits() {
    if (GetFormat() != kFormatSurface && !EnsureBits()) ZORVEL_ASSERT_FAILED();
    return m_bits.Get();
}

void SBitmap::LockBits(bool clearFlagByte) {
    if (m_isView || GetFormat() == kFormatSurface) return;
    if (clearFlagByte) m_lockFlagByte = 0;
    if (++m_lockCount > 1) return;
    if (!EnsureBits()) {
        PlayerTrace(
            "Warning: failed to restore bitmap.  This could be from the bitmap being corrupt or missing or we're out "
            "of memory.\n");
        m_lockedBits = nullptr;
        return;
    }
    m_lockedBits = m_bits.Get();
}

void SBitmap::UnlockBits() {
    if (m_isView || GetFormat() == kFormatSurface) return;
    if (m_lockCount <= 0) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (--m_lockCount == 0) m_lockedBits = nullptr;
}

SBitmapHolder* SBitmap::AcquireHolder() {
    if (m_holder == nullptr) {
        m_holder = new SBitmapHolder;
        m_holder->bitmap = this;
    }
    ++m_holder->count;
    return m_holder;
}

void SBitmapHolder::Release(SBitmapHolder* holder, bool /*unused*/) {
    SBitmap* bitmap = holder->bitmap;
    if (bitmap != nullptr && bitmap->m_holder != holder) ZORVEL_ASSERT_FAILED();
    if (--holder->count <= 0) {
        if (bitmap != nullptr && bitmap->m_holder == holder) bitmap->m_holder = nullptr;
        delete holder;
        if (bitmap != nullptr) bitmap->Release();
        return;
    }
    if (holder->count == 1 && bitmap != nullptr && bitmap->m_purgeWhenUnused) bitmap->PurgeBits();
}

namespace {

constexpr int32_t kLanes = 4;
constexpr int32_t kMaxAreaSamples = 16;  // per axis

void Clear(uint16_t out[4]) { out[0] = out[1] = out[2] = out[3] = 0; }

// A premultiplied 0xAARRGGBB colour into lanes blue, green, red, alpha.
void FromArgb(uint32_t c, uint16_t out[4]) {
    out[kLaneBlue] = c & 0xFF;
    out[kLaneGreen] = (c >> 8) & 0xFF;
    out[kLaneRed] = (c >> 16) & 0xFF;
    out[kLaneAlpha] = c >> 24;
}

uint32_t TableColor(const uint8_t* table, int32_t index) {
    uint32_t c;
    std::memcpy(&c, table + SBitmap::kColorTableHeader + 4 * index, sizeof c);
    return c;
}

template <int Bits>
void FetchIndexed(SBitmap* b, int32_t col, int32_t row, uint16_t out[4]) {
    const uint8_t* table = b->GetColorTable();
    if (table == nullptr) return Clear(out);
    const uint8_t* line = b->GetBits() + static_cast<int64_t>(row) * b->GetRowBytes();
    constexpr int32_t kPerByte = 8 / Bits;
    const int32_t shift = 8 - Bits * (col % kPerByte + 1);  // leftmost pixel in the high bits
    const int32_t index = (line[col / kPerByte] >> shift) & ((1 << Bits) - 1);
    FromArgb(TableColor(table, index), out);
}

void Fetch16(SBitmap* b, int32_t col, int32_t row, uint16_t out[4]) {
    const uint8_t* p = b->GetBits() + static_cast<int64_t>(row) * b->GetRowBytes() + 2 * col;
    const uint32_t v = p[0] | (p[1] << 8);
    // The rasterizer's 5-bit table: 0 stays 0, v becomes 8v + 7, so that a single pixel read
    // here matches what the span samplers read from the same bitmap.
    auto widen = [](uint32_t five) { return static_cast<uint16_t>(five == 0 ? 0 : 8 * five + 7); };
    out[kLaneBlue] = widen(v & 0x1F);
    out[kLaneGreen] = widen((v >> 5) & 0x1F);
    out[kLaneRed] = widen((v >> 10) & 0x1F);
    out[kLaneAlpha] = 0xFF;
}

void Fetch32(SBitmap* b, int32_t col, int32_t row, uint16_t out[4]) {
    const uint8_t* p = b->GetBits() + static_cast<int64_t>(row) * b->GetRowBytes() + 4 * col;
    for (int32_t lane = 0; lane < kLanes; ++lane) out[lane] = p[lane];
}

void FetchSource(SBitmap* b, int32_t col, int32_t row, uint16_t out[4]) {
    SBitmap* source = b->GetSource();
    if (source == nullptr || source->m_lost) return Clear(out);
    source->FetchPixel(col, row, out);
}

// The 2x2 box average of the parent's pixels (sx, sy) to (sx + 1, sy + 1) into a 32-bit pixel.
void StoreHalf(SBitmap* parent, SBitmap* mip, int32_t x, int32_t y) {
    uint32_t sum[kLanes] = {};
    for (int32_t dy = 0; dy < 2; ++dy) {
        for (int32_t dx = 0; dx < 2; ++dx) {
            uint16_t px[kLanes];
            parent->FetchPixel(2 * x + dx, 2 * y + dy, px);
            for (int32_t lane = 0; lane < kLanes; ++lane) sum[lane] += px[lane];
        }
    }
    uint8_t* p = mip->GetBits() + static_cast<int64_t>(y) * mip->GetRowBytes() + 4 * x;
    for (int32_t lane = 0; lane < kLanes; ++lane) p[lane] = static_cast<uint8_t>((sum[lane] + 2) >> 2);
}

}  // namespace

SBitmap::FetchRoutine SBitmap::GetFetchRoutine(uint32_t format) {
    static constexpr FetchRoutine kRoutines[] = {FetchIndexed<1>, FetchIndexed<2>, FetchIndexed<4>, FetchIndexed<8>,
                                                 Fetch16,         Fetch32,         FetchSource};
    return format <= kFormatSurface ? kRoutines[format] : nullptr;
}

void SBitmap::FetchPixel(int32_t column, int32_t row, uint16_t out[4]) {
    const uint32_t format = GetFormat();
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    FetchRoutine fetch = GetFetchRoutine(format);
    if (fetch == nullptr || w <= 0 || h <= 0) return Clear(out);
    if (m_transparentBorder && (column <= 0 || row <= 0 || column >= w - 1 || row >= h - 1)) return Clear(out);
    if (format != kFormatSurface && !EnsureBits()) return Clear(out);
    fetch(this, std::clamp(column, 0, w - 1), std::clamp(row, 0, h - 1), out);
}

void SBitmap::SamplePixel(int32_t u, int32_t v, uint16_t out[4], const Sampling* sampling) {
    if (GetFormat() != kFormatSurface && !EnsureBits()) return Clear(out);
    if (sampling != nullptr && !m_noAreaSampling) {
        const int64_t fu = std::max(std::abs(int64_t{sampling->du}), std::abs(int64_t{sampling->du2}));
        const int64_t fv = std::max(std::abs(int64_t{sampling->dv}), std::abs(int64_t{sampling->dv2}));
        if (fu > 0x10000 || fv > 0x10000) {
            // The box the step covers, sampled on an even grid of at most 16 by 16 pixels.
            const int64_t nu = std::clamp<int64_t>((fu + 0xFFFF) >> 16, 1, kMaxAreaSamples);
            const int64_t nv = std::clamp<int64_t>((fv + 0xFFFF) >> 16, 1, kMaxAreaSamples);
            uint32_t sum[kLanes] = {};
            for (int64_t j = 0; j < nv; ++j) {
                const int64_t sv = int64_t{v} - fv / 2 + (2 * j + 1) * fv / (2 * nv);
                for (int64_t i = 0; i < nu; ++i) {
                    const int64_t su = int64_t{u} - fu / 2 + (2 * i + 1) * fu / (2 * nu);
                    uint16_t px[kLanes];
                    FetchPixel(static_cast<int32_t>(std::clamp<int64_t>(su >> 16, INT32_MIN, INT32_MAX)),
                               static_cast<int32_t>(std::clamp<int64_t>(sv >> 16, INT32_MIN, INT32_MAX)), px);
                    for (int32_t lane = 0; lane < kLanes; ++lane) sum[lane] += px[lane];
                }
            }
            const uint32_t n = static_cast<uint32_t>(nu * nv);
            for (int32_t lane = 0; lane < kLanes; ++lane) out[lane] = static_cast<uint16_t>((sum[lane] + n / 2) / n);
            return;
        }
    }
    const int32_t x = u >> 16;
    const int32_t y = v >> 16;
    const uint32_t fx = (static_cast<uint32_t>(u) >> 8) & 0xFF;
    const uint32_t fy = (static_cast<uint32_t>(v) >> 8) & 0xFF;
    const int32_t x1 = x == INT32_MAX ? x : x + 1;
    const int32_t y1 = y == INT32_MAX ? y : y + 1;
    uint16_t p00[kLanes], p10[kLanes], p01[kLanes], p11[kLanes];
    FetchPixel(x, y, p00);
    FetchPixel(x1, y, p10);
    FetchPixel(x, y1, p01);
    FetchPixel(x1, y1, p11);
    const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
    for (int32_t lane = 0; lane < kLanes; ++lane)
        out[lane] = static_cast<uint16_t>(
            (w00 * p00[lane] + w10 * p10[lane] + w01 * p01[lane] + w11 * p11[lane] + 0x8000) >> 16);
}

SBitmap* SBitmap::GetMipmap(CorePlayer* /*player*/) {
    const uint32_t format = GetFormat();
    if (format != kFormat8BitIndexed && format != kFormat16Bit && format != kFormat32Bit) {
        ZORVEL_ASSERT_FAILED();
        return nullptr;
    }
    if (m_noMipmap) return nullptr;
    if (m_mipmap != nullptr) return m_mipmap;
    const int32_t w = GetWidth();
    const int32_t h = GetHeight();
    if (w <= 1 || h <= 1 || (w & 1) != 0 || (h & 1) != 0) return nullptr;
    if (!EnsureBits()) return nullptr;
    SBitmap* mip = new SBitmap;
    mip->m_softAlloc = true;
    if (!mip->AllocBits(kFormat32Bit, w / 2, h / 2)) {
        delete mip;
        return nullptr;
    }
    mip->m_mipParent = this;
    mip->m_hasTransparency = m_hasTransparency;
    mip->m_allOpaque = m_allOpaque;
    mip->m_transparentBorder = m_transparentBorder;
    m_mipmap = mip;
    UpdateMipmapRect(w, h);
    return mip;
}

void SBitmap::UpdateMipmapRect(int32_t right, int32_t bottom) {
    SBitmap* mip = m_mipmap;
    if (mip == nullptr || !EnsureBits() || !mip->EnsureBits()) return;
    const int32_t r = std::min((std::max(right, 0) + 1) / 2, mip->GetWidth());
    const int32_t b = std::min((std::max(bottom, 0) + 1) / 2, mip->GetHeight());
    if (GetFormat() == kFormat32Bit && !m_transparentBorder) {
        BitmapReduceHalf(GetBits(), GetRowBytes(), kFormat32Bit, mip->GetBits(), mip->GetRowBytes(), {0, r, 0, b}, 0);
    } else {
        for (int32_t y = 0; y < b; ++y) {
            for (int32_t x = 0; x < r; ++x) StoreHalf(this, mip, x, y);
        }
    }
    mip->UpdateMipmapRect(r, b);
}

bool SBitmap::SetColorTable(const uint32_t* colors, int32_t count) {
    if (GetFormat() > kFormat8BitIndexed || count < 0 || count > kColorTableEntries) return false;
    if (m_colorTable == nullptr) {
        m_colorTable = static_cast<uint8_t*>(std::calloc(kColorTableBytes, 1));
        if (m_colorTable == nullptr) return false;
    }
    std::memset(m_colorTable, 0, kColorTableBytes);
    std::memcpy(m_colorTable, &count, sizeof count);
    if (count > 0) std::memcpy(m_colorTable + kColorTableHeader, colors, 4 * static_cast<size_t>(count));
    return true;
}

void BitmapReduceHalf(const uint8_t* src, int32_t srcRowBytes, uint32_t format, uint8_t* dst, int32_t dstRowBytes,
                      const SRECT& rect, uint32_t /*options*/) {
    if (format > SBitmap::kFormatSurface) {
        PlayerTrace("unknown bmFormat?!\n");
        return;
    }
    if (format != SBitmap::kFormat32Bit || SRECT::IsEmpty(rect)) return;
    for (int64_t y = rect.ymin; y < rect.ymax; ++y) {
        const uint8_t* top = src + 2 * y * srcRowBytes;
        const uint8_t* below = top + srcRowBytes;
        uint8_t* out = dst + y * dstRowBytes;
        for (int64_t x = rect.xmin; x < rect.xmax; ++x) {
            for (int32_t lane = 0; lane < kLanes; ++lane) {
                const uint32_t sum =
                    top[8 * x + lane] + top[8 * x + 4 + lane] + below[8 * x + lane] + below[8 * x + 4 + lane];
                out[4 * x + lane] = static_cast<uint8_t>((sum + 2) >> 2);
            }
        }
    }
}

bool SBitmap::AttachSource(SBitmap* source) {
    for (SBitmap* s = source; s != nullptr; s = s->m_source) {
        if (s == this) return false;
    }
    m_source = source;
    return true;
}

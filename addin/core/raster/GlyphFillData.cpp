// Glyph fills: the placement lists the text code hands over and the compositors that blend their
// coverage images into span buffers, plainly or in gamma 1.8 space.
#include "core/raster/GlyphFillData.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/raster/PixelRoutines.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/raster/RasterAllocators.h"
#include "platform/PlayerTrace.h"
#include "vm/memory/GCHeap.h"

namespace {

constexpr int32_t kRowSentinelKey = 0x7FFF;
constexpr int32_t kLevels = 7;

struct GlyphTables {
    uint8_t decode[256];
    uint8_t encode[256];
    uint8_t curves[kLevels][256];
};

// Levels 1-3 thin the coverage along the line through their measured points; 4-7 are power
// curves that thicken it.
constexpr int32_t kCurvePoints[] = {0, 1, 16, 64, 128, 192, 254, 255};
constexpr uint8_t kThinCurves[3][8] = {
    {0, 1, 9, 38, 82, 138, 243, 255},
    {0, 1, 10, 42, 90, 149, 247, 255},
    {0, 1, 15, 59, 120, 183, 253, 255},
};
constexpr double kThickExponents[4] = {0.909, 0.820, 0.735, 0.655};

uint8_t RoundLevel(double v) { return static_cast<uint8_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0)); }

const GlyphTables& Tables() {
    static const GlyphTables tables = [] {
        GlyphTables t{};
        for (int i = 0; i < 256; ++i) {
            t.decode[i] = RoundLevel(255.0 * std::pow(i / 255.0, 1.8));
            t.encode[i] = RoundLevel(255.0 * std::pow(i / 255.0, 1.0 / 1.8));
        }
        for (int level = 0; level < 3; ++level) {
            for (int seg = 0; seg + 1 < 8; ++seg) {
                const int32_t c0 = kCurvePoints[seg], c1 = kCurvePoints[seg + 1];
                const int32_t v0 = kThinCurves[level][seg], v1 = kThinCurves[level][seg + 1];
                for (int32_t c = c0; c <= c1; ++c)
                    t.curves[level][c] = RoundLevel(v0 + (v1 - v0) * double(c - c0) / double(c1 - c0));
            }
        }
        for (int level = 3; level < kLevels; ++level) {
            for (int c = 0; c < 256; ++c)
                t.curves[level][c] = RoundLevel(255.0 * std::pow(c / 255.0, kThickExponents[level - 3]));
        }
        return t;
    }();
    return tables;
}

int32_t Lane(const RPixel& p, int32_t k) { return static_cast<int16_t>(p.lane[k]); }
void SetLane(RPixel& p, int32_t k, int32_t v) {
    p.lane[k] = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(v, -32768, 32767)));
}
int32_t ColorByte(uint32_t color, int32_t k) { return static_cast<int32_t>((color >> (8 * k)) & 0xFF); }

// X' = X + ((coverage * (C - X * a / 256)) / 256), saturated to 16 signed bits.
void PlainLane(RPixel& p, int32_t k, int32_t c, int32_t a, int32_t coverage) {
    const int32_t x = Lane(p, k);
    SetLane(p, k, x + ((coverage * (c - ((x * a) >> 8))) >> 8));
}

// The lane moved towards the colour by coverage in gamma space.
void GammaLane(const GlyphTables& t, RPixel& p, int32_t k, int32_t c, int32_t a, int32_t coverage) {
    const int32_t x = Lane(p, k);
    const int32_t target = a == 255 ? t.decode[c] : t.decode[(((x * (256 - a)) >> 8) + c) & 0xFF];
    const int32_t d = t.decode[x & 0xFF];
    p.lane[k] = t.encode[std::clamp(d + (((target - d) * coverage) >> 8), 0, 255)];
}

void* AllocFor(RRaster* raster, size_t bytes) {
    if (raster == nullptr || raster->tempAlloc == nullptr) return nullptr;
    return raster->tempAlloc->Alloc(bytes, false);
}

class GlyphFillDataThreadCopy final : public GlyphFillData {
public:
    GlyphFillDataThreadCopy() : GlyphFillData(CopyTag{}) {}
    // Copies go with their arena.
    ~GlyphFillDataThreadCopy() override {
        ZORVEL_ASSERT_FAILED();
        placements = nullptr;
    }
};

struct Span {
    int32_t imageRow;
    int32_t firstRead;
    int32_t firstWrite;
    int32_t n;
};

// Steps 1-6 of the compositors' walk: calls compose(placement, image, span) for each placement
// of the row that the span [x0, x1) meets.
template <typename Compose>
void WalkRow(GlyphFillData* list, RFill* fill, int32_t x0, int32_t x1, Compose&& compose) {
    if (x0 >= 0x7FFF || list == nullptr || fill == nullptr || fill->raster == nullptr) return;
    const int32_t row = fill->raster->rowY;
    if (list->cachedRow != row) list->PrepareRow(row);
    if (list->rowCount == 0 || list->rowList == nullptr) return;
    for (int32_t i = list->ResumeAt(x0);; ++i) {
        const GlyphPlacement* p = list->rowList[i].placement;
        if (p == nullptr || p->left > x1) break;
        const GlyphImage* image = p->image;
        if (row < p->top || image == nullptr || image->pixels == nullptr) continue;
        const int64_t dy = int64_t{row} - p->top;
        if (image->height <= dy) continue;
        const int64_t dx = int64_t{p->left} - x0;
        const int64_t firstWrite = std::max<int64_t>(dx, 0);
        const int64_t firstRead = std::max<int64_t>(-dx, 0);
        const int64_t n = std::min<int64_t>(image->width - firstRead, int64_t{x1} - x0 - firstWrite);
        // With n > 0 the first pixel read lies inside the image and the first written inside the span.
        if (n <= 0) {
            compose(p, image, Span{0, 0, 0, n < 0 ? -1 : 0});
            continue;
        }
        compose(p, image,
                Span{static_cast<int32_t>(image->height - 1 - dy), static_cast<int32_t>(firstRead),
                     static_cast<int32_t>(firstWrite), static_cast<int32_t>(n)});
    }
}

}  // namespace

bool GlyphRenderSettings::Matches(const GlyphRenderSettings& o) const {
    if (!(size == o.size) || mode != o.mode) return false;
    for (int i = 0; i < 5; ++i) {
        if (!(values[i] == o.values[i])) return false;
    }
    return true;
}

void SortGlyphIndex(GlyphIndexEntry* table, int32_t first, int32_t last) {
    if (table == nullptr || first >= last) return;
    std::sort(table + first, table + last + 1,
              [](const GlyphIndexEntry& a, const GlyphIndexEntry& b) { return a.key < b.key; });
}

uint8_t GlyphContrastLevel(uint32_t color) {
    const int32_t l = ColorByte(color, 0) + 6 * ColorByte(color, 1) + 3 * ColorByte(color, 2);
    constexpr int32_t kBounds[6] = {255, 765, 1275, 1530, 1785, 2040};
    for (int32_t i = 0; i < 6; ++i) {
        if (l < kBounds[i]) return static_cast<uint8_t>(i + 1);
    }
    return 7;
}

const uint8_t* GlyphGammaDecode() { return Tables().decode; }
const uint8_t* GlyphGammaEncode() { return Tables().encode; }
const uint8_t* GlyphContrastCurve(int32_t level) { return Tables().curves[std::clamp(level, 1, kLevels) - 1]; }

GlyphFillData::GlyphFillData() { Init(); }

GlyphFillData::~GlyphFillData() {
    if (placements != nullptr) {
        // Its images should have gone back to the renderer first.
        ZORVEL_ASSERT_FAILED();
        FreeArrays();
    }
}

void GlyphFillData::FreeArrays() {
    delete[] placements;
    delete[] index;
    if (!m_isCopy) delete[] rowList;
    delete[] settings;
    placements = nullptr, index = nullptr, rowList = nullptr, settings = nullptr;
    count = capacity = 0;
    rowCount = rowCapacity = 0;
    settingsCount = 0, settingsCapacity = 0;
}

void GlyphFillData::Init() {
    if (m_isCopy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    FreeArrays();
    placements = new GlyphPlacement[kStartCapacity];
    index = new GlyphIndexEntry[kStartCapacity];
    capacity = kStartCapacity;
    for (int32_t i = 0; i < capacity; ++i) index[i] = GlyphIndexEntry{0, placements + i};
    count = 0;
    frozen = 0;
    rowList = new GlyphIndexEntry[kStartRows];
    rowCapacity = kStartRows;
    rowCount = 0;
    rowList[0] = GlyphIndexEntry{kRowSentinelKey, nullptr};
    cachedRow = kNoRow;
    bandTop = bandBottom = kNoBand;
    firstIndex = rowCursor = cursorX = 0;
    settings = new GlyphRenderSettings[kStartSettings];
    settingsCapacity = kStartSettings;
    settingsCount = 0;
    context = nullptr;
    cacheLock = nullptr;
}

void GlyphFillData::Reserve(int32_t n) { Grow(static_cast<int32_t>(std::min<int64_t>(int64_t{count} + n, INT32_MAX))); }

void GlyphFillData::Grow(int32_t newCapacity) {
    if (m_isCopy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (capacity >= newCapacity) return;
    if (uint64_t{static_cast<uint32_t>(newCapacity)} * sizeof(GlyphPlacement) > UINT32_MAX)
        zvm::GCHeap::signalObjectTooLarge();
    auto* nextPlacements = new GlyphPlacement[static_cast<size_t>(newCapacity)];
    auto* nextIndex = new GlyphIndexEntry[static_cast<size_t>(newCapacity)];
    std::copy(placements, placements + count, nextPlacements);
    for (int32_t i = 0; i < newCapacity; ++i)
        nextIndex[i] = GlyphIndexEntry{i < count ? nextPlacements[i].top : 0, nextPlacements + i};
    delete[] placements;
    delete[] index;
    placements = nextPlacements;
    index = nextIndex;
    capacity = newCapacity;
}

void GlyphFillData::AddGlyph(const GlyphPlacement& placement, const GlyphRenderSettings& wanted) {
    int32_t found = -1;
    for (int32_t i = 0; i < settingsCount && i < kMaxSettingsIndex; ++i) {
        if (settings[i].Matches(wanted)) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        if (settingsCount >= 0xFFFF) {
            // The index is 16 bits: further records share the last one.
            ZORVEL_ASSERT_FAILED();
            found = settingsCount - 1;
        } else {
            if (settingsCount >= settingsCapacity) {
                const int32_t grown = std::max(settingsCapacity * 2, kStartSettings);
                auto* next = new GlyphRenderSettings[static_cast<size_t>(grown)];
                std::copy(settings, settings + settingsCount, next);
                delete[] settings;
                settings = next;
                settingsCapacity = grown;
            }
            settings[settingsCount] = wanted;
            found = settingsCount++;
        }
    }
    Append(placement, static_cast<uint16_t>(found));
}

void GlyphFillData::AddGlyphWithSettings(const GlyphPlacement& placement, uint16_t settingsIndex) {
    Append(placement, settingsIndex);
}

void GlyphFillData::Append(const GlyphPlacement& placement, uint16_t settingsIndex) {
    if (m_isCopy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (frozen) {
        // Painted: a new list starts.
        frozen = 0;
        count = 0;
    }
    if (count >= capacity) {
        ZORVEL_ASSERT(count == capacity && capacity > 0);
        Grow(capacity > 0 ? static_cast<int32_t>(std::min<int64_t>(int64_t{capacity} * 2, INT32_MAX)) : 20);
        if (count >= capacity) return;
    }
    GlyphPlacement& p = placements[count];
    p = placement;
    p.settingsIndex = settingsIndex;
    index[count] = GlyphIndexEntry{p.top, &p};
    ++count;
}

void GlyphFillData::Freeze() {
    if (frozen) return;
    frozen = 1;
    SortGlyphIndex(index, 0, count - 1);
    bandTop = bandBottom = kNoBand;
    firstIndex = 0;
    cachedRow = kNoRow;
}

void GlyphFillData::ReleaseGlyphs() {
    if (m_isCopy) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    if (placements != nullptr && renderer != nullptr) {
        if (cacheLock != nullptr) cacheLock->Lock();
        for (int32_t i = 0; i < count; ++i) {
            GlyphPlacement& p = placements[i];
            if (p.image == nullptr) continue;
            renderer->ReleaseImage(p.image);
            p.image = nullptr;
            p.ready = 0;
        }
        if (cacheLock != nullptr) cacheLock->Unlock();
    }
    FreeArrays();
}

GlyphFillData::Rows GlyphFillData::Settle(GlyphPlacement* p, bool render) {
    if (p->ready == 1) return Rows{p->top, p->bottom, p->image};
    // Another thread may render it at any time: its rows and image are read under the lock (a
    // list the text code gave no lock is guarded by one of the rasterizer's own).
    static GlyphCacheLock unowned;
    GlyphCacheLock* lock = cacheLock != nullptr ? cacheLock : &unowned;
    lock->Lock();
    if (render && renderer != nullptr && p->image == nullptr) renderer->RenderPlacement(this, p);
    const Rows rows{p->top, p->bottom, p->image};
    lock->Unlock();
    return rows;
}

bool GlyphFillData::GrowRowList() {
    const int32_t grown = std::max(rowCapacity * 2, kStartRows);
    GlyphIndexEntry* next = nullptr;
    if (m_isCopy) {
        // Never the owner's list: a copy's rows come from its arena.
        if (raster == nullptr) {
            ZORVEL_ASSERT_FAILED();
            return false;
        }
        next = static_cast<GlyphIndexEntry*>(AllocFor(raster, sizeof(GlyphIndexEntry) * static_cast<size_t>(grown)));
        if (next == nullptr) return false;
        std::copy(rowList, rowList + rowCount, next);
    } else {
        next = new GlyphIndexEntry[static_cast<size_t>(grown)];
        std::copy(rowList, rowList + rowCount, next);
        delete[] rowList;
    }
    rowList = next;
    rowCapacity = grown;
    return true;
}

void GlyphFillData::PrepareRow(int32_t row) {
    if (!frozen) ZORVEL_ASSERT_FAILED();
    if (row == cachedRow) return;
    if (row < cachedRow) {
        bandTop = bandBottom = kNoBand;
        firstIndex = 0;
    }
    cachedRow = row;
    if (bandTop <= row && row < bandBottom) {
        rowCursor = 0;
        return;
    }
    rowCount = 0;
    if (rowList == nullptr || rowCapacity < 1) return;
    // Placements are walked in order of their tops; those finished above the row are passed.
    int32_t i = std::max(firstIndex, 0);
    while (i < count) {
        if (Settle(index[i].placement, false).bottom >= row) {
            firstIndex = i;
            break;
        }
        ++i;
    }
    bool taken = false;
    bool reachedEnd = true;
    for (; i < count; ++i) {
        GlyphPlacement* p = index[i].placement;
        // Rendering may set the placement's rows: they are read after it.
        const Rows rows = Settle(p, true);
        if (rows.top > row) {
            if (!taken) bandTop = row;
            bandBottom = rows.top;
            reachedEnd = false;
            break;
        }
        if (rowCount + 1 >= rowCapacity && !GrowRowList()) break;
        if (rows.image != nullptr) {
            if (!taken) bandTop = rows.top;
            taken = true;
            const uint32_t key = (static_cast<uint32_t>(p->left) << 16) + (static_cast<uint32_t>(p->right) & 0xFFFF);
            rowList[rowCount++] = GlyphIndexEntry{static_cast<int32_t>(key), p};
        }
    }
    if (reachedEnd) {
        if (!taken) bandTop = row;
        bandBottom = kNoRow;
    }
    SortGlyphIndex(rowList, 0, rowCount - 1);
    rowList[rowCount] = GlyphIndexEntry{kRowSentinelKey, nullptr};
    rowCursor = 0;
}

GlyphFillData* GlyphFillData::CopyForThread(void* block, RRaster* target, const GlyphFillData& source) {
    if (block == nullptr) return nullptr;
    auto* copy = new (block) GlyphFillDataThreadCopy();
    copy->m_isCopy = true;
    if (!source.frozen) ZORVEL_ASSERT_FAILED();
    copy->raster = target;
    copy->context = source.context;
    copy->cacheLock = source.cacheLock;
    copy->renderer = source.renderer;
    copy->frozen = source.frozen;
    copy->count = source.count;
    copy->capacity = source.capacity;
    copy->placements = source.placements;
    copy->index = source.index;
    copy->settings = source.settings;
    copy->settingsCount = source.settingsCount;
    copy->settingsCapacity = source.settingsCapacity;
    copy->cachedRow = kNoRow;
    copy->bandTop = copy->bandBottom = kNoBand;
    copy->rowCount = copy->rowCursor = copy->firstIndex = copy->cursorX = 0;
    copy->rowList = static_cast<GlyphIndexEntry*>(AllocFor(target, sizeof(GlyphIndexEntry) * kStartRows));
    copy->rowCapacity = copy->rowList != nullptr ? kStartRows : 0;
    if (copy->rowList != nullptr) copy->rowList[0] = GlyphIndexEntry{kRowSentinelKey, nullptr};
    return copy;
}

int32_t GlyphFillData::ResumeAt(int32_t x0) {
    int32_t i = rowCursor;
    bool store = true;
    if (rowCursor != 0 && cursorX == x0) {
        store = false;
    } else if (rowCursor != 0 && cursorX > x0) {
        i = 0;
    }
    if (store) cursorX = x0;
    i = std::clamp(i, 0, rowCount);
    while (rowList[i].placement != nullptr && static_cast<int16_t>(rowList[i].key & 0xFFFF) <= x0) ++i;
    if (store) rowCursor = i;
    return i;
}

void GlyphFillData::CompositeGray(GlyphFillData* list, RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GlyphTables& t = Tables();
    WalkRow(list, fill, x0, x1, [&](const GlyphPlacement* p, const GlyphImage* image, const Span& s) {
        if (s.n <= 0) return;
        const uint8_t* coverage = image->GrayRow(s.imageRow) + s.firstRead;
        RPixel* out = span + s.firstWrite;
        const int32_t a = ColorByte(p->color, 3);
        int32_t level = p->contrastLevel;
        if (p->gammaBlend && (level < 1 || level > kLevels)) {
            ZORVEL_ASSERT_FAILED();
            level = std::clamp(level, 1, kLevels);
        }
        const uint8_t* curve = t.curves[std::clamp(level, 1, kLevels) - 1];
        if (!p->gammaBlend) {
            GlyphGrayPlainRow(coverage, s.n, p->color, out);
            return;
        }
        for (int32_t k = 0; k < s.n; ++k) {
            const int32_t c = coverage[k];
            if (c == 0) continue;
            RPixel& px = out[k];
            const int32_t alpha = Lane(px, RPixel::kAlpha);
            if (alpha <= 254) {
                const int32_t weight = curve[c];
                const int32_t nextAlpha = alpha + (((a - ((alpha * a) >> 8)) * weight) >> 8);
                SetLane(px, RPixel::kAlpha, nextAlpha);
                for (int32_t lane = 0; lane < 3; ++lane) {
                    const int32_t x = Lane(px, lane);
                    const int32_t v = x + (((ColorByte(p->color, lane) - ((x * a) >> 8)) * weight) >> 8);
                    if (v > nextAlpha) ZORVEL_ASSERT_FAILED();
                    SetLane(px, lane, v);
                }
            } else {
                for (int32_t lane = 0; lane < 3; ++lane) GammaLane(t, px, lane, ColorByte(p->color, lane), a, c);
            }
        }
    });
}

void GlyphFillData::CompositeLcd(GlyphFillData* list, RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    const GlyphTables& t = Tables();
    WalkRow(list, fill, x0, x1, [&](const GlyphPlacement* p, const GlyphImage* image, const Span& s) {
        if (s.n < 0) ZORVEL_ASSERT_FAILED();
        if (s.n <= 0) return;
        const uint32_t* words = image->LcdRow(s.imageRow);
        RPixel* out = span + s.firstWrite;
        const int32_t a = ColorByte(p->color, 3);
        const int32_t red = ColorByte(p->color, 2), green = ColorByte(p->color, 1), blue = ColorByte(p->color, 0);
        const bool gamma = p->gammaBlend != 0;
        const int32_t phase = gamma ? std::min<int32_t>(p->lcdPhase, 2) : 0;
        // The previous pixel's first two coverages, which phases 1 and 2 shift into this one.
        int32_t carry0 = 0, carry1 = 0;
        if (phase > 0 && s.firstRead > 0) {
            const uint32_t w = words[s.firstRead - 1];
            carry0 = static_cast<int32_t>(w & 0xFF), carry1 = static_cast<int32_t>((w >> 8) & 0xFF);
        }
        auto carrying = [&] { return phase == 1 ? carry0 != 0 : phase == 2 && (carry0 | carry1) != 0; };
        if (!gamma) {
            GlyphLcdPlainRow(words + s.firstRead, s.n, p->color, out);
            return;
        }
        bool lastSingle = false;
        for (int32_t k = 0; k < s.n;) {
            const uint32_t w = words[s.firstRead + k];
            const uint32_t empty = w >> 24;
            if (empty != 0 && !carrying()) {
                k += static_cast<int32_t>(empty) + 1;
                lastSingle = false;
                continue;
            }
            const int32_t b0 = static_cast<int32_t>(w & 0xFF), b1 = static_cast<int32_t>((w >> 8) & 0xFF),
                          b2 = static_cast<int32_t>((w >> 16) & 0xFF);
            RPixel& px = out[k];
            if (phase == 0) {
                GammaLane(t, px, RPixel::kRed, red, a, b2);
                GammaLane(t, px, RPixel::kGreen, green, a, b1);
                GammaLane(t, px, RPixel::kBlue, blue, a, b0);
            } else if (phase == 1) {
                GammaLane(t, px, RPixel::kRed, red, a, carry0);
                GammaLane(t, px, RPixel::kGreen, green, a, b2);
                GammaLane(t, px, RPixel::kBlue, blue, a, b1);
                carry0 = b0;
            } else {
                GammaLane(t, px, RPixel::kRed, red, a, carry1);
                GammaLane(t, px, RPixel::kGreen, green, a, carry0);
                GammaLane(t, px, RPixel::kBlue, blue, a, b2);
                carry1 = b1, carry0 = b0;
            }
            lastSingle = true;
            ++k;
        }
        // The image's last column shifts into the pixel after it.
        const bool endsInside = s.firstRead + s.n == image->width && s.firstWrite + s.n < x1 - x0;
        if (phase > 0 && lastSingle && endsInside) {
            RPixel& after = out[s.n];
            if (phase == 1) {
                GammaLane(t, after, RPixel::kRed, red, a, carry0);
            } else {
                GammaLane(t, after, RPixel::kGreen, green, a, carry0);
                GammaLane(t, after, RPixel::kRed, red, a, carry1);
            }
        }
    });
}

void GlyphLcdPlainRowScalar(const uint32_t* words, int32_t n, uint32_t color, RPixel* out) {
    const int32_t a = ColorByte(color, 3);
    for (int32_t k = 0; k < n;) {
        const uint32_t w = words[k];
        if ((w >> 24) != 0) {
            k += static_cast<int32_t>(w >> 24) + 1;
            continue;
        }
        // A zero coverage leaves the lane as it is.
        if (w != 0) {
            for (int32_t lane = 0; lane < 3; ++lane)
                PlainLane(out[k], lane, ColorByte(color, lane), a, static_cast<int32_t>((w >> (8 * lane)) & 0xFF));
        }
        ++k;
    }
}

#if defined(__SSE2__)
namespace {

// Two pixels' lanes moved by their coverages, x + ((coverage * (c - ((x * a) >> 8))) >> 8)
// saturated: x * a by pairs (x, 0) * (a, 0), then coverage * (c - u) as the pair (c, u) *
// (coverage, -coverage); every factor fits 16 bits. colour holds c for both pixels.
inline __attribute__((always_inline)) __m128i PlainTwo(__m128i x, __m128i coverage, __m128i colour,
                                                       __m128i alphaPairs) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i xl = _mm_srai_epi32(_mm_unpacklo_epi16(x, x), 16);
    const __m128i xh = _mm_srai_epi32(_mm_unpackhi_epi16(x, x), 16);
    const __m128i ul = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(x, zero), alphaPairs), 8);
    const __m128i uh = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(x, zero), alphaPairs), 8);
    const __m128i u = _mm_packs_epi32(ul, uh);
    const __m128i negative = _mm_sub_epi16(zero, coverage);
    const __m128i dl =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(colour, u), _mm_unpacklo_epi16(coverage, negative)), 8);
    const __m128i dh =
        _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(colour, u), _mm_unpackhi_epi16(coverage, negative)), 8);
    return _mm_packs_epi32(_mm_add_epi32(xl, dl), _mm_add_epi32(xh, dh));
}

__m128i AlphaPairs(uint32_t color) {
    const int16_t a = static_cast<int16_t>(ColorByte(color, 3));
    return _mm_setr_epi16(a, 0, a, 0, a, 0, a, 0);
}

__m128i ColourTwice(uint32_t color) {
    const __m128i c = _mm_cvtsi32_si128(static_cast<int32_t>(color));
    return _mm_unpacklo_epi8(_mm_unpacklo_epi32(c, c), _mm_setzero_si128());
}

__m128i* Lanes(RPixel* p) {
    static_assert(sizeof(RPixel) == 8);
    return reinterpret_cast<__m128i*>(p->lane);
}

}  // namespace
#endif

void GlyphLcdPlainRow(const uint32_t* words, int32_t n, uint32_t color, RPixel* out) {
#if defined(__SSE2__)
    // Alpha stays: its colour and coverage are zero.
    const __m128i colour = ColourTwice(color & 0xFFFFFF), alphaPairs = AlphaPairs(color);
    const __m128i zero = _mm_setzero_si128();
    for (int32_t k = 0; k < n;) {
        if (k + 1 < n && ((words[k] | words[k + 1]) >> 24) == 0) {
            const __m128i coverage =
                _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(words + k)), zero);
            _mm_storeu_si128(Lanes(out + k), PlainTwo(_mm_loadu_si128(Lanes(out + k)), coverage, colour, alphaPairs));
            k += 2;
            continue;
        }
        const uint32_t w = words[k];
        if ((w >> 24) != 0) {
            k += static_cast<int32_t>(w >> 24) + 1;
            continue;
        }
        const __m128i coverage = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(w)), zero);
        _mm_storel_epi64(Lanes(out + k), PlainTwo(_mm_loadl_epi64(Lanes(out + k)), coverage, colour, alphaPairs));
        ++k;
    }
#else
    GlyphLcdPlainRowScalar(words, n, color, out);
#endif
}

void GlyphGrayPlainRowScalar(const uint8_t* coverage, int32_t n, uint32_t color, RPixel* out) {
    const int32_t a = ColorByte(color, 3);
    for (int32_t k = 0; k < n; ++k) {
        const int32_t c = coverage[k];
        if (c == 0) continue;
        for (int32_t lane = 0; lane < 4; ++lane) PlainLane(out[k], lane, ColorByte(color, lane), a, c);
    }
}

void GlyphGrayPlainRow(const uint8_t* coverage, int32_t n, uint32_t color, RPixel* out) {
#if defined(__SSE2__)
    // A zero coverage leaves the pixel as it is, so pairs go through without a test.
    const __m128i colour = ColourTwice(color), alphaPairs = AlphaPairs(color);
    int32_t k = 0;
    for (; k + 1 < n; k += 2) {
        const int16_t c0 = coverage[k], c1 = coverage[k + 1];
        const __m128i c = _mm_setr_epi16(c0, c0, c0, c0, c1, c1, c1, c1);
        _mm_storeu_si128(Lanes(out + k), PlainTwo(_mm_loadu_si128(Lanes(out + k)), c, colour, alphaPairs));
    }
    if (k < n) {
        const __m128i c = _mm_set1_epi16(coverage[k]);
        _mm_storel_epi64(Lanes(out + k), PlainTwo(_mm_loadl_epi64(Lanes(out + k)), c, colour, alphaPairs));
    }
#else
    GlyphGrayPlainRowScalar(coverage, n, color, out);
#endif
}

namespace {
GlyphFillData* ListOf(RFill* fill) { return fill != nullptr ? static_cast<GlyphFillData*>(fill->typeData) : nullptr; }
}  // namespace

void GlyphLcdDrawRun(RFill*, int32_t, int32_t, bool) {}

void GlyphLcdCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    GlyphFillData::CompositeLcd(ListOf(fill), fill, x0, x1, span);
}

void GlyphLcdPixelColor(RFill* fill, int32_t x) {
    GlyphFillData::CompositeLcd(ListOf(fill), fill, x, x + 1, &fill->color);
}

void GlyphGrayDrawRun(RFill*, int32_t, int32_t, bool) { ZORVEL_ASSERT_FAILED(); }

void GlyphGrayCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span) {
    if (fill->blendLayers == nullptr && fill->blendMode <= RFill::kBlendNormal) {
        GlyphFillData::CompositeGray(ListOf(fill), fill, x0, x1, span);
        return;
    }
    if (x1 - x0 > kSpanPixels) {
        ZORVEL_ASSERT_FAILED();
        x1 = x0 + kSpanPixels;
    }
    if (x1 <= x0) return;
    RPixel own[kSpanPixels] = {};
    GlyphFillData::CompositeGray(ListOf(fill), fill, x0, x1, own);
    ComposeFillSpan(fill, own, span, x1 - x0);
}

void GlyphGrayPixelColor(RFill* fill, int32_t x) {
    fill->color = RPixel{};
    GlyphFillData::CompositeGray(ListOf(fill), fill, x, x + 1, &fill->color);
}

#pragma once

#include <cstdint>
#include <mutex>

#include "core/raster/RPixel.h"

class RFill;
class RRaster;
class GlyphFillData;
struct GlyphPlacement;

// A rendered coverage image of one glyph. Rows are stored bottom row first: row r of the placement
// (counted from its top) is image row height - 1 - r. Gray images hold one coverage byte a pixel,
// LCD images one 32-bit word a pixel (three coverages in the low bytes; a non-zero high byte n
// marks this pixel and the n that follow as empty). Rows are packed: width bytes or width words.
struct GlyphImage {
    uint16_t width = 0;
    uint16_t height = 0;
    // Gray: width * height bytes; LCD: width * height 32-bit words, aligned for them.
    const void* pixels = nullptr;

    const uint8_t* GrayRow(int32_t r) const { return static_cast<const uint8_t*>(pixels) + int64_t{r} * width; }
    const uint32_t* LcdRow(int32_t r) const { return static_cast<const uint32_t*>(pixels) + int64_t{r} * width; }
};

// What the glyph renderer reads to render a placement's image; equal records are stored once.
struct GlyphRenderSettings {
    float size = 16.0f;
    int32_t mode = 0;
    float values[5] = {0.5f, -0.56f, 1.0f, 0.0f, 0.0f};

    // Field by field, floats by value (a NaN never matches).
    bool Matches(const GlyphRenderSettings& o) const;
};

// One glyph image placed on the target, written by the text code.
struct GlyphPlacement {
    int32_t left = 0, right = 0;  // pixel columns, right exclusive
    int32_t top = 0, bottom = 0;  // pixel rows; finished for every row past bottom
    uint32_t color = 0;           // premultiplied, blue in the lowest byte, alpha in the highest
    const GlyphImage* image = nullptr;
    // Only the renderer reads these.
    uint32_t glyph = 0;
    const void* font = nullptr;
    int32_t originX = 0, originY = 0;
    uint16_t settingsIndex = 0;
    // 1: nothing to render at paint time; anything else is checked under the cache lock.
    uint8_t ready = 0;
    uint8_t lcdPhase = 0;  // 0-2 subpixels the LCD coverage is shifted by
    uint8_t gammaBlend = 0;
    uint8_t contrastLevel = 0;  // 1-7, GlyphContrastLevel of the text colour
};

// The text code's renderer of placement images. RenderPlacement runs with the list's cache lock
// held (it must not take it): it renders the placement's image, sets left, right, top, bottom and
// image, or leaves image null when it cannot. It must leave `ready` as it is: painting threads
// read it without the lock. ReleaseImage gives back an image the list no longer uses.
class GlyphRenderer {
public:
    virtual void RenderPlacement(GlyphFillData* list, GlyphPlacement* placement) = 0;
    virtual void ReleaseImage(const GlyphImage* image) = 0;

protected:
    ~GlyphRenderer() = default;
};

// The lock the text code's glyph cache is guarded by; held only around rendering and releases.
class GlyphCacheLock {
public:
    void Lock() { m_mutex.lock(); }
    void Unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

struct GlyphIndexEntry {
    int32_t key;
    GlyphPlacement* placement;
};

// Sorts entries first..last (inclusive) by ascending key; equal keys end in no defined order.
void SortGlyphIndex(GlyphIndexEntry* table, int32_t first, int32_t last);

// The contrast level 1-7 of a colour (0xAARRGGBB or premultiplied in the same layout).
uint8_t GlyphContrastLevel(uint32_t color);

// The type data of glyph fills (LCD and gray): the placements the text code made, and the row
// list of those that can touch the pixel row being painted. The text code fills it while it is not
// frozen; RRaster::AddEdges freezes it; painting reads it (a thread's copy has its own row state).
class GlyphFillData {
public:
    static constexpr int32_t kNoRow = 0x7FFF;
    static constexpr int32_t kNoBand = -32767;
    static constexpr int32_t kStartCapacity = 32;
    static constexpr int32_t kStartRows = 8;
    static constexpr int32_t kStartSettings = 2;
    static constexpr int32_t kMaxSettingsIndex = 32768;

    GlyphFillData();
    virtual ~GlyphFillData();
    GlyphFillData(const GlyphFillData&) = delete;
    GlyphFillData& operator=(const GlyphFillData&) = delete;

    // Empty, unfrozen, with room for 32 placements.
    void Init();
    void Reserve(int32_t n);
    void Grow(int32_t newCapacity);
    void AddGlyph(const GlyphPlacement& placement, const GlyphRenderSettings& settings);
    void AddGlyphWithSettings(const GlyphPlacement& placement, uint16_t settingsIndex);
    // Sorts the index by top and resets the row state (RRaster::AddEdges).
    void Freeze();
    // Gives every image back to the renderer and frees the arrays.
    void ReleaseGlyphs();
    // Builds the row list for row, unless it is still valid.
    void PrepareRow(int32_t row);
    // A thread's copy in block (sizeof(GlyphFillData), from raster's arena): shares the
    // placements, index and settings with source, its row list comes from the arena.
    static GlyphFillData* CopyForThread(void* block, RRaster* raster, const GlyphFillData& source);

    // Compose the placements of the fill's rasterizer's current row over span (pixels [x0, x1)).
    static void CompositeLcd(GlyphFillData* list, RFill* fill, int32_t x0, int32_t x1, RPixel* span);
    static void CompositeGray(GlyphFillData* list, RFill* fill, int32_t x0, int32_t x1, RPixel* span);

    const GlyphPlacement* Placement(int32_t i) const { return placements + i; }
    const GlyphRenderSettings& Settings(int32_t i) const { return settings[i]; }
    const GlyphIndexEntry* RowList() const { return rowList; }

    // A thread copy's rasterizer; null for the list the text code builds.
    RRaster* raster = nullptr;
    // Set by the text code.
    void* context = nullptr;
    GlyphCacheLock* cacheLock = nullptr;
    GlyphRenderer* renderer = nullptr;
    int32_t firstIndex = 0;
    uint8_t frozen = 0;
    int32_t count = 0;
    int32_t capacity = 0;
    GlyphPlacement* placements = nullptr;
    GlyphIndexEntry* index = nullptr;
    int32_t cachedRow = kNoRow;
    int32_t bandTop = kNoBand;
    int32_t bandBottom = kNoBand;
    int32_t rowCursor = 0;
    int32_t cursorX = 0;
    int32_t rowCount = 0;
    int32_t rowCapacity = 0;
    GlyphIndexEntry* rowList = nullptr;
    GlyphRenderSettings* settings = nullptr;
    uint16_t settingsCount = 0;
    int32_t settingsCapacity = 0;

    // The entry of the row list where a span starting at x0 begins, resuming where the last span
    // of the row stopped when it started at or left of x0.
    int32_t ResumeAt(int32_t x0);

protected:
    struct CopyTag {};
    explicit GlyphFillData(CopyTag) {}

private:
    void Append(const GlyphPlacement& placement, uint16_t settingsIndex);
    bool GrowRowList();
    void FreeArrays();
    struct Rows {
        int32_t top;
        int32_t bottom;
        const GlyphImage* image;
    };
    // The placement's rows and image; one that is not ready is read under the cache lock, and
    // rendered first when render is set and it has no image yet.
    Rows Settle(GlyphPlacement* placement, bool render);
    // A thread's copy: its row list lives in the rasterizer's arena.
    bool m_isCopy = false;
};

// The paint routines of glyph fills.
void GlyphLcdDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void GlyphLcdCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GlyphLcdPixelColor(RFill* fill, int32_t x);
void GlyphGrayDrawRun(RFill* fill, int32_t x0, int32_t x1, bool opaque);
void GlyphGrayCompositeSpan(RFill* fill, int32_t x0, int32_t x1, RPixel* span);
void GlyphGrayPixelColor(RFill* fill, int32_t x);

// One image row of LCD words composed plainly (no gamma) into n pixels: each colour lane moves
// towards the colour by its coverage, alpha stays; empty runs and all-zero words are skipped.
// The SIMD form where the build has it; the scalar one gives the same pixels.
void GlyphLcdPlainRow(const uint32_t* words, int32_t n, uint32_t color, RPixel* out);
void GlyphLcdPlainRowScalar(const uint32_t* words, int32_t n, uint32_t color, RPixel* out);
// The same for a row of gray coverage bytes: every lane, alpha too.
void GlyphGrayPlainRow(const uint8_t* coverage, int32_t n, uint32_t color, RPixel* out);
void GlyphGrayPlainRowScalar(const uint8_t* coverage, int32_t n, uint32_t color, RPixel* out);

// The gamma tables of glyph compositing (gamma 1.8) and the seven contrast curves.
const uint8_t* GlyphGammaDecode();
const uint8_t* GlyphGammaEncode();
const uint8_t* GlyphContrastCurve(int32_t level);

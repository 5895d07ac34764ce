#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/raster/GlyphFillData.h"
#include "core/saffron/SaffronGlyphs.h"

// A font as the glyph fill sees it: its digest, the em size of its distance-field key and where
// outlines come from. The text code owns it; it outlives every fill that names it.
struct SaffronFontSource {
    uint32_t digest = 0;
    float emKey = 0;  // 1024 for CFF fonts, 0 for shape fonts
    std::function<bool(uint32_t glyphCode, SaffronGlyphOutline* outline)> outline;
    // What the draw state reads: the font's name and style for its cutoff entry, chosen once.
    std::string name;
    int32_t style = 0;
    bool cff = false;
    // The movie font's fallback class (0 fixed width, 1 sans, 2 heavy sans); any other value
    // takes the "default" cutoffs when no entry names the font.
    int32_t fallbackClass = kNoFallbackClass;
    static constexpr int32_t kNoFallbackClass = -1;
    bool csmChosen = false;
    uint64_t csmGeneration = 0;
    CsmChoice csm;
};

// The distance-field renderer of a rasterizer glyph fill. The text code records glyphs with Add;
// the rasterizer asks for each image the first time a painted row reaches it (RenderPlacement,
// under the cache lock) and gives the images back when the fill's cache is freed (ReleaseImage).
// The raster's rows run bottom first, the distance-field images' top first: each image used by a
// fill is turned over once and shared by every placement that uses it. The fills it renders for
// give their images back (RFill::FreeCache, or the fill's end) before it goes.
class SaffronGlyphFill final : public GlyphRenderer {
public:
    // lock guards the context's caches for every fill of the player (their images are shared).
    SaffronGlyphFill(SaffronContext& context, GlyphCacheLock& lock, int runningVersion, int movieVersion);
    ~SaffronGlyphFill();
    SaffronGlyphFill(const SaffronGlyphFill&) = delete;
    SaffronGlyphFill& operator=(const SaffronGlyphFill&) = delete;

    // Points the list (an RFill's glyph list) at this renderer and its lock.
    void Attach(GlyphFillData* list);
    // Lays out one glyph and records it in the list with the cutoff row it is rendered with; the
    // image is made at paint time. The placement's image and extent are ignored. False when the
    // glyph has no image (no outline, too large).
    bool Add(GlyphFillData* list, const SaffronGlyphPlacement& placement, const CsmRow& row,
             const SaffronFontSource* font);
    // The same with the em size of the distance-field key given (CFF glyphs fitted to the grid
    // key their records by device size).
    bool Add(GlyphFillData* list, const SaffronGlyphPlacement& placement, const CsmRow& row,
             const SaffronFontSource* font, float emKey);
    // Records a glyph whose image is made already (a text-library glyph): its extent, colour,
    // colour class and LCD phase as the placement has them; the fill takes over its image
    // reference. Nothing is rendered at paint time. Call under the cache lock.
    void AddReady(GlyphFillData* list, SaffronGlyphPlacement placement);
    // Lays the glyph out (its record cached) without recording it.
    bool Layout(const SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font, float emKey);

    // How the layout fits the glyph to the grid (SaffronFitGlyph), under the lock.
    bool Fit(const SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font, float emKey,
             float* scale, float* shift);

    void RenderPlacement(GlyphFillData* list, GlyphPlacement* placement) override;
    void ReleaseImage(const GlyphImage* image) override;

    // The glyph recorded as a placement's `glyph`, or null.
    const SaffronGlyphPlacement* Recorded(uint32_t glyph) const {
        return glyph < m_records.size() ? &m_records[glyph].placement : nullptr;
    }
    // Images turned over and still held by the fill (call under the lock).
    size_t heldImages() const { return m_held.size(); }

    // The cutoff row of a fill's settings record and back.
    static GlyphRenderSettings SettingsOf(const CsmRow& row);
    static CsmRow RowOf(const GlyphRenderSettings& settings);

private:
    struct Held;
    // The image turned over for the raster, shared by its placements; takes over the reference.
    Held* Hold(const DfImage* source);
    bool LayOut(SaffronGlyphPlacement& placement, const CsmRow& row, const SaffronFontSource* font, float emKey);
    struct Record {
        SaffronGlyphPlacement placement;
        const SaffronFontSource* font;
        float emKey;
    };

    SaffronContext& m_context;
    GlyphCacheLock& m_lock;
    int m_runningVersion;
    int m_movieVersion;
    std::vector<Record> m_records;
    // By source image; each entry counts the placements using it.
    std::unordered_map<const DfImage*, Held*> m_held;
    std::unordered_map<const GlyphImage*, Held*> m_byImage;
};

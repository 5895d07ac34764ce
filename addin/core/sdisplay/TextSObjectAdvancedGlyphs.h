#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/TextSObject/GlyphBatch.h"
#include "core/sdisplay/EditTextAdvancedGlyphs.h"
#include "core/sobject/ColorTransform.h"
#include "modules/text/SkelvPathSink.h"

class DisplayRenderer;
class GlyphOutlineSink;
class RFill;
class RRaster;
class SObject;
struct SkelvFont;
struct SkelvHostOps;

// What a text line's advanced glyphs keep from one drawing to the next: the caches of the player
// whose display list drew it, the renderer its glyph fills name, and the renderer's view of each
// library font met (made under one text support; they go with it). The fills go before these.
struct LineAdvancedGlyphs {
    std::shared_ptr<AdvancedGlyphCaches> caches;
    uint64_t supportGeneration = 0;
    std::map<const SkelvFont*, std::unique_ptr<SaffronFontSource>> fonts;
    std::unique_ptr<SaffronGlyphFill> renderer;
};

// Whether the glyph renderer may draw a line in this drawing: the rasterizer supersamples less
// than 5 times and no ancestor's mask acts through its own pixels (the renderer's glyphs paint
// into the raster under the clip, not into a mask's pixels).
bool LineMayUseGlyphRenderer(SObject* node, const DisplayRenderer& renderer, const RRaster& raster, const RFill* clip);

// Where a line's rasterizer glyphs go when the glyph renderer may draw them: runs whose element
// format asks for advanced anti-aliasing are recorded in glyph fills, each glyph through the
// node's matrix turned by its run's rotation; the others, and runs the renderer cannot take (no
// outline source for the font, a degenerate matrix, glyphs over 100 device pixels), go to the
// outlines. Player thread only.
class GlyphRendererSink final : public GlyphRunSink {
public:
    // matrix: the node's twips to supersampled device units. Glyph fills are appended to fills.
    // perObject: the node's distance-field renderer draws; else the text library's rasterizer.
    // needsGrey: the glyphs land where coverage per colour channel would not show.
    GlyphRendererSink(GlyphRunSink* outlines, LineAdvancedGlyphs* glyphs, SObject* node, SkelvHostOps* ops,
                      const GeomMatrix& matrix, const ColorTransform& cx, int32_t aa, bool perObject, bool needsGrey,
                      std::vector<std::unique_ptr<RFill>>* fills);
    ~GlyphRendererSink() override;
    GlyphRendererSink(const GlyphRendererSink&) = delete;
    GlyphRendererSink& operator=(const GlyphRendererSink&) = delete;
    void FlushRun(const GlyphRun& run, const GlyphItem* items, int32_t count) override;

    // The glyphs recorded in glyph fills.
    int32_t recorded() const { return m_recorded; }

private:
    bool RecordRun(const GlyphRun& run, const GlyphItem* items, int32_t count);
    bool RecordLibraryRun(const GlyphRun& run, const GlyphItem* items, int32_t count, uint32_t colour,
                          SaffronFontSource* source);
    struct SkelvScaler* ScalerOf(SkelvFont* font, bool lcd);
    SaffronFontSource* SourceOf(SkelvFont* font);
    RFill* FillFor(bool lcd);

    GlyphRunSink* m_outlines;
    LineAdvancedGlyphs* m_glyphs;
    SObject* m_node;
    SkelvHostOps* m_ops;
    GeomMatrix m_matrix;
    const ColorTransform& m_cx;
    int32_t m_aa;
    bool m_perObject;
    bool m_needsGrey;
    int m_version;
    std::vector<std::unique_ptr<RFill>>* m_fills;
    RFill* m_grey = nullptr;
    RFill* m_lcd = nullptr;
    int32_t m_recorded = 0;
    struct Scaler {
        SkelvFont* font;
        bool lcd;
        struct SkelvScaler* scaler;
    };
    std::vector<Scaler> m_scalers;
    SkelvGlyphBitmap m_bitmap{};  // the library's output buffer, reused
};

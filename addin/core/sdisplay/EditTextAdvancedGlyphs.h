#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/raster/GlyphFillData.h"
#include "core/saffron/SaffronContext.h"
#include "core/saffron/SaffronGlyphFill.h"
#include "core/saffron/SaffronTextWidthCache.h"

class CharFormat;
struct ColorTransform;
class DisplayList;
class DisplayRenderer;
struct GeomMatrix;
class ObjectEdges;
class RichEdit;
class RRaster;
class RFill;
class SObject;
struct EmbeddedFont;

// What the advanced anti-aliased glyphs of one display list share: the glyph renderer's context
// with its caches and the lock the rasterizer's paint threads take around them. Held by the
// renderer and by each field that drew through it, so it outlives their fills.
struct AdvancedGlyphCaches {
    SaffronContext context;
    GlyphCacheLock lock;
    // Widths of runs as fields measured them (the player's thread only).
    SaffronTextWidthCache widths;
};

// A field's advanced glyphs as it drew them last: the renderer its glyph fill names and the movie
// fonts it read, both kept until the fill is gone.
struct FieldAdvancedGlyphs {
    std::shared_ptr<AdvancedGlyphCaches> caches;
    std::map<const EmbeddedFont*, std::unique_ptr<SaffronFontSource>> fonts;
    std::unique_ptr<SaffronGlyphFill> renderer;
};

// The glyph renderer's view of a movie font in a field's format (its name and style choose the
// cutoffs); null for a font whose data is inconsistent (nothing of it is drawn).
std::unique_ptr<SaffronFontSource> MakeFieldFontSource(const EmbeddedFont& font, const CharFormat& format);

// The caches of the player whose display list this is, made on first need (kept with the stage's
// root, so every renderer of that display list shares them); FindPlayerGlyphCaches does not make
// them.
const std::shared_ptr<AdvancedGlyphCaches>& PlayerGlyphCaches(DisplayList* list);
AdvancedGlyphCaches* FindPlayerGlyphCaches(const DisplayList* list);
// The per-frame trim of the player's caches: entries unused for 30 seconds of the player's clock go.
void TrimPlayerGlyphCaches(const DisplayList* list, int32_t nowMs);
// Has the player's frame step trim the caches (DisplayList::s_hooks.frameCaches).
void InstallFrameCacheAging();

// Whether the field's embedded glyphs are drawn by the distance-field renderer (matrix: twips to the
// raster): the object asks for advanced anti-aliasing (or its movie's override says so), its movie is of version 8 or
// later, the rasterizer supersamples less than 5 times, neither it nor an ancestor has a scaling grid and no line from
// the scroll line on renders taller than 5120 twips, and no ancestor's mask acts through its own pixels (the renderer
// draws into raster under clip).
bool UsesAdvancedGlyphs(SObject* object, RichEdit* field, const GeomMatrix& matrix, int32_t aa,
                        const DisplayRenderer& renderer, const RRaster& raster, const RFill* clip);

// The field's visible glyphs recorded in one glyph fill (appended to fills) and the text area's
// rectangle filled with it (edges); false when no glyph was recorded. The fill's renderer and fonts
// go in data->advancedGlyphs, beside the caches of the player whose display list this is. Glyphs
// take grey coverage when raster draws over erased pixels or into a surface that asks for it.
bool BuildAdvancedGlyphEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                             const RRaster& raster, DisplayList* display, ObjectEdges* data);

#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "core/raster/GlyphFillData.h"
#include "core/saffron/SaffronContext.h"
#include "core/saffron/SaffronGlyphFill.h"

struct ColorTransform;
struct GeomMatrix;
class ObjectEdges;
class RichEdit;
class SObject;
struct EmbeddedFont;

// What the advanced anti-aliased glyphs of one display list share: the glyph renderer's context
// with its caches and the lock the rasterizer's paint threads take around them. Held by the
// renderer and by each field that drew through it, so it outlives their fills.
struct AdvancedGlyphCaches {
    SaffronContext context;
    GlyphCacheLock lock;
};

// A field's advanced glyphs as it drew them last: the renderer its glyph fill names and the movie
// fonts it read, both kept until the fill is gone.
struct FieldAdvancedGlyphs {
    std::shared_ptr<AdvancedGlyphCaches> caches;
    std::map<const EmbeddedFont*, std::unique_ptr<SaffronFontSource>> fonts;
    std::unique_ptr<SaffronGlyphFill> renderer;
};

// Whether the field's embedded glyphs are drawn by the distance-field renderer: the object asks for
// advanced anti-aliasing, its movie is of version 8 or later and the rasterizer supersamples less
// than 5 times.
bool UsesAdvancedGlyphs(const SObject* object, RichEdit* field, int32_t aa);

// The field's visible glyphs recorded in one glyph fill (appended to fills) and the text area's
// rectangle filled with it (edges); false when no glyph was recorded. The fill's renderer and fonts
// go in data->advancedGlyphs.
bool BuildAdvancedGlyphEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                             int32_t aa, const std::shared_ptr<AdvancedGlyphCaches>& caches, ObjectEdges* data);

// A font file from outside: open every face, ask the character map, the metrics, the names and
// the glyph bounds, then outlines and bitmaps of the first glyphs, unhinted and hinted (the font's
// own programs run). Nothing may read outside the bytes.
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvMemoryStream.h"
#include "modules/text/SkelvMetrics.h"
#include "modules/text/SkelvNameTable.h"
#include "modules/text/SkelvScaler.h"

#include <cstdlib>
#include <initializer_list>

namespace {

void* allocate(SkelvHostOps*, uint64_t size) { return size > (64u << 20) ? nullptr : std::malloc(size ? size : 1); }
void* reallocate(SkelvHostOps*, void* block, uint64_t size) {
    return size > (64u << 20) ? nullptr : std::realloc(block, size ? size : 1);
}
void release(SkelvHostOps*, void* block) { std::free(block); }

SkelvHostOps gOps{allocate, reallocate, release, nullptr};

struct Names : SkelvFamilyNameCallback {
    Names() {
        deliver = [](SkelvFamilyNameCallback*, const uint16_t*, int32_t, int32_t, int32_t) -> int32_t { return 1; };
    }
};

void exercise(SkelvFont* font) {
    SkelvError e = 0;
    for (uint32_t c : {0u, 0x20u, 0x41u, 0xE9u, 0x3A9u, 0x4E00u, 0xFFFFu, 0x1F600u, 0x10FFFFu}) {
        uint32_t glyph = SkelvFont_GetGlyph(&e, font, c);
        SkelvFont_MapSymbolCodePoint(&e, font, c);
        SkelvFont_GetVariantGlyph(&e, font, c, 0xFE00);
        SkelvFont_GetAdvance(&e, font, glyph);
        SkelvFont_GetLeftSideBearing(&e, font, glyph);
        SkelvFont_GetVerticalAdvance(&e, font, glyph);
        SkelvFont_GetAdvanceForSize(&e, font, glyph, 12);
        SkelvFont_GetVerticalOrigin(&e, font, glyph);
        int32_t box[4];
        if (font->glyphLocation)
            SkelvGlyphLocation_GetBounds(&e, font->glyphLocation, font->indexToLocFormat, glyph, &box[0], &box[1],
                                         &box[2], &box[3]);
        e = 0;
    }
    Names names;
    SkelvFont_EnumerateFamilyNames(&e, font, &names);

    SkelvScaler* scaler = SkelvScaler_Create(&gOps, &e, font, &gOps, 1, 0);
    if (!scaler) return;
    SkelvGlyphOutline outline{};
    const SkelvTransform transforms[] = {{12 << 16, 0, 0, 12 << 16, 0, 0}, {0, 30 << 16, -(20 << 16), 0, 5, 7}};
    uint32_t glyphs = SkelvScaler_GetGlyphCount(scaler);
    for (uint32_t g = 0; g < glyphs && g < 24; ++g) {
        for (const auto& t : transforms) {
            SkelvScaler_SetOutlineMode(scaler, &e, int32_t(g % 4));
            SkelvScaler_GetOutline(scaler, &e, g, &t, &outline);
            e = 0;
        }
    }
    SkelvGlyphBitmap bitmap{};
    for (int32_t mode = 0; mode < 3; ++mode) {
        SkelvScaler_SetRenderMode(scaler, &e, mode);
        for (uint32_t g = 0; g < glyphs && g < 8; ++g) {
            SkelvScaler_RenderGlyph(scaler, &e, g, &transforms[mode & 1], &bitmap);
            e = 0;
        }
    }
    // Hinted: the font's own font program, CVT program and glyph instructions, at both transforms.
    SkelvScaler_SetRenderFlags(scaler, &e, 1);
    for (int32_t mode = 0; mode < 2; ++mode) {
        SkelvScaler_SetRenderMode(scaler, &e, mode);
        for (uint32_t g = 0; g < glyphs && g < 8; ++g) {
            SkelvScaler_GetOutline(scaler, &e, g, &transforms[0], &outline);
            SkelvScaler_RenderGlyph(scaler, &e, g, &transforms[1], &bitmap);
            e = 0;
        }
    }
    std::free(bitmap.pixels);
    std::free(outline.words);
    SkelvScaler_Destroy(scaler);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SkelvError error = 0;
    uint32_t count = 0;
    SkelvFontStream* stream = SkelvMemoryStream_Create(&gOps, &error, data, size, 0, &count);
    if (!stream) return 0;
    for (uint32_t face = 0; face < count && face < 4; ++face) {
        error = 0;
        SkelvFont* font = SkelvFont_Create(&gOps, &error, stream, face);
        if (!font) continue;
        exercise(font);
        SkelvFont_Destroy(font);
    }
    stream->Destroy(stream);
    return 0;
}

// Static text whose font is a device font: its characters are drawn by the platform into pixels
// under the object (a character at a time, where the records place it), then painted as a bitmap.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/raster/RFill.h"
#include "core/raster/RRaster.h"
#include "core/sdisplay/EditTextObject.h"
#include "core/sdisplay/EditTextPixelCache.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/StaticTextNode.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SBitmap.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/StaticTextRecords.h"

namespace {

int32_t FloorDiv(int32_t v, int32_t d) { return v >= 0 ? v / d : -((-v + d - 1) / d); }
int32_t CeilDiv(int32_t v, int32_t d) { return -FloorDiv(-v, d); }

// The UTF-8 bytes of one UTF-16 code (a lone surrogate is none).
size_t Utf8Of(uint16_t code, char out[4]) {
    if (code >= 0xD800 && code <= 0xDFFF) return 0;
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | (code >> 6));
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (code >> 12));
    out[1] = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code & 0x3F));
    return 3;
}

struct StaticDeviceGlyph {
    const SCharacter* font;
    uint16_t code;
    uint32_t rgb;
    double x, y;  // the pen on the device, pixels
    double size;  // the em on the device, pixels
};

}  // namespace

bool StaticTextNode::DrawDeviceText(SObject* object, RRaster* raster, RenderState* state, RFill* clip) {
    ObjectEdges* data = ObjectEdges::Of(object);
    REdge::FreeList(data->textEdges);
    data->textEdges = nullptr;
    data->textFill.reset();
    EditTextHost* host = EditTextObject::Host();
    const int32_t aa = raster->aa;
    if (host == nullptr || aa <= 0 || !IsStaticText(object) || object->m_character->text == nullptr) return false;
    // Most texts use the movie's outlines: they are told apart by their runs' fonts alone.
    std::map<const SCharacter*, bool> deviceFonts;
    const ScriptPlayer* movie = object->m_character->player;
    bool anyDevice = false;
    for (const StaticTextRecords::Run& run : object->m_character->text->runs) {
        const SCharacter* font = movie != nullptr ? movie->FindCharacter(run.fontId) : nullptr;
        auto [at, made] = deviceFonts.try_emplace(font, false);
        if (made && font != nullptr) at->second = IsDeviceFont(font);
        anyDevice = anyDevice || at->second;
    }
    if (!anyDevice) return false;
    const StaticTextSelection* selection = Selection(object);
    // Text twips to raster units.
    const GeomMatrix toDevice = ThenMatrix(object->m_character->text->matrix, state->matrix);
    const double emScale = std::hypot(toDevice.GetC(), toDevice.GetD()) / aa;
    std::vector<StaticDeviceGlyph> glyphs;
    double largest = 0;
    VisitGlyphs(object, [&](const Glyph& g) {
        if (g.font == nullptr || g.code == FontGlyphTable::kNoCode) return true;
        auto [at, made] = deviceFonts.try_emplace(g.font, false);
        if (made) at->second = IsDeviceFont(g.font);
        if (!at->second) return true;
        GeomPointF pen;
        GeomMatrix::TransformPointF(toDevice, GeomPointF{static_cast<float>(g.x), static_cast<float>(g.y)}, &pen);
        const bool selected =
            selection != nullptr && g.index < selection->count && selection->selected[static_cast<size_t>(g.index)];
        const uint32_t argb = selected ? selection->color : g.argb;
        const double size = g.height * emScale;
        largest = std::max(largest, size);
        glyphs.push_back({g.font, g.code, argb & 0xFFFFFFu, pen.x / aa, pen.y / aa, size});
        return true;
    });
    if (glyphs.empty()) return false;
    // The character's box on the device, grown by the largest em: a device font's glyphs need not
    // keep to the box the movie's font gave.
    SRECT box;
    GeomMatrix::TransformRect(state->matrix, object->m_character->bounds, &box);
    const int32_t grow = static_cast<int32_t>(std::min(largest, 4096.0)) + 1;
    const SRECT& area = raster->pixelClip;
    const int32_t x0 = std::max(FloorDiv(box.xmin, aa) - grow, area.xmin);
    const int32_t y0 = std::max(FloorDiv(box.ymin, aa) - grow, area.ymin);
    const int32_t x1 = std::min(CeilDiv(box.xmax, aa) + grow, area.xmax);
    const int32_t y1 = std::min(CeilDiv(box.ymax, aa) + grow, area.ymax);
    const int64_t width = int64_t{x1} - x0, height = int64_t{y1} - y0;
    if (width < 1 || height < 1 || width * height > EditTextObject::kMaxFieldPixels) return false;
    SBitmap* pixels = EditTextPixelCache::ClearedPixels(data, object->GetCorePlayer(), static_cast<int32_t>(width),
                                                        static_cast<int32_t>(height));
    if (pixels == nullptr) return false;
    uint8_t* bits = pixels->GetBits();
    const int32_t rowBytes = pixels->GetRowBytes();
    bool any = false;
    for (const StaticDeviceGlyph& g : glyphs) {
        char utf8[4];
        const size_t length = Utf8Of(g.code, utf8);
        if (length == 0) continue;
        EditTextHost::DeviceTextRun run;
        run.fontName = g.font->fontName;
        run.version = object->GetDwzVersion();
        run.size = static_cast<int32_t>(std::lround(g.size));
        run.x = static_cast<int32_t>(std::lround(g.x)) - x0;
        run.y = static_cast<int32_t>(std::lround(g.y)) - y0;
        run.rgb = g.rgb;
        run.text = utf8;
        run.length = length;
        any = host->DrawDeviceText(reinterpret_cast<uint32_t*>(bits), static_cast<int32_t>(width),
                                   static_cast<int32_t>(height), rowBytes / 4, run) ||
              any;
    }
    if (!any) return false;
    // The pixels stand on the device's one for one, under the colour transform.
    GeomMatrix style, unit;
    GeomMatrix::SetScaleFloat(&style, static_cast<float>(aa), static_cast<float>(aa));
    style.tx = x0 * aa, style.ty = y0 * aa;
    GeomMatrix::SetScaleFloat(&unit, 1, 1);
    data->textFill = std::make_unique<RFill>();
    if (!SetBitmapFill(data->textFill.get(), pixels, style, unit, aa, true, false, state->cxform)) {
        data->textFill.reset();
        return false;
    }
    data->textFill->BuildPaint(raster);
    data->textEdges = RectangleEdges(unit, SRECT{x0 * aa, x1 * aa, y0 * aa, y1 * aa}, data->textFill.get());
    if (data->textEdges == nullptr) return false;
    return raster->AddEdges(data->textEdges, data->textFill.get(), clip, state->LayersOrNull());
}

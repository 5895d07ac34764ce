#include "core/sdisplay/EditTextGlyphs.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "core/QuadCurve.h"
#include "core/edittext/RichEdit.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/EditTextPixelSnap.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/RenderState.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SShapeParser.h"

namespace {

constexpr int32_t kTwipsPerPixel = 20;
constexpr uint32_t kSelectedText = 0xFFFFFFFFu;
// Fonts flagged for small text stand on whole pixels from this version.
constexpr int kFirstSnappedVersion = 7;

// Twips on the nearest whole pixel (a remainder below half a pixel goes down, the rest up).
int NearestPixelTwips(int twips) {
    const int below = ((twips % kTwipsPerPixel) + kTwipsPerPixel) % kTwipsPerPixel;
    return below < kTwipsPerPixel / 2 ? twips - below : twips - below + kTwipsPerPixel;
}

uint32_t ReadLE(const uint8_t* p, size_t width) {
    uint32_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
    return v;
}

class FillSet {
public:
    FillSet(const ColorTransform& cx, std::vector<std::unique_ptr<RFill>>* fills) : m_cx(cx), m_fills(fills) {}
    // One fill a colour, in the order first asked: later colours draw above earlier ones.
    RFill* Solid(uint32_t argb) {
        auto found = m_byColour.find(argb);
        if (found != m_byColour.end()) return found->second;
        RFill* f = AppendSolidFill(argb, m_cx, m_fills);
        m_byColour[argb] = f;
        return f;
    }
    // A fill of its own, above everything before it, whatever the colour.
    RFill* Fresh(uint32_t argb) {
        m_byColour.erase(argb);
        return Solid(argb);
    }

private:
    const ColorTransform& m_cx;
    std::vector<std::unique_ptr<RFill>>* m_fills;
    std::map<uint32_t, RFill*> m_byColour;
};

// The glyph's shape records, at their place in the font's data; false when the offset table
// puts them outside it.
bool GlyphShape(const EmbeddedFont& font, size_t codeTableOffset, uint16_t glyph, size_t* begin, size_t* end) {
    const size_t entry = font.wideOffsets ? 4 : 2;
    if ((static_cast<size_t>(glyph) + 1) * entry > font.length) return false;
    *begin = ReadLE(font.data + glyph * entry, entry);
    *end = static_cast<int>(glyph) + 1 < font.glyphCount ? ReadLE(font.data + (glyph + 1) * entry, entry)
                                                         : codeTableOffset;
    return *begin < *end && *end <= font.length;
}

}  // namespace

RFill* AppendSolidFill(uint32_t argb, const ColorTransform& cx, std::vector<std::unique_ptr<RFill>>* fills) {
    uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                         static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
    cx.ApplyToLanes(lanes, 1);
    fills->push_back(std::make_unique<RFill>());
    RFill* f = fills->back().get();
    f->depthKey = static_cast<uint32_t>(fills->size() - 1) & 0xFFFF;
    f->SetColor(static_cast<uint8_t>(lanes[2]), static_cast<uint8_t>(lanes[1]), static_cast<uint8_t>(lanes[0]),
                static_cast<uint8_t>(lanes[3]));
    if (fills->size() > 1) (*fills)[fills->size() - 2]->next = f;
    return f;
}

void AddGlyphOutline(const SObject* object, const uint8_t* data, size_t begin, size_t end, const GeomMatrix& m,
                     RFill* fill, ShapeEdgeCollector* collector, const GeomMatrix* glyph) {
    ScriptPlayer* movie = object->m_character != nullptr ? object->m_character->player : nullptr;
    SShapeParser shape;
    shape.Init(movie, object->GetCorePlayer(), data, static_cast<int32_t>(begin), static_cast<int32_t>(end - begin),
               nullptr);
    const GeomMatrix whole = glyph != nullptr ? ThenMatrix(*glyph, m) : m;
    const FineMapping fine = glyph != nullptr ? FineMapping(*glyph, m) : FineMapping(m);
    SPOINT pen;
    GeomMatrix::TransformPoint(whole, SPOINT{0, 0}, &pen);
    FinePoint finePen = fine.Map(0, 0);
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) {
            if (result & kShapeStateMoveTo) {
                GeomMatrix::TransformPoint(whole, SPOINT{shape.PenX(), shape.PenY()}, &pen);
                finePen = fine.Map(shape.PenX(), shape.PenY());
            }
            continue;
        }
        SPOINT to;
        QuadCurve q;
        MapShapeEdge(whole, pen, edge, &q, &to);
        collector->SetFills(shape.Fill0() != 0 ? fill : nullptr, shape.Fill1() != 0 ? fill : nullptr);
        const FinePoint fineTo = fine.Map(edge.anchorX, edge.anchorY);
        QuadCurve fq;
        if (FineMapping::Curve(finePen, edge.curved ? fine.Map(edge.controlX, edge.controlY) : FinePoint{}, fineTo,
                               edge.curved, &fq))
            collector->AddCurve(fq, REdge::kFineBits);
        else
            collector->AddCurve(q);
        pen = to;
        finePen = fineTo;
    }
}

bool BuildFieldFrameEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                          REdge** edges, std::vector<std::unique_ptr<RFill>>* fills) {
    CorePlayer* player = object->GetCorePlayer();
    DisplayList* display = object->GetDisplayList();
    FillSet set(cx, fills);
    const RichEdit::Rect& b = field->fieldBounds();
    const uint32_t flags = field->flags();
    if (b.xmin <= b.xmax && b.ymin <= b.ymax) {
        if ((flags & RichEdit::kBackground) != 0)
            AddRect(SRECT{b.xmin, b.xmax, b.ymin, b.ymax}, matrix, set.Solid(field->backgroundColor()), display, edges,
                    nullptr, player);
        if ((flags & RichEdit::kBorder) != 0) {
            // One pixel along each side, the right and bottom ones outside the bounds as the
            // device draws them.
            RFill* border = set.Fresh(field->borderColor());
            const int32_t p = kTwipsPerPixel;
            for (const SRECT& side :
                 {SRECT{b.xmin, b.xmax + p, b.ymin, b.ymin + p}, SRECT{b.xmin, b.xmax + p, b.ymax, b.ymax + p},
                  SRECT{b.xmin, b.xmin + p, b.ymin, b.ymax + p}, SRECT{b.xmax, b.xmax + p, b.ymin, b.ymax + p}})
                AddRect(side, matrix, border, display, edges, nullptr, player);
        }
    }
    return *edges != nullptr;
}

bool BuildEmbeddedGlyphEdges(SObject* object, RichEdit* field, const GeomMatrix& matrix, const ColorTransform& cx,
                             int32_t aa, const DisplayList* display, REdge** edges,
                             std::vector<std::unique_ptr<RFill>>* fills) {
    FillSet set(cx, fills);
    ShapeEdgeCollector collector;
    collector.Init(object->GetCorePlayer(), object->GetDisplayList(), edges);
    EditTextPixelSnap grid(object, display, aa);
    const int version = field->GetVersion();
    field->VisitRuns([&](const RichEdit::GlyphRun& run) {
        // Lines that start below the snapping surface's last row cannot show in it.
        if (grid.LineBelowSurface(field, matrix, matrix.ty, run.baseline)) return;
        size_t codeTable = 0;
        const EmbeddedFont* font = field->device().FindEmbeddedFont(&codeTable);
        if (font == nullptr) return;
        // Small text stays sharp: its pen starts on a whole pixel of the field (its advances are
        // whole pixels already) and each glyph's origin stands on a whole pixel of the raster.
        const bool snapped = version >= kFirstSnappedVersion && font->smallText;
        const int shift = snapped ? NearestPixelTwips(run.xs[0]) - run.xs[0] : 0;
        const int baseline = snapped ? NearestPixelTwips(run.baseline) : run.baseline;
        RFill* fill = set.Solid(run.selected ? kSelectedText : run.format->colour);
        const float scale = static_cast<float>(std::abs(static_cast<double>(run.format->height)) / font->em());
        const std::vector<uint16_t> glyphs = Device::MapCharsToGlyphs(font, codeTable, run.codes, run.count);
        for (int i = 0; i < run.count; ++i) {
            const uint16_t glyph = glyphs[static_cast<size_t>(i)];
            size_t begin = 0, end = 0;
            if (glyph == Device::kNoGlyph || !GlyphShape(*font, codeTable, glyph, &begin, &end)) continue;
            GeomMatrix place;
            GeomMatrix::SetScaleFloat(&place, scale, scale);
            place.tx = run.xs[i] + shift, place.ty = baseline;
            GeomMatrix m = ThenMatrix(place, matrix);
            if (snapped && aa > 1) m.tx = grid.SnapX(m.tx), m.ty = grid.SnapY(m.ty);
            AddGlyphOutline(object, font->data, begin, end, m, fill, &collector);
        }
    });
    return *edges != nullptr;
}

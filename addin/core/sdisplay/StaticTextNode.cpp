#include "core/sdisplay/StaticTextNode.h"

#include <algorithm>
#include <map>

#include "core/QuadCurve.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/EditTextGlyphs.h"
#include "core/sdisplay/RenderState.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "core/splay/FontGlyphTable.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/splay/StaticTextRecords.h"

namespace {

const StaticTextRecords* RecordsOf(const SObject* object) {
    const SCharacter* ch = object != nullptr ? object->m_character : nullptr;
    if (ch == nullptr || ch->type != SCharacter::kStaticText) return nullptr;
    return ch->text.get();
}

// The outline's bounds in its own units (anchors and controls): a curve stays inside them.
SRECT OutlineBounds(const FontGlyphTable& table, uint16_t glyph) {
    SRECT r;
    size_t begin = 0, end = 0;
    if (!table.GlyphShape(glyph, &begin, &end)) return r;
    SShapeParser shape;
    shape.Init(nullptr, nullptr, table.Data(), static_cast<int32_t>(begin), static_cast<int32_t>(end - begin), nullptr);
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) continue;
        SRECT::AddPoint(&r, SPOINT{edge.anchorX, edge.anchorY});
        if (edge.curved) SRECT::AddPoint(&r, SPOINT{edge.controlX, edge.controlY});
    }
    return r;
}

}  // namespace

bool StaticTextNode::IsDeviceFont(const SCharacter* font) {
    FontGlyphTable table;
    if (!table.Attach(font) || !table.HasCodes() || table.GlyphCount() <= 0) return false;
    for (int32_t glyph = 0; glyph < table.GlyphCount(); ++glyph)
        if (!SRECT::IsEmpty(OutlineBounds(table, static_cast<uint16_t>(glyph)))) return false;
    return true;
}

void StaticTextNode::Redraw(SObject* object) {
    // The built edges carry the old colours: they are built again.
    object->Modify(SObject::kChangedDrawing);
    object->FreeCache();
}

bool StaticTextNode::IsStaticText(const SObject* object) {
    return object != nullptr && object->m_character != nullptr && object->m_character->type == SCharacter::kStaticText;
}

int32_t StaticTextNode::CharCount(const SObject* object) {
    const StaticTextRecords* records = RecordsOf(object);
    return records != nullptr ? static_cast<int32_t>(records->glyphCount) : 0;
}

bool StaticTextNode::VisitGlyphs(const SObject* object, const std::function<bool(const Glyph&)>& visit) {
    const StaticTextRecords* records = RecordsOf(object);
    if (records == nullptr) return false;
    const ScriptPlayer* movie = object->m_character->player;
    // One table a font: runs of one font share it.
    std::map<uint16_t, FontGlyphTable> tables;
    int32_t index = 0;
    for (const StaticTextRecords::Run& run : records->runs) {
        const SCharacter* font = movie != nullptr ? movie->FindCharacter(run.fontId) : nullptr;
        auto [at, made] = tables.try_emplace(run.fontId);
        if (made && !at->second.Attach(font)) font = nullptr;
        const FontGlyphTable& table = at->second;
        const double scale = table.Em() > 0 ? static_cast<double>(run.height) / table.Em() : 0;
        for (const StaticTextRecords::Glyph& g : run.glyphs) {
            Glyph out;
            out.index = index++;
            out.font = font;
            out.glyph = g.index;
            out.code = font != nullptr ? table.Code(g.index) : FontGlyphTable::kNoCode;
            out.argb = run.argb;
            out.height = run.height;
            out.x = g.x;
            out.y = run.y;
            out.advance = g.advance;
            GeomMatrix place;
            GeomMatrix::SetScaleFloat(&place, static_cast<float>(scale), static_cast<float>(scale));
            place.tx = g.x, place.ty = run.y;
            out.matrix = ThenMatrix(place, records->matrix);
            if (font != nullptr) out.bounds = OutlineBounds(table, g.index);
            if (!visit(out)) return false;
        }
    }
    return true;
}

bool StaticTextNode::GetText(const SObject* object, int32_t first, int32_t last, const std::u16string& separator,
                             std::u16string* out) {
    out->clear();
    const StaticTextRecords* records = RecordsOf(object);
    if (records == nullptr) return false;
    const int32_t count = static_cast<int32_t>(records->glyphCount);
    first = std::max(first, 0);
    last = std::min(last, count - 1);
    int32_t index = 0;
    bool any = false;
    for (const StaticTextRecords::Run& run : records->runs) {
        if (run.glyphs.empty()) continue;
        const int32_t runEnd = index + static_cast<int32_t>(run.glyphs.size());
        const int32_t from = std::max(first, index), to = std::min(last, runEnd - 1);
        if (from <= to) {
            if (any) out->append(separator);
            any = true;
            FontGlyphTable table;
            const ScriptPlayer* movie = object->m_character->player;
            const bool haveCodes = movie != nullptr && table.Attach(movie->FindCharacter(run.fontId));
            for (int32_t i = from; i <= to; ++i) {
                const uint16_t glyph = run.glyphs[static_cast<size_t>(i - index)].index;
                const uint16_t code = haveCodes ? table.Code(glyph) : FontGlyphTable::kNoCode;
                out->push_back(static_cast<char16_t>(code));
            }
        }
        index = runEnd;
    }
    return true;
}

StaticTextSelection* StaticTextNode::Selection(const SObject* object) {
    if (!SObjectAuxiliaryData::IsPrivate(object)) return nullptr;
    return SObjectAuxiliaryData::Read(object).textSelection.get();
}

bool StaticTextNode::EnsureSelection(SObject* object, int32_t count) {
    if (!IsStaticText(object)) return false;
    count = std::max(count, 0);
    StaticTextSelection* now = Selection(object);
    if (now != nullptr && now->count == count) return true;
    auto record = std::make_unique<StaticTextSelection>();
    if (now != nullptr) record->color = now->color;
    record->count = count;
    record->selected.assign(static_cast<size_t>(count), 0);
    SObjectAuxiliaryData::MakePrivate(object)->textSelection = std::move(record);
    return true;
}

void StaticTextNode::SetSelection(SObject* object, int32_t count, int32_t first, int32_t last, bool selected) {
    if (!EnsureSelection(object, count)) return;
    StaticTextSelection* record = Selection(object);
    first = std::max(first, 0);
    last = std::min(last, record->count - 1);
    for (int32_t i = first; i <= last; ++i) record->selected[static_cast<size_t>(i)] = selected ? 1 : 0;
    record->anySelected = std::any_of(record->selected.begin(), record->selected.end(), [](uint8_t b) { return b; });
    Redraw(object);
}

void StaticTextNode::ClearSelection(SObject* object) {
    if (Selection(object) == nullptr) return;
    SObjectAuxiliaryData::MakePrivate(object)->textSelection.reset();
    Redraw(object);
}

bool StaticTextNode::BuildEdges(SObject* object, const GeomMatrix& m, const ColorTransform& cx, RFill* single,
                                std::vector<std::unique_ptr<RFill>>* fills, REdge** edges) {
    if (RecordsOf(object) == nullptr) return false;
    const StaticTextSelection* selection = Selection(object);
    ShapeEdgeCollector collector;
    collector.Init(object->GetCorePlayer(), object->GetDisplayList(), edges);
    std::map<uint32_t, RFill*> byColour;
    auto fillFor = [&](uint32_t argb) -> RFill* {
        if (single != nullptr) return single;
        if (auto found = byColour.find(argb); found != byColour.end()) return found->second;
        uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                             static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
        cx.ApplyToLanes(lanes, 1);
        fills->push_back(std::make_unique<RFill>());
        RFill* f = fills->back().get();
        f->SetColor(static_cast<uint8_t>(lanes[2]), static_cast<uint8_t>(lanes[1]), static_cast<uint8_t>(lanes[0]),
                    static_cast<uint8_t>(lanes[3]));
        byColour[argb] = f;
        return f;
    };
    std::map<const SCharacter*, FontGlyphTable> tables;
    VisitGlyphs(object, [&](const Glyph& g) {
        if (g.font == nullptr) return true;
        auto [at, made] = tables.try_emplace(g.font);
        if (made) at->second.Attach(g.font);
        size_t begin = 0, end = 0;
        if (!at->second.GlyphShape(g.glyph, &begin, &end)) return true;
        const bool selected = selection != nullptr && g.index < selection->count &&
                              selection->selected[static_cast<size_t>(g.index)] != 0;
        RFill* fill = fillFor(selected ? selection->color : g.argb);
        AddGlyphOutline(object, at->second.Data(), begin, end, m, fill, &collector, &g.matrix);
        return true;
    });
    return *edges != nullptr;
}

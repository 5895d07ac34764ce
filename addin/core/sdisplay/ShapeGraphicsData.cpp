#include "core/sdisplay/ShapeGraphicsData.h"

#include <vector>

#include "core/sobject/SCharacter.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"

namespace {
// Style keys: the style array's ordinal above the lines' bit above the index.
constexpr uint32_t kArrayShift = 17;
constexpr uint32_t kLineKey = 1u << 16;

ShapeFillStyle Solid(uint32_t argb) {
    ShapeFillStyle s;
    s.kind = kFillSolid;
    s.color = argb;
    return s;
}
}  // namespace

const ShapePathStyle* ShapeGraphicsData::StyleOf(const RFill* fill) const {
    auto found = m_byFill.find(fill);
    return found != m_byFill.end() ? found->second : nullptr;
}

bool ShapeGraphicsData::Collect(const SCharacter* ch, CorePlayer* player) {
    if (ch == nullptr || ch->type != SCharacter::kShape || ch->player == nullptr || ch->data == nullptr) return false;
    SShapeParser shape;
    shape.Init(ch->player, player, ch->data, 0, ch->dataLength, nullptr);
    if (!shape.ReadStyles(ch->tagCode)) return false;
    std::vector<ShapePathStyle*> fills;
    std::vector<ShapePathStyle*> lines;
    uint32_t array = 0;
    auto add = [&](uint32_t key) {
        ShapePathStyle& s = m_styles.emplace_back();
        s.walked.depthKey = key;
        s.walked.next = m_fillList;
        m_fillList = &s.walked;
        m_byFill[&s.walked] = &s;
        return &s;
    };
    auto mapStyles = [&] {
        const int32_t at = shape.StylesPos();
        const std::vector<ShapeFillStyle> read = ReadFillStyles(ch->data + at, shape.End() - at, ch->tagCode);
        fills.clear();
        lines.clear();
        for (int32_t i = 0; i < shape.FillCount(); ++i) {
            ShapePathStyle* s = add(array << kArrayShift | static_cast<uint32_t>(i));
            s->fill = static_cast<size_t>(i) < read.size() ? read[static_cast<size_t>(i)] : Solid(shape.FillColor(i));
            fills.push_back(s);
        }
        for (int32_t i = 0; i < shape.LineCount(); ++i) {
            ShapePathStyle* s = add(array << kArrayShift | kLineKey | static_cast<uint32_t>(i));
            s->line = true;
            s->width = shape.LineWidth(i);
            s->fill = Solid(shape.LineColor(i));
            const int32_t fillAt = shape.LineFillPos(i);
            if (fillAt >= 0) {
                SParser p;
                p.Attach(ch->data, fillAt, shape.End() - fillAt);
                ShapeFillStyle own;
                if (ReadFillStyle(&p, true, &own)) s->fill = own;
            }
            lines.push_back(s);
        }
        ++array;
    };
    auto styleAt = [](const std::vector<ShapePathStyle*>& list, int32_t index) -> RFill* {
        return index > 0 && index <= static_cast<int32_t>(list.size()) ? &list[static_cast<size_t>(index - 1)]->walked
                                                                       : nullptr;
    };
    auto push = [&](const REdge& e) {
        REdge& kept = m_edges.emplace_back(e);
        kept.next = m_edgeList;
        m_edgeList = &kept;
    };
    mapStyles();
    SPOINT pen{0, 0};
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) {
            if (result & kShapeStateNewStyles) mapStyles();
            if (result & kShapeStateMoveTo) pen = SPOINT{shape.PenX(), shape.PenY()};
            continue;
        }
        // Twips, whole units, even-odd like every shape record.
        REdge e;
        e.anchor1 = pen;
        e.anchor2 = SPOINT{edge.anchorX, edge.anchorY};
        e.control = SPOINT{edge.controlX, edge.controlY};
        e.isLine = edge.curved ? 0 : 1;
        e.rule = REdge::kRuleToggleBoth;
        e.fill1 = styleAt(fills, shape.Fill0());
        e.fill2 = styleAt(fills, shape.Fill1());
        if (e.fill1 != nullptr || e.fill2 != nullptr) push(e);
        if (RFill* line = styleAt(lines, shape.Line())) {
            e.fill1 = line;
            e.fill2 = nullptr;
            e.tag = StyleOf(line)->width;
            push(e);
        }
        pen = e.anchor2;
    }
    return true;
}

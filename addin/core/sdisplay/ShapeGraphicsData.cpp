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

bool ShapeGraphicsData::Collect(const SCharacter* ch, CorePlayer* player, EdgePathConverter* converter,
                                std::deque<ShapePathStyle>* styles) {
    if (ch == nullptr || ch->type != SCharacter::kShape || ch->player == nullptr || ch->data == nullptr) return false;
    SShapeParser shape;
    shape.Init(ch->player, player, ch->data, 0, ch->dataLength, nullptr);
    if (!shape.ReadStyles(ch->tagCode)) return false;
    std::vector<EdgePathConverter::Edge> edges;
    std::vector<EdgePathConverter::Style> keys;
    std::vector<const ShapePathStyle*> fills;
    std::vector<const ShapePathStyle*> lines;
    uint32_t array = 0;
    auto mapStyles = [&] {
        const int32_t at = shape.StylesPos();
        const std::vector<ShapeFillStyle> read = ReadFillStyles(ch->data + at, shape.End() - at, ch->tagCode);
        fills.clear();
        lines.clear();
        for (int32_t i = 0; i < shape.FillCount(); ++i) {
            ShapePathStyle s;
            s.fill = static_cast<size_t>(i) < read.size() ? read[static_cast<size_t>(i)] : Solid(shape.FillColor(i));
            styles->push_back(s);
            fills.push_back(&styles->back());
            keys.push_back({&styles->back(), array << kArrayShift | static_cast<uint32_t>(i)});
        }
        for (int32_t i = 0; i < shape.LineCount(); ++i) {
            ShapePathStyle s;
            s.line = true;
            s.width = shape.LineWidth(i);
            s.fill = Solid(shape.LineColor(i));
            const int32_t fillAt = shape.LineFillPos(i);
            if (fillAt >= 0) {
                SParser p;
                p.Attach(ch->data, fillAt, shape.End() - fillAt);
                ShapeFillStyle own;
                if (ReadFillStyle(&p, true, &own)) s.fill = own;
            }
            styles->push_back(s);
            lines.push_back(&styles->back());
            keys.push_back({&styles->back(), array << kArrayShift | kLineKey | static_cast<uint32_t>(i)});
        }
        ++array;
    };
    auto styleAt = [](const std::vector<const ShapePathStyle*>& list, int32_t index) -> const ShapePathStyle* {
        return index > 0 && index <= static_cast<int32_t>(list.size()) ? list[static_cast<size_t>(index - 1)] : nullptr;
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
        EdgePathConverter::Edge e;
        e.start = pen;
        e.end = SPOINT{edge.anchorX, edge.anchorY};
        e.control = SPOINT{edge.controlX, edge.controlY};
        e.straight = !edge.curved;
        e.sides[0] = styleAt(fills, shape.Fill0());
        e.sides[1] = styleAt(fills, shape.Fill1());
        if (e.sides[0] != nullptr || e.sides[1] != nullptr) edges.push_back(e);
        if (const ShapePathStyle* line = styleAt(lines, shape.Line())) {
            e.sides[0] = line;
            e.sides[1] = nullptr;
            e.lineWidth = line->width;
            edges.push_back(e);
        }
        pen = e.end;
    }
    converter->CollectEdges(edges, keys);
    return true;
}

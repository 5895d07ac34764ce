#include "core/sdisplay/ObjectEdges.h"

#include <algorithm>
#include <functional>

#include "core/QuadCurve.h"
#include "core/raster/RFill.h"
#include "core/sdisplay/RenderState.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/ShapeEdgeCollector.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SCharacter.h"
#include "core/splay/SParser.h"
#include "core/splay/SShapeParser.h"
#include "core/splay/ScriptPlayer.h"
#include "core/sstroker/SStroker.h"
#include "platform/PlayerTrace.h"

namespace {

// Shape lines join and end round.
constexpr uint16_t kShapeLineStyle = 0;
constexpr uint16_t kShapeMiterLimit = 3 << 8;

GeomMatrix Then(const GeomMatrix& first, const GeomMatrix& second) {
    GeomMatrix a = first;
    GeomMatrix b = second;
    GeomMatrix out;
    GeomMatrix::Concat(&a, &b, &out);
    return out;
}

// Where the edges of one build go, and the fills they take.
struct Builder {
    SObject* object;
    EdgeMode mode;
    int32_t aa;
    ObjectEdges::Set* set;
    REdge** edges;
    REdge* strokes = nullptr;
    RFill* single = nullptr;  // the clip or hit-test fill

    RFill* NewFill() {
        set->fills.push_back(std::make_unique<RFill>());
        RFill* f = set->fills.back().get();
        f->depthKey = static_cast<uint32_t>(set->fills.size() - 1) & 0xFFFF;
        return f;
    }
    RFill* SolidFill(uint32_t argb, const ColorTransform& cx) {
        if (single != nullptr) return single;
        uint16_t lanes[4] = {static_cast<uint16_t>(argb & 0xFF), static_cast<uint16_t>((argb >> 8) & 0xFF),
                             static_cast<uint16_t>((argb >> 16) & 0xFF), static_cast<uint16_t>(argb >> 24)};
        cx.ApplyToLanes(lanes, 1);
        RFill* f = NewFill();
        f->SetColor(static_cast<uint8_t>(lanes[2]), static_cast<uint8_t>(lanes[1]), static_cast<uint8_t>(lanes[0]),
                    static_cast<uint8_t>(lanes[3]));
        return f;
    }
};

// The records of a shape character through the matrix: fills toggled along their edges, lines
// stroked (not for clips) above every fill of the shape.
bool AddShape(Builder* b, const SCharacter* ch, const GeomMatrix& m, const ColorTransform& cx) {
    ScriptPlayer* movie = ch->player;
    if (movie == nullptr || ch->data == nullptr) return false;
    const uint8_t* base = movie->ScriptData();
    SShapeParser shape;
    // Points go through the matrix here: it may hold float terms, which the parser does not map.
    shape.Init(movie, b->object->GetCorePlayer(), base, static_cast<int32_t>(ch->data - base), ch->dataLength, nullptr);
    if (!shape.ReadStyles(ch->tagCode)) return false;
    DisplayList* display = b->object->GetDisplayList();
    ShapeEdgeCollector fills;
    fills.Init(b->object->GetCorePlayer(), display, b->edges);
    SStroker stroker;
    const bool withLines = b->mode != EdgeMode::kClip;
    stroker.Init(b->object->GetCorePlayer(), display, &b->strokes, kShapeLineStyle, kShapeMiterLimit, b->aa);
    std::vector<RFill*> fillMap;
    std::vector<RFill*> lineMap;
    auto mapStyles = [&] {
        fillMap.assign(static_cast<size_t>(shape.FillCount()), nullptr);
        lineMap.assign(static_cast<size_t>(shape.LineCount()), nullptr);
    };
    auto fillFor = [&](int32_t index) -> RFill* {
        if (index <= 0 || index > static_cast<int32_t>(fillMap.size())) return nullptr;
        RFill*& f = fillMap[static_cast<size_t>(index - 1)];
        if (f == nullptr) f = b->SolidFill(shape.FillColor(index - 1), cx);
        return f;
    };
    auto lineFor = [&](int32_t index) -> RFill* {
        if (index <= 0 || index > static_cast<int32_t>(lineMap.size())) return nullptr;
        RFill*& f = lineMap[static_cast<size_t>(index - 1)];
        if (f == nullptr) f = b->SolidFill(shape.LineColor(index - 1), cx);
        return f;
    };
    mapStyles();
    SPOINT pen;
    GeomMatrix::TransformPoint(m, SPOINT{0, 0}, &pen);
    bool stroking = false;
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        if (result != 0) {
            if (stroking && (result & (kShapeStateMoveTo | kShapeStateLineStyle | kShapeStateNewStyles))) {
                stroker.EndStroke();
                stroking = false;
            }
            if (result & kShapeStateNewStyles) mapStyles();
            if (result & kShapeStateMoveTo) GeomMatrix::TransformPoint(m, SPOINT{shape.PenX(), shape.PenY()}, &pen);
            continue;
        }
        SPOINT to;
        GeomMatrix::TransformPoint(m, SPOINT{edge.anchorX, edge.anchorY}, &to);
        QuadCurve q;
        if (edge.curved) {
            SPOINT control;
            GeomMatrix::TransformPoint(m, SPOINT{edge.controlX, edge.controlY}, &control);
            QuadCurve::Set(&q, pen, control, to);
        } else {
            QuadCurve::SetLine(&q, pen, to);
        }
        fills.SetFills(fillFor(shape.Fill0()), fillFor(shape.Fill1()));
        fills.AddCurve(q);
        if (withLines && shape.Line() != 0) {
            RFill* line = lineFor(shape.Line());
            if (!stroking && line != nullptr) {
                const int32_t width = GeomMatrix::TransformLength(m, shape.LineWidth(shape.Line() - 1));
                stroker.BeginStroke(width, line);
                stroking = true;
            }
            if (stroking) stroker.AddCurve(q);
        }
        pen = to;
    }
    if (stroking) stroker.EndStroke();
    return !shape.Failed();
}

// Skips one filter record of a button record's filter list; false when the kind is unknown.
bool SkipFilter(SParser* p) {
    constexpr int32_t kShadowTail = 4 + 4 + 4 + 4 + 2 + 1;  // sizes, angle, distance, strength, flags
    switch (p->GetByte()) {
    case kFilterDropShadow: p->SkipBytes(4 + kShadowTail); return true;
    case kFilterBlur: p->SkipBytes(4 + 4 + 1); return true;
    case kFilterGlow: p->SkipBytes(4 + 4 + 4 + 2 + 1); return true;
    case kFilterBevel: p->SkipBytes(4 + 4 + kShadowTail); return true;
    case kFilterGradientGlow:
    case kFilterGradientBevel: {
        const int32_t stops = p->GetByte();
        p->SkipBytes(stops * 5 + kShadowTail);
        return true;
    }
    case kFilterConvolution: {
        const int32_t x = p->GetByte();
        const int32_t y = p->GetByte();
        p->SkipBytes(4 + 4 + x * y * 4 + 4 + 1);
        return true;
    }
    case kFilterColorMatrix: p->SkipBytes(20 * 4); return true;
    default: return false;
    }
}

}  // namespace

bool ForEachButtonRecord(
    const SCharacter* button, uint8_t states,
    const std::function<void(const SCharacter*, const GeomMatrix&, const ColorTransform&)>& visit) {
    ScriptPlayer* movie = button->player;
    if (movie == nullptr || button->data == nullptr) return false;
    SParser p;
    p.Attach(button->data, 0, button->dataLength);
    p.GetWord();  // the offset to the conditions
    for (uint8_t flags = p.GetByte(); flags != 0 && !p.Failed(); flags = p.GetByte()) {
        const int32_t id = p.GetWord();
        p.GetWord();  // depth: the records come in depth order
        GeomMatrix m;
        p.GetMatrix(&m);
        ColorTransformRecord cx;
        p.GetColorTransform(&cx, true);
        if (flags & kButtonHasFilterList) {
            // Filters draw only through cached surfaces: skipped here.
            const int32_t count = p.GetByte();
            for (int32_t i = 0; i < count && !p.Failed(); ++i) {
                if (!SkipFilter(&p)) return false;
            }
        }
        if (flags & kButtonHasBlendMode) p.GetByte();
        if (p.Failed()) return false;
        if (!(flags & states)) continue;
        const SCharacter* ch = movie->FindCharacter(id);
        if (ch != nullptr && ch->type == SCharacter::kShape) visit(ch, m, ColorTransform::FromRecord(cx));
    }
    return !p.Failed();
}

namespace {

// A button's records of the state, each a shape through its own matrix and colour transform.
void AddButton(Builder* b, const SCharacter* button, uint8_t state, const GeomMatrix& m, const ColorTransform& cx) {
    ForEachButtonRecord(button, state, [&](const SCharacter* ch, const GeomMatrix& rm, const ColorTransform& rcx) {
        ColorTransform total;
        ColorTransform::Concat(&total, cx, rcx);
        AddShape(b, ch, Then(rm, m), total);
    });
}

}  // namespace

ObjectEdges::~ObjectEdges() = default;

ObjectEdges* ObjectEdges::Of(SObject* object) {
    if (object->m_renderData == nullptr) object->m_renderData = new ObjectEdges;
    return static_cast<ObjectEdges*>(object->m_renderData);
}

RFill* OutlineFill(SObject* object) {
    if (object->m_renderData == nullptr) return nullptr;
    ObjectEdges* data = static_cast<ObjectEdges*>(object->m_renderData);
    return data->outline.valid ? data->outlineFill : nullptr;
}

bool BuildEdges(SObject* object, const RenderState& state, EdgeMode mode, int32_t aa, RFill* shared) {
    const SCharacter* ch = object->m_character;
    ObjectEdges* data = ObjectEdges::Of(object);
    const bool drawing = mode == EdgeMode::kDraw;
    ObjectEdges::Set& set = drawing ? data->draw : data->outline;
    REdge** edges = drawing ? &object->m_edges : &object->m_edges2;
    if (set.valid && set.aa == aa && set.matrix == state.matrix && (!drawing || set.cxform == state.cxform) &&
        (drawing || (data->outlineMode == mode && set.shared == shared)) && set.character == ch &&
        !(object->m_changes & SObject::kChangedDrawing))
        return *edges != nullptr;
    REdge::FreeList(*edges);
    *edges = nullptr;
    set.fills.clear();
    set.valid = true;
    set.matrix = state.matrix;
    set.cxform = state.cxform;
    set.aa = aa;
    set.character = ch;
    set.shared = shared;
    if (!drawing) data->outlineMode = mode;
    if (drawing) object->m_fills = nullptr;
    Builder b{object, mode, aa, &set, edges};
    if (!drawing) {
        b.single = shared != nullptr ? shared : b.NewFill();
        if (shared == nullptr && mode == EdgeMode::kClip) b.single->SetType(RFill::kClip);
        data->outlineFill = b.single;
    }
    if (ch != nullptr) {
        if (ch->type == SCharacter::kShape) AddShape(&b, ch, state.matrix, state.cxform);
        if (ch->type == SCharacter::kButton) {
            AddButton(&b, ch, mode == EdgeMode::kDraw ? kButtonStateUp : kButtonStateHitTest, state.matrix,
                      state.cxform);
        }
    }
    // Lines lie above the fills: their edges come last.
    REdge** tail = edges;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = b.strokes;
    for (size_t i = 1; i < set.fills.size(); ++i) set.fills[i - 1]->next = set.fills[i].get();
    if (drawing) object->m_fills = set.fills.empty() ? nullptr : set.fills.front().get();
    return *edges != nullptr;
}

SRECT OwnContentBounds(const SObject* object, bool forHitTest) {
    SRECT r;
    const SCharacter* ch = object->m_character;
    if (ch == nullptr) return r;
    if (ch->type == SCharacter::kShape || ch->type == SCharacter::kMorphShape) r = ch->bounds;
    if (ch->type == SCharacter::kButton) {
        const uint8_t states = forHitTest ? kButtonStateHitTest : kButtonStateUp;
        ForEachButtonRecord(ch, states, [&](const SCharacter* shape, const GeomMatrix& m, const ColorTransform&) {
            SRECT in;
            GeomMatrix::TransformRect(m, shape->bounds, &in);
            UnionRect(&r, in);
        });
    }
    return r;
}

void UnionRect(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    SRECT::AddPoint(into, SPOINT{r.xmin, r.ymin});
    SRECT::AddPoint(into, SPOINT{r.xmax, r.ymax});
}

#include "core/splay/MorphShapeRecords.h"

#include <algorithm>
#include <cstdlib>

#include "core/MorphInterpolation.h"
#include "core/splay/DwzTags.h"
#include "core/splay/SShapeParser.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr uint8_t kExtendedCount = 0xFF;
constexpr size_t kMadeKept = 8;
// An edge's deltas hold 17 signed bits at most (a 4-bit size stored less 2).
constexpr int64_t kMaxEdgeDelta = (1 << 16) - 1;
// A move's coordinates hold 31 signed bits at most (a 5-bit size): the canvas every point of a
// morph lies in, at both ends, so that every blend of them can be written.
constexpr int64_t kMaxCoordinate = (int64_t{1} << 30) - 1;

struct Rules final : GeomMatrixRules {
    bool dwz8 = false;
    bool UsesDwz8Rules() const override { return dwz8; }
};

void ReadRgba(SParser* p, uint8_t out[4]) {
    for (int32_t i = 0; i < 4; ++i) out[i] = p->GetByte();
}

int32_t ReadCount(SParser* p) {
    int32_t n = p->GetByte();
    if (n == kExtendedCount) n = p->GetWord();
    return n;
}

bool ReadFill(SParser* p, MorphShapeRecords::Fill* fill) {
    fill->kind = p->GetByte();
    if (fill->kind == kFillSolid) {
        ReadRgba(p, fill->startColor);
        ReadRgba(p, fill->endColor);
    } else if (fill->kind == kFillLinearGradient || fill->kind == kFillRadialGradient) {
        p->GetMatrix(&fill->startMatrix);
        p->GetMatrix(&fill->endMatrix);
        const uint8_t count = p->GetByte();
        fill->modeBits = count & 0xF0;
        for (int32_t i = 0; i < (count & 0x0F) && !p->Failed(); ++i) {
            MorphShapeRecords::Stop stop;
            stop.startRatio = p->GetByte();
            ReadRgba(p, stop.startColor);
            stop.endRatio = p->GetByte();
            ReadRgba(p, stop.endColor);
            fill->stops.push_back(stop);
        }
        // A gradient without stops paints nothing a shape tag can say.
        if (fill->stops.empty()) return false;
    } else if (fill->kind >= kFillBitmapFirst && fill->kind <= kFillBitmapLast) {
        fill->bitmapId = p->GetWord();
        p->GetMatrix(&fill->startMatrix);
        p->GetMatrix(&fill->endMatrix);
    } else {
        return false;
    }
    return !p->Failed();
}

// The records of one of the two shapes: style changes with their pens, and edges.
struct Item {
    int32_t flags = 0;
    int32_t fill0 = 0;
    int32_t fill1 = 0;
    int32_t line = 0;
    SShapeEdge edge;
    SPOINT pen;  // after a style change
};

bool ReadItems(const uint8_t* body, int32_t offset, int32_t length, std::vector<Item>* out) {
    SShapeParser shape;
    shape.Init(nullptr, nullptr, body, offset, length, nullptr);
    SShapeEdge edge;
    for (int32_t result = shape.GetEdge(&edge); result != SShapeParser::kShapeEnd; result = shape.GetEdge(&edge)) {
        Item item;
        item.flags = result;
        if (result != 0) {
            item.fill0 = shape.Fill0();
            item.fill1 = shape.Fill1();
            item.line = shape.Line();
            item.pen = SPOINT{shape.PenX(), shape.PenY()};
        } else {
            item.edge = edge;
        }
        out->push_back(item);
        // Each item takes at least six bits of the data.
        if (out->size() > static_cast<size_t>(length) * 2 + 2) return false;
    }
    return !shape.Failed();
}

SPOINT Midpoint(const SPOINT& a, const SPOINT& b) {
    return SPOINT{static_cast<int32_t>((int64_t{a.x} + b.x) / 2), static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

SPOINT Blend(const SPOINT& a, const SPOINT& b, int32_t ratio) {
    return SPOINT{InterpolateInt(a.x, b.x, ratio), InterpolateInt(a.y, b.y, ratio)};
}

// Writes the bits SParser reads: most significant first, bit records closed on a byte boundary.
class BitWriter {
public:
    void Bits(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) {
            m_acc = static_cast<uint8_t>((m_acc << 1) | ((value >> i) & 1u));
            if (++m_count == 8) {
                m_bytes.push_back(m_acc);
                m_acc = 0;
                m_count = 0;
            }
        }
    }
    void SBits(int32_t value, int32_t n) { Bits(static_cast<uint32_t>(value), n); }
    void Flush() {
        if (m_count > 0) Bits(0, 8 - m_count);
    }
    void U8(uint8_t v) {
        Flush();
        m_bytes.push_back(v);
    }
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void Count(size_t n) {
        if (n < kExtendedCount) {
            U8(static_cast<uint8_t>(n));
            return;
        }
        U8(kExtendedCount);
        U16(static_cast<uint16_t>(n));
    }
    void Rgba(const uint8_t c[4]) {
        for (int32_t i = 0; i < 4; ++i) U8(c[i]);
    }
    void Matrix(GeomMatrix m) {
        constexpr int32_t kOne = 0x10000;
        if (m.IsFloat()) m.ToFixed();
        Flush();
        auto pair = [this](bool present, int32_t first, int32_t second) {
            Bits(present, 1);
            if (!present) return;
            const int32_t n = SignedBits(first, second);
            Bits(static_cast<uint32_t>(n), 5);
            SBits(first, n);
            SBits(second, n);
        };
        pair(m.a != kOne || m.d != kOne, m.a, m.d);
        pair(m.b != 0 || m.c != 0, m.b, m.c);
        const int32_t n = m.tx == 0 && m.ty == 0 ? 0 : SignedBits(m.tx, m.ty);
        Bits(static_cast<uint32_t>(n), 5);
        SBits(m.tx, n);
        SBits(m.ty, n);
        Flush();
    }
    // The fewest bits holding both as signed fields (at most 32).
    static int32_t SignedBits(int64_t a, int64_t b) {
        int32_t n = 1;
        while (n < 32 && (std::min(a, b) < -(int64_t{1} << (n - 1)) || std::max(a, b) >= (int64_t{1} << (n - 1)))) ++n;
        return n;
    }
    static int32_t UnsignedBits(size_t v) {
        int32_t n = 0;
        while (n < 32 && (v >> n) != 0) ++n;
        return n;
    }
    std::vector<uint8_t> Take() {
        Flush();
        return std::move(m_bytes);
    }

private:
    std::vector<uint8_t> m_bytes;
    uint8_t m_acc = 0;
    int32_t m_count = 0;
};

// Edge records from the pen, split where a delta would not fit an edge record's bits, at most
// `budget` records in all: past it nothing more is written and the writer is cut.
class EdgeWriter {
public:
    EdgeWriter(BitWriter* out, int64_t budget) : m_out(out), m_left(budget) {}
    SPOINT pen;
    bool Cut() const { return m_cut; }

    void Line(const SPOINT& to) {
        if (m_cut) return;
        const int64_t dx = int64_t{to.x} - pen.x, dy = int64_t{to.y} - pen.y;
        const int64_t pieces =
            std::max<int64_t>(1, (std::max(std::llabs(dx), std::llabs(dy)) + kMaxEdgeDelta - 1) / kMaxEdgeDelta);
        if (!Take(pieces)) return;
        const SPOINT from = pen;
        for (int64_t i = 1; i <= pieces; ++i) {
            const SPOINT at{static_cast<int32_t>(from.x + dx * i / pieces),
                            static_cast<int32_t>(from.y + dy * i / pieces)};
            PutLine(static_cast<int32_t>(int64_t{at.x} - pen.x), static_cast<int32_t>(int64_t{at.y} - pen.y));
            pen = at;
        }
    }
    void Curve(const SPOINT& control, const SPOINT& to, int32_t depth = 0) {
        if (m_cut) return;
        const int64_t d[4] = {int64_t{control.x} - pen.x, int64_t{control.y} - pen.y, int64_t{to.x} - control.x,
                              int64_t{to.y} - control.y};
        bool fits = true;
        for (int64_t v : d) fits = fits && std::llabs(v) <= kMaxEdgeDelta;
        if (fits) {
            if (!Take(1)) return;
            const int32_t n =
                std::max({BitWriter::SignedBits(d[0], d[1]), BitWriter::SignedBits(d[2], d[3]), kShapeEdgeBitsBias});
            m_out->Bits(1, 1);
            m_out->Bits(0, 1);
            m_out->Bits(static_cast<uint32_t>(n - kShapeEdgeBitsBias), 4);
            for (int64_t v : d) m_out->SBits(static_cast<int32_t>(v), n);
            pen = to;
            return;
        }
        if (depth > 40) {
            Line(to);
            return;
        }
        // Halves of the curve, each with its own control point.
        const SPOINT c0 = Midpoint(pen, control), c1 = Midpoint(control, to), mid = Midpoint(c0, c1);
        Curve(c0, mid, depth + 1);
        Curve(c1, to, depth + 1);
    }

private:
    bool Take(int64_t records) {
        if (records > m_left) {
            m_cut = true;
            return false;
        }
        m_left -= records;
        return true;
    }
    void PutLine(int32_t dx, int32_t dy) {
        const int32_t n = std::max(BitWriter::SignedBits(dx, dy), kShapeEdgeBitsBias);
        m_out->Bits(1, 1);
        m_out->Bits(1, 1);
        m_out->Bits(static_cast<uint32_t>(n - kShapeEdgeBitsBias), 4);
        if (dx != 0 && dy != 0) {
            m_out->Bits(1, 1);
            m_out->SBits(dx, n);
            m_out->SBits(dy, n);
        } else {
            m_out->Bits(0, 1);
            m_out->Bits(dx == 0, 1);
            m_out->SBits(dx == 0 ? dy : dx, n);
        }
    }
    BitWriter* m_out;
    int64_t m_left;
    bool m_cut = false;
};

bool OnCanvas(const SPOINT& p) {
    return std::llabs(int64_t{p.x}) <= kMaxCoordinate && std::llabs(int64_t{p.y}) <= kMaxCoordinate;
}

// A shape character over bytes of its own.
struct MorphFrame final : SCharacter {
    std::vector<uint8_t> bytes;
};

// A fill style at the ratio, as the shape tags store it.
void WriteFill(const MorphShapeRecords::Fill& fill, int32_t ratio, bool dwz8Rules, BitWriter* out) {
    Rules rules;
    rules.dwz8 = dwz8Rules;
    out->U8(fill.kind);
    uint8_t colour[4];
    if (fill.kind == kFillSolid) {
        InterpolateColor(fill.startColor, fill.endColor, ratio, colour);
        out->Rgba(colour);
        return;
    }
    if (fill.kind >= kFillBitmapFirst) out->U16(fill.bitmapId);
    GeomMatrix start = fill.startMatrix, end = fill.endMatrix, m;
    InterpolateMatrix(&start, &end, ratio, &m, &rules);
    out->Matrix(m);
    if (fill.kind >= kFillBitmapFirst) return;
    out->U8(static_cast<uint8_t>(fill.modeBits | fill.stops.size()));
    for (const MorphShapeRecords::Stop& stop : fill.stops) {
        out->U8(static_cast<uint8_t>(InterpolateInt(stop.startRatio, stop.endRatio, ratio)));
        InterpolateColor(stop.startColor, stop.endColor, ratio, colour);
        out->Rgba(colour);
    }
}

}  // namespace

std::shared_ptr<MorphShapeRecords> MorphShapeRecords::Read(const uint8_t* body, int32_t length, bool second) {
    if (body == nullptr || length <= 0) return nullptr;
    auto morph = std::make_shared<MorphShapeRecords>();
    SParser p;
    p.Attach(body, 0, length);
    morph->m_second = second;
    p.GetRect(&morph->m_startBounds);
    p.GetRect(&morph->m_endBounds);
    morph->m_startEdgeBounds = morph->m_startBounds;
    morph->m_endEdgeBounds = morph->m_endBounds;
    if (second) {
        p.GetRect(&morph->m_startEdgeBounds);
        p.GetRect(&morph->m_endEdgeBounds);
        morph->m_shapeFlags = p.GetByte();
    }
    const uint32_t offset = p.GetDWord();
    const int64_t endEdges = int64_t{p.Pos()} + offset;
    if (p.Failed() || endEdges > length) return nullptr;
    const int32_t fills = ReadCount(&p);
    // Each style takes at least one byte.
    if (p.Failed() || fills > length - p.Pos()) return nullptr;
    morph->m_fills.resize(static_cast<size_t>(fills));
    for (Fill& fill : morph->m_fills) {
        if (!ReadFill(&p, &fill)) return nullptr;
    }
    const int32_t lines = ReadCount(&p);
    if (p.Failed() || lines > length - p.Pos()) return nullptr;
    morph->m_lines.resize(static_cast<size_t>(lines));
    for (Line& line : morph->m_lines) {
        line.startWidth = p.GetWord();
        line.endWidth = p.GetWord();
        if (second) {
            // A bit field: its first byte holds the high bits.
            const uint8_t high = p.GetByte();
            line.flags = static_cast<uint16_t>(high << 8 | p.GetByte());
            if (((line.flags >> kLineJoinShift) & 3) == kLineJoinMiter) line.miterLimit = p.GetWord();
            if ((line.flags & kLineHasFill) != 0) {
                if (!ReadFill(&p, &line.fill)) return nullptr;
                continue;
            }
        }
        ReadRgba(&p, line.startColor);
        ReadRgba(&p, line.endColor);
    }
    if (p.Failed() || p.Pos() > endEdges) return nullptr;
    std::vector<Item> start;
    std::vector<Item> end;
    const int32_t endAt = static_cast<int32_t>(endEdges);
    if (!ReadItems(body, p.Pos(), endAt - p.Pos(), &start) || !ReadItems(body, endAt, length - endAt, &end))
        return nullptr;
    // Each start record takes the end record at its place: a move its move, an edge its edge.
    // End records have no styles; a move only the end has starts its next edge there. Missing end
    // edges stay at the end's last point.
    size_t e = 0;
    SPOINT startPen, endPen;
    for (const Item& s : start) {
        Step step;
        if (s.flags != 0) {
            if ((s.flags & kShapeStateNewStyles) != 0) return nullptr;
            if ((s.flags & kShapeStateMoveTo) != 0 && e < end.size() && end[e].flags != 0) {
                if ((end[e].flags & kShapeStateMoveTo) != 0) endPen = end[e].pen;
                ++e;
            }
            startPen = s.pen;
            step.flags = static_cast<uint32_t>(s.flags);
            // Styles the morph does not have draw nothing.
            step.fill0 = s.fill0 <= fills ? s.fill0 : 0;
            step.fill1 = s.fill1 <= fills ? s.fill1 : 0;
            step.line = s.line <= lines ? s.line : 0;
            step.startAnchor = startPen;
            step.endAnchor = endPen;
            morph->m_steps.push_back(step);
            continue;
        }
        while (e < end.size() && end[e].flags != 0) {
            if ((end[e].flags & kShapeStateMoveTo) != 0) endPen = end[e].pen;
            ++e;
        }
        SShapeEdge to;
        to.controlX = to.anchorX = endPen.x;
        to.controlY = to.anchorY = endPen.y;
        if (e < end.size()) to = end[e++].edge;
        const SPOINT sAnchor{s.edge.anchorX, s.edge.anchorY}, eAnchor{to.anchorX, to.anchorY};
        step.curved = s.edge.curved || to.curved;
        // A straight edge meeting a curve is the curve through its midpoint.
        step.startControl = s.edge.curved ? SPOINT{s.edge.controlX, s.edge.controlY} : Midpoint(startPen, sAnchor);
        step.endControl = to.curved ? SPOINT{to.controlX, to.controlY} : Midpoint(endPen, eAnchor);
        step.startAnchor = sAnchor;
        step.endAnchor = eAnchor;
        morph->m_steps.push_back(step);
        startPen = sAnchor;
        endPen = eAnchor;
    }
    // A point off the canvas, at either end, cannot be blended into a shape: the morph is refused.
    for (const Step& step : morph->m_steps) {
        if (!OnCanvas(step.startAnchor) || !OnCanvas(step.endAnchor) ||
            (step.flags == 0 && (!OnCanvas(step.startControl) || !OnCanvas(step.endControl))))
            return nullptr;
    }
    return morph;
}

int64_t MorphShapeRecords::EdgeRecordBudget() const {
    return kMinEdgeRecords + kEdgeRecordsPerStep * static_cast<int64_t>(m_steps.size());
}

SRECT MorphShapeRecords::BoundsAt(int32_t placeRatio) const {
    SRECT r;
    InterpolateRect(m_startBounds, m_endBounds, RatioOfPlacement(placeRatio), &r);
    return r;
}

std::vector<uint8_t> MorphShapeRecords::BodyAt(int32_t placeRatio, bool dwz8Rules, bool* cut) const {
    const int32_t ratio = RatioOfPlacement(placeRatio);
    BitWriter out;
    out.Count(m_fills.size());
    for (const Fill& fill : m_fills) WriteFill(fill, ratio, dwz8Rules, &out);
    out.Count(m_lines.size());
    for (const Line& line : m_lines) {
        out.U16(static_cast<uint16_t>(InterpolateInt(line.startWidth, line.endWidth, ratio)));
        if (m_second) {
            out.U8(static_cast<uint8_t>(line.flags >> 8));
            out.U8(static_cast<uint8_t>(line.flags));
            if (((line.flags >> kLineJoinShift) & 3) == kLineJoinMiter) out.U16(line.miterLimit);
            if ((line.flags & kLineHasFill) != 0) {
                WriteFill(line.fill, ratio, dwz8Rules, &out);
                continue;
            }
        }
        uint8_t colour[4];
        InterpolateColor(line.startColor, line.endColor, ratio, colour);
        out.Rgba(colour);
    }
    const int32_t fillBits = BitWriter::UnsignedBits(m_fills.size());
    const int32_t lineBits = BitWriter::UnsignedBits(m_lines.size());
    out.Flush();
    out.Bits(static_cast<uint32_t>(fillBits), 4);
    out.Bits(static_cast<uint32_t>(lineBits), 4);
    EdgeWriter edges(&out, EdgeRecordBudget());
    for (const Step& step : m_steps) {
        if (edges.Cut()) break;
        if (step.flags != 0) {
            const uint32_t flags =
                step.flags & (kShapeStateMoveTo | kShapeStateFillStyle0 | kShapeStateFillStyle1 | kShapeStateLineStyle);
            out.Bits(0, 1);
            out.Bits(flags, 5);
            if (flags & kShapeStateMoveTo) {
                edges.pen = Blend(step.startAnchor, step.endAnchor, ratio);
                const int32_t n = BitWriter::SignedBits(edges.pen.x, edges.pen.y);
                out.Bits(static_cast<uint32_t>(n), 5);
                out.SBits(edges.pen.x, n);
                out.SBits(edges.pen.y, n);
            }
            if (flags & kShapeStateFillStyle0) out.Bits(static_cast<uint32_t>(step.fill0), fillBits);
            if (flags & kShapeStateFillStyle1) out.Bits(static_cast<uint32_t>(step.fill1), fillBits);
            if (flags & kShapeStateLineStyle) out.Bits(static_cast<uint32_t>(step.line), lineBits);
            continue;
        }
        const SPOINT anchor = Blend(step.startAnchor, step.endAnchor, ratio);
        if (step.curved)
            edges.Curve(Blend(step.startControl, step.endControl, ratio), anchor);
        else
            edges.Line(anchor);
    }
    if (cut != nullptr) *cut = edges.Cut();
    out.Bits(0, 6);
    return out.Take();
}

std::shared_ptr<const SCharacter> MorphShapeRecords::ShapeAt(const SCharacter* morph, int32_t placeRatio,
                                                             bool dwz8Rules) {
    const int32_t ratio = RatioOfPlacement(placeRatio);
    {
        std::lock_guard<std::mutex> hold(m_madeLock);
        for (const Made& made : m_made) {
            if (made.ratio == ratio && made.dwz8Rules == dwz8Rules) return made.shape;
        }
    }
    auto frame = std::make_shared<MorphFrame>();
    bool cut = false;
    frame->bytes = BodyAt(ratio, dwz8Rules, &cut);
    if (cut)
        PlayerTrace("Warning: morph shape %d at ratio %d needs more than %lld edge records: the rest is left out\n",
                    morph->id, ratio, static_cast<long long>(EdgeRecordBudget()));
    frame->player = morph->player;
    frame->id = morph->id;
    frame->type = SCharacter::kShape;
    frame->tagCode = m_second ? kTagDefineShape4 : kTagDefineShape3;
    frame->shapeFlags = m_shapeFlags;
    frame->strokeBounds = BoundsAt(ratio);
    InterpolateRect(m_startEdgeBounds, m_endEdgeBounds, ratio, &frame->bounds);
    frame->data = frame->bytes.data();
    frame->dataLength = static_cast<int32_t>(frame->bytes.size());
    std::lock_guard<std::mutex> hold(m_madeLock);
    if (m_made.size() >= kMadeKept) m_made.erase(m_made.begin());
    m_made.push_back(Made{ratio, dwz8Rules, frame});
    return frame;
}

#include "dwz/DwzWriter.h"

#include "dwz/DwzPlacedScene.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <zlib.h>

#include "core/splay/DwzTags.h"

void DwzBitWriter::PutBits(uint32_t value, int32_t n) {
    for (int32_t i = n - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1u);
        if (++m_accBits == 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_acc));
            m_acc = 0;
            m_accBits = 0;
        }
    }
}

void DwzBitWriter::PutSBits(int32_t value, int32_t n) { PutBits(static_cast<uint32_t>(value), n); }

void DwzBitWriter::FlushBits() {
    if (m_accBits > 0) PutBits(0, 8 - m_accBits);
}

void DwzBitWriter::PutU8(uint8_t v) {
    FlushBits();
    m_bytes.push_back(v);
}

void DwzBitWriter::PutU16(uint16_t v) {
    PutU8(static_cast<uint8_t>(v));
    PutU8(static_cast<uint8_t>(v >> 8));
}

void DwzBitWriter::PutU32(uint32_t v) {
    PutU16(static_cast<uint16_t>(v));
    PutU16(static_cast<uint16_t>(v >> 16));
}

void DwzBitWriter::PutBytes(const std::vector<uint8_t>& bytes) {
    FlushBits();
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
}

void DwzBitWriter::PutString(const std::string& s) {
    for (char c : s) PutU8(static_cast<uint8_t>(c));
    PutU8(0);
}

void DwzBitWriter::PutColor(uint32_t argb, bool withAlpha) {
    PutU8(static_cast<uint8_t>(argb >> 16));
    PutU8(static_cast<uint8_t>(argb >> 8));
    PutU8(static_cast<uint8_t>(argb));
    if (withAlpha) PutU8(static_cast<uint8_t>(argb >> 24));
}

int32_t DwzBitWriter::SignedBits(std::initializer_list<int32_t> values) {
    int32_t n = 1;
    for (int32_t v : values) {
        int32_t need = 1;
        while (need < 32 && (v < -(int64_t{1} << (need - 1)) || v >= (int64_t{1} << (need - 1)))) ++need;
        if (need > n) n = need;
    }
    return n;
}

int32_t DwzBitWriter::UnsignedBits(uint32_t value) {
    int32_t n = 0;
    while (n < 32 && (value >> n) != 0) ++n;
    return n;
}

void DwzBitWriter::PutRect(const SRECT& r) {
    FlushBits();
    int32_t n = SignedBits({r.xmin, r.xmax, r.ymin, r.ymax});
    PutBits(static_cast<uint32_t>(n), 5);
    PutSBits(r.xmin, n);
    PutSBits(r.xmax, n);
    PutSBits(r.ymin, n);
    PutSBits(r.ymax, n);
    FlushBits();
}

void DwzBitWriter::PutMatrix(const GeomMatrix& m) {
    constexpr int32_t kOne = 0x10000;
    FlushBits();
    // Scale and skew each take a presence bit, then a size and the pair when present.
    auto putOptionalPair = [this](bool present, int32_t first, int32_t second) {
        PutBits(present, 1);
        if (!present) return;
        int32_t n = SignedBits({first, second});
        PutBits(static_cast<uint32_t>(n), 5);
        PutSBits(first, n);
        PutSBits(second, n);
    };
    putOptionalPair(m.a != kOne || m.d != kOne, m.a, m.d);
    putOptionalPair(m.b != 0 || m.c != 0, m.b, m.c);
    int32_t n = (m.tx == 0 && m.ty == 0) ? 0 : SignedBits({m.tx, m.ty});
    PutBits(static_cast<uint32_t>(n), 5);
    PutSBits(m.tx, n);
    PutSBits(m.ty, n);
    FlushBits();
}

void DwzBitWriter::PutColorTransform(const ColorTransformRecord& cx, bool withAlpha) {
    FlushBits();
    bool add = (cx.kind & ColorTransformRecord::kHasAdd) != 0;
    bool mul = (cx.kind & ColorTransformRecord::kHasMultiply) != 0;
    int32_t n = 1;
    if (mul) n = std::max(n, SignedBits({cx.rMul, cx.gMul, cx.bMul, withAlpha ? cx.aMul : 0}));
    if (add) n = std::max(n, SignedBits({cx.rAdd, cx.gAdd, cx.bAdd, withAlpha ? cx.aAdd : 0}));
    if (n > 15) throw std::invalid_argument("colour transform value needs more than 15 bits");
    PutBits(add, 1);
    PutBits(mul, 1);
    PutBits(static_cast<uint32_t>(n), 4);
    if (mul) {
        PutSBits(cx.rMul, n);
        PutSBits(cx.gMul, n);
        PutSBits(cx.bMul, n);
        if (withAlpha) PutSBits(cx.aMul, n);
    }
    if (add) {
        PutSBits(cx.rAdd, n);
        PutSBits(cx.gAdd, n);
        PutSBits(cx.bAdd, n);
        if (withAlpha) PutSBits(cx.aAdd, n);
    }
    FlushBits();
}

std::vector<uint8_t> DwzBitWriter::Take() {
    FlushBits();
    std::vector<uint8_t> out;
    out.swap(m_bytes);
    return out;
}

int32_t DwzShapeWriter::AddSolidFill(uint32_t argb) {
    m_fills.push_back(argb);
    m_fillBodies.emplace_back();
    return static_cast<int32_t>(m_fills.size());
}

std::vector<uint8_t> DwzShapeWriter::GradientBody(uint8_t kind, const GeomMatrix& matrix,
                                                  const std::vector<std::pair<uint8_t, uint32_t>>& stops,
                                                  uint8_t modeBits, int16_t focal) const {
    if (stops.empty() || stops.size() > 15) throw std::invalid_argument("a gradient has 1 to 15 stops");
    DwzBitWriter body;
    body.PutU8(kind);
    body.PutMatrix(matrix);
    body.PutU8(static_cast<uint8_t>((modeBits & 0xF0) | stops.size()));
    for (const auto& [ratio, argb] : stops) {
        body.PutU8(ratio);
        body.PutColor(argb, m_shapeTag == kTagDefineShape3 || m_shapeTag == kTagDefineShape4);
    }
    // The focal kind's record ends with its focal point (8.8 of the radius).
    if (kind == kFillFocalGradient) body.PutU16(static_cast<uint16_t>(focal));
    return body.Take();
}

int32_t DwzShapeWriter::AddGradientFill(uint8_t kind, const GeomMatrix& matrix,
                                        const std::vector<std::pair<uint8_t, uint32_t>>& stops, uint8_t modeBits,
                                        int16_t focal) {
    m_fillBodies.push_back(GradientBody(kind, matrix, stops, modeBits, focal));
    m_fills.push_back(0);
    return static_cast<int32_t>(m_fills.size());
}

int32_t DwzShapeWriter::AddBitmapFill(uint16_t bitmapId, const GeomMatrix& matrix, bool clipped, bool smoothed) {
    DwzBitWriter body;
    body.PutU8(static_cast<uint8_t>(kFillBitmapFirst | (clipped ? 1 : 0) | (smoothed ? 0 : 2)));
    body.PutU16(bitmapId);
    body.PutMatrix(matrix);
    m_fills.push_back(0);
    m_fillBodies.push_back(body.Take());
    return static_cast<int32_t>(m_fills.size());
}

int32_t DwzShapeWriter::AddLineStyle(uint16_t width, uint32_t argb) {
    m_lines.push_back(Line{width, argb, 0, 0, {}});
    return static_cast<int32_t>(m_lines.size());
}

int32_t DwzShapeWriter::AddLineStyle2(uint16_t width, uint16_t flags, uint16_t miterLimit, uint32_t argb) {
    m_lines.push_back(Line{width, argb, static_cast<uint16_t>(flags & ~kLineHasFill), miterLimit, {}});
    return static_cast<int32_t>(m_lines.size());
}

int32_t DwzShapeWriter::AddGradientLineStyle(uint16_t width, uint16_t flags, uint16_t miterLimit, uint8_t kind,
                                             const GeomMatrix& matrix,
                                             const std::vector<std::pair<uint8_t, uint32_t>>& stops, uint8_t modeBits) {
    m_lines.push_back(Line{width, 0, static_cast<uint16_t>(flags | kLineHasFill), miterLimit,
                           GradientBody(kind, matrix, stops, modeBits, 0)});
    return static_cast<int32_t>(m_lines.size());
}

DwzShapeWriter::Record& DwzShapeWriter::PendingChange() {
    if (m_records.empty() || m_records.back().kind != 0) m_records.push_back(Record{0, 0, 0, 0, 0, 0});
    return m_records.back();
}

void DwzShapeWriter::SetFill0(int32_t index) {
    Record& r = PendingChange();
    r.flags |= kShapeStateFillStyle0;
    r.c = index;
}

void DwzShapeWriter::SetFill1(int32_t index) {
    Record& r = PendingChange();
    r.flags |= kShapeStateFillStyle1;
    r.d = index;
}

void DwzShapeWriter::SetLine(int32_t index) {
    Record& r = PendingChange();
    r.flags |= kShapeStateLineStyle;
    // The line index rides in the flags' upper half; a, b hold the move.
    r.flags = (r.flags & 0xFFFFu) | (static_cast<uint32_t>(index) << 16);
}

void DwzShapeWriter::MoveTo(int32_t x, int32_t y) {
    Record& r = PendingChange();
    r.flags |= kShapeStateMoveTo;
    r.a = x;
    r.b = y;
    m_x = x;
    m_y = y;
}

namespace {
// An edge record's deltas have at most 15 + kShapeEdgeBitsBias bits, sign included.
constexpr int64_t kMaxEdgeDelta = (int64_t{1} << (15 + kShapeEdgeBitsBias - 1)) - 1;

bool FitsEdge(std::initializer_list<int64_t> deltas) {
    for (int64_t d : deltas)
        if (d > kMaxEdgeDelta || d < -kMaxEdgeDelta) return false;
    return true;
}

int32_t Midpoint(int64_t a, int64_t b) { return static_cast<int32_t>((a + b) >> 1); }
}  // namespace

void DwzShapeWriter::LineTo(int32_t x, int32_t y) {
    // A long edge goes as equal pieces that each fit a record.
    const int64_t dx = int64_t{x} - m_x, dy = int64_t{y} - m_y;
    const int64_t pieces =
        std::max<int64_t>(1, (std::max(std::abs(dx), std::abs(dy)) + kMaxEdgeDelta - 1) / kMaxEdgeDelta);
    const int64_t x0 = m_x, y0 = m_y;
    for (int64_t i = 1; i <= pieces; ++i) {
        const int32_t px = static_cast<int32_t>(x0 + dx * i / pieces), py = static_cast<int32_t>(y0 + dy * i / pieces);
        m_records.push_back(Record{1, 0, px - m_x, py - m_y, 0, 0});
        m_x = px;
        m_y = py;
    }
}

void DwzShapeWriter::CurveTo(int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    const int64_t sx = m_x, sy = m_y;
    if (!FitsEdge({cx - sx, cy - sy, int64_t{ax} - cx, int64_t{ay} - cy})) {
        // Halved where it is too long for a record: each half's control point is half as far.
        const int32_t c1x = Midpoint(sx, cx), c1y = Midpoint(sy, cy);
        const int32_t c2x = Midpoint(cx, ax), c2y = Midpoint(cy, ay);
        const int32_t mx = Midpoint(c1x, c2x), my = Midpoint(c1y, c2y);
        CurveTo(c1x, c1y, mx, my);
        CurveTo(c2x, c2y, ax, ay);
        return;
    }
    m_records.push_back(Record{2, 0, cx - m_x, cy - m_y, ax - cx, ay - cy});
    m_x = ax;
    m_y = ay;
}

void DwzShapeWriter::NewStyles(const DwzShapeWriter& styles) {
    Styles s;
    DwzBitWriter out;
    styles.WriteStyles(&out);
    s.bytes = out.Take();
    s.fillBits = DwzBitWriter::UnsignedBits(static_cast<uint32_t>(styles.m_fills.size()));
    s.lineBits = DwzBitWriter::UnsignedBits(static_cast<uint32_t>(styles.m_lines.size()));
    m_newStyles.push_back(std::move(s));
    // Its own record: the indices that follow are written with the new sizes.
    m_records.push_back(Record{3, kShapeStateNewStyles, static_cast<int32_t>(m_newStyles.size() - 1), 0, 0, 0});
}

void DwzShapeWriter::WriteRecords(DwzBitWriter* out) {
    int32_t fillBits = DwzBitWriter::UnsignedBits(static_cast<uint32_t>(m_fills.size()));
    int32_t lineBits = DwzBitWriter::UnsignedBits(static_cast<uint32_t>(m_lines.size()));
    out->PutBits(static_cast<uint32_t>(fillBits), 4);
    out->PutBits(static_cast<uint32_t>(lineBits), 4);
    for (const Record& r : m_records) {
        if (r.kind == 3) {
            const Styles& s = m_newStyles[static_cast<size_t>(r.a)];
            out->PutBits(0, 1);
            out->PutBits(kShapeStateNewStyles, 5);
            out->FlushBits();
            out->PutBytes(s.bytes);
            fillBits = s.fillBits;
            lineBits = s.lineBits;
            out->PutBits(static_cast<uint32_t>(fillBits), 4);
            out->PutBits(static_cast<uint32_t>(lineBits), 4);
        } else if (r.kind == 0) {
            uint32_t flags = r.flags & 0x1Fu;
            out->PutBits(0, 1);
            out->PutBits(flags, 5);
            if (flags & kShapeStateMoveTo) {
                int32_t n = DwzBitWriter::SignedBits({r.a, r.b});
                out->PutBits(static_cast<uint32_t>(n), 5);
                out->PutSBits(r.a, n);
                out->PutSBits(r.b, n);
            }
            if (flags & kShapeStateFillStyle0) out->PutBits(static_cast<uint32_t>(r.c), fillBits);
            if (flags & kShapeStateFillStyle1) out->PutBits(static_cast<uint32_t>(r.d), fillBits);
            if (flags & kShapeStateLineStyle) out->PutBits(r.flags >> 16, lineBits);
        } else if (r.kind == 1) {
            int32_t n = std::max(DwzBitWriter::SignedBits({r.a, r.b}), kShapeEdgeBitsBias);
            out->PutBits(1, 1);
            out->PutBits(1, 1);
            out->PutBits(static_cast<uint32_t>(n - kShapeEdgeBitsBias), 4);
            if (r.a != 0 && r.b != 0) {
                out->PutBits(1, 1);
                out->PutSBits(r.a, n);
                out->PutSBits(r.b, n);
            } else {
                out->PutBits(0, 1);
                out->PutBits(r.a == 0, 1);
                out->PutSBits(r.a == 0 ? r.b : r.a, n);
            }
        } else {
            int32_t n = std::max(DwzBitWriter::SignedBits({r.a, r.b, r.c, r.d}), kShapeEdgeBitsBias);
            out->PutBits(1, 1);
            out->PutBits(0, 1);
            out->PutBits(static_cast<uint32_t>(n - kShapeEdgeBitsBias), 4);
            out->PutSBits(r.a, n);
            out->PutSBits(r.b, n);
            out->PutSBits(r.c, n);
            out->PutSBits(r.d, n);
        }
    }
    out->PutBits(0, 6);
    out->FlushBits();
}

void DwzShapeWriter::WriteStyles(DwzBitWriter* out) const {
    bool alpha = m_shapeTag == kTagDefineShape3 || m_shapeTag == kTagDefineShape4;
    out->PutU8(static_cast<uint8_t>(m_fills.size()));
    for (size_t i = 0; i < m_fills.size(); ++i) {
        if (!m_fillBodies[i].empty()) {
            out->PutBytes(m_fillBodies[i]);
            continue;
        }
        out->PutU8(kFillSolid);
        out->PutColor(m_fills[i], alpha);
    }
    out->PutU8(static_cast<uint8_t>(m_lines.size()));
    for (const Line& line : m_lines) {
        out->PutU16(line.width);
        if (m_shapeTag == kTagDefineShape4) {
            // The flags are a bit field, its high bits first.
            out->PutU8(static_cast<uint8_t>(line.flags >> 8));
            out->PutU8(static_cast<uint8_t>(line.flags));
            if (((line.flags >> kLineJoinShift) & 3) == kLineJoinMiter) out->PutU16(line.miterLimit);
            if (!line.fill.empty()) {
                out->PutBytes(line.fill);
                continue;
            }
        }
        out->PutColor(line.argb, alpha);
    }
}

std::vector<uint8_t> DwzShapeWriter::Finish() {
    DwzBitWriter out;
    WriteStyles(&out);
    WriteRecords(&out);
    return out.Take();
}

std::vector<uint8_t> DwzShapeWriter::FinishGlyph() {
    DwzBitWriter out;
    WriteRecords(&out);
    return out.Take();
}

DwzMorphWriter::DwzMorphWriter() : m_start(kTagDefineShape3), m_end(kTagDefineShape3) {}

int32_t DwzMorphWriter::AddSolidFill(uint32_t startArgb, uint32_t endArgb) {
    m_fills.PutU8(kFillSolid);
    m_fills.PutColor(startArgb, true);
    m_fills.PutColor(endArgb, true);
    // The start shape's style count sizes its index fields.
    m_start.AddSolidFill(startArgb);
    return ++m_fillCount;
}

int32_t DwzMorphWriter::AddGradientFill(uint8_t kind, const GeomMatrix& startMatrix, const GeomMatrix& endMatrix,
                                        const std::vector<Stop>& stops) {
    if (stops.empty() || stops.size() > 15) throw std::invalid_argument("a gradient has 1 to 15 stops");
    m_fills.PutU8(kind);
    m_fills.PutMatrix(startMatrix);
    m_fills.PutMatrix(endMatrix);
    m_fills.PutU8(static_cast<uint8_t>(stops.size()));
    for (const Stop& stop : stops) {
        m_fills.PutU8(stop.startRatio);
        m_fills.PutColor(stop.startArgb, true);
        m_fills.PutU8(stop.endRatio);
        m_fills.PutColor(stop.endArgb, true);
    }
    m_start.AddSolidFill(0);
    return ++m_fillCount;
}

int32_t DwzMorphWriter::AddLineStyle(uint16_t startWidth, uint16_t endWidth, uint32_t startArgb, uint32_t endArgb) {
    m_lines.PutU16(startWidth);
    m_lines.PutU16(endWidth);
    m_lines.PutColor(startArgb, true);
    m_lines.PutColor(endArgb, true);
    m_start.AddLineStyle(startWidth, startArgb);
    return ++m_lineCount;
}

int32_t DwzMorphWriter::AddLineStyle2(uint16_t startWidth, uint16_t endWidth, uint16_t flags, uint16_t miterLimit,
                                      uint32_t startArgb, uint32_t endArgb) {
    const uint16_t bits = static_cast<uint16_t>(flags & ~kLineHasFill);
    m_lines.PutU16(startWidth);
    m_lines.PutU16(endWidth);
    // The flags are a bit field, its high bits first.
    m_lines.PutU8(static_cast<uint8_t>(bits >> 8));
    m_lines.PutU8(static_cast<uint8_t>(bits));
    if (((bits >> kLineJoinShift) & 3) == kLineJoinMiter) m_lines.PutU16(miterLimit);
    m_lines.PutColor(startArgb, true);
    m_lines.PutColor(endArgb, true);
    m_start.AddLineStyle(startWidth, startArgb);
    return ++m_lineCount;
}

std::vector<uint8_t> DwzMorphWriter::Finish() {
    if (m_fillCount >= 0xFF || m_lineCount >= 0xFF)
        throw std::invalid_argument("a morph has at most 254 styles of a kind");
    DwzBitWriter styles;
    styles.PutU8(static_cast<uint8_t>(m_fillCount));
    styles.PutBytes(m_fills.Bytes());
    styles.PutU8(static_cast<uint8_t>(m_lineCount));
    styles.PutBytes(m_lines.Bytes());
    styles.PutBytes(m_start.FinishGlyph());
    const std::vector<uint8_t> head = styles.Take();
    DwzBitWriter out;
    // The offset counts from after itself to the end shape's records.
    out.PutU32(static_cast<uint32_t>(head.size()));
    out.PutBytes(head);
    out.PutBytes(m_end.FinishGlyph());
    return out.Take();
}

void DwzWriter::SceneAndFrameLabels(const std::vector<std::pair<uint32_t, std::string>>& scenes,
                                    const std::vector<std::pair<uint32_t, std::string>>& labels) {
    DwzBitWriter b;
    auto encoded = [&b](uint32_t v) {
        do {
            const uint8_t low = static_cast<uint8_t>(v & 0x7F);
            v >>= 7;
            b.PutU8(v != 0 ? static_cast<uint8_t>(low | 0x80) : low);
        } while (v != 0);
    };
    for (const auto* list : {&scenes, &labels}) {
        encoded(static_cast<uint32_t>(list->size()));
        for (const auto& [frame, name] : *list) {
            encoded(frame);
            b.PutString(name);
        }
    }
    Tag(kTagDefineSceneAndFrameLabelData, b.Take());
}

void DwzWriter::DefineMorphShape(uint16_t id, const SRECT& startBounds, const SRECT& endBounds, DwzMorphWriter& morph) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(startBounds);
    b.PutRect(endBounds);
    b.PutBytes(morph.Finish());
    Tag(kTagDefineMorphShape, b.Take());
}

void DwzWriter::DefineMorphShape2(uint16_t id, const SRECT& startBounds, const SRECT& endBounds,
                                  const SRECT& startEdges, const SRECT& endEdges, uint8_t flags,
                                  DwzMorphWriter& morph) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(startBounds);
    b.PutRect(endBounds);
    b.PutRect(startEdges);
    b.PutRect(endEdges);
    b.PutU8(flags);
    b.PutBytes(morph.Finish());
    Tag(kTagDefineMorphShape2, b.Take());
}

DwzWriter::DwzWriter(uint8_t version, const SRECT& frame, uint16_t frameRate88)
    : m_version(version), m_frame(frame), m_rate(frameRate88) {}

std::vector<uint8_t> DwzWriter::TagBytes(int32_t code, const std::vector<uint8_t>& body, bool forceLong) {
    DwzBitWriter out;
    bool longForm = forceLong || body.size() >= static_cast<size_t>(kDwzLongTagLength);
    uint32_t len = longForm ? static_cast<uint32_t>(kDwzLongTagLength) : static_cast<uint32_t>(body.size());
    out.PutU16(static_cast<uint16_t>((static_cast<uint32_t>(code) << kDwzTagCodeShift) | len));
    if (longForm) out.PutU32(static_cast<uint32_t>(body.size()));
    out.PutBytes(body);
    return out.Take();
}

void DwzWriter::Tag(int32_t code, const std::vector<uint8_t>& body, bool forceLong) {
    std::vector<uint8_t> bytes = TagBytes(code, body, forceLong);
    m_tags.insert(m_tags.end(), bytes.begin(), bytes.end());
    if (code == kTagShowFrame) ++m_frames;
}

void DwzWriter::ShowFrame() { Tag(kTagShowFrame, {}); }

void DwzWriter::FrameLabel(const std::string& label) {
    DwzBitWriter b;
    b.PutString(label);
    Tag(kTagFrameLabel, b.Take());
}

void DwzWriter::DoAction(const std::vector<uint8_t>& actions) { Tag(kTagDoAction, actions); }

void DwzWriter::DoInitAction(uint16_t spriteId, const std::vector<uint8_t>& actions) {
    std::vector<uint8_t> body{static_cast<uint8_t>(spriteId), static_cast<uint8_t>(spriteId >> 8)};
    body.insert(body.end(), actions.begin(), actions.end());
    Tag(kTagDoInitAction, body);
}

void DwzWriter::FileAttributes(uint32_t flags) {
    DwzBitWriter b;
    b.PutU32(flags);
    Tag(kTagFileAttributes, b.Take());
}

void DwzWriter::SetBackgroundColor(uint32_t rgb) {
    DwzBitWriter b;
    b.PutColor(rgb, false);
    Tag(kTagSetBackgroundColor, b.Take());
}

void DwzWriter::DefineSolidBox(uint16_t id, int32_t width, int32_t height, uint32_t argb) {
    DwzShapeWriter box = DwzFilledRect(width, height, argb);
    DefineShape(kTagDefineShape3, id, SRECT{0, width, 0, height}, box);
}

void DwzWriter::DefineScalingGrid(uint16_t id, const SRECT& grid) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(grid);
    Tag(kTagDefineScalingGrid, b.Take());
}

void DwzWriter::DefineShape(int32_t code, uint16_t id, const SRECT& bounds, DwzShapeWriter& shape) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(bounds);
    b.PutBytes(shape.Finish());
    Tag(code, b.Take());
}

void DwzWriter::DefineShape4(uint16_t id, const SRECT& bounds, const SRECT& edgeBounds, uint8_t flags,
                             DwzShapeWriter& shape) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(bounds);
    b.PutRect(edgeBounds);
    b.PutU8(flags);
    b.PutBytes(shape.Finish());
    Tag(kTagDefineShape4, b.Take());
}

namespace {

void CheckBitmapSize(int32_t width, int32_t height, size_t pixels) {
    if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF ||
        pixels != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw std::invalid_argument("a bitmap has width x height pixels of 1 to 65535 a side");
}

std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(size);
    return packed;
}

}  // namespace

void DwzWriter::DefineBitsLossless2(uint16_t id, int32_t width, int32_t height, const std::vector<uint32_t>& pixels) {
    CheckBitmapSize(width, height, pixels.size());
    std::vector<uint8_t> argb;
    argb.reserve(pixels.size() * 4);
    for (uint32_t p : pixels) {
        for (int shift = 24; shift >= 0; shift -= 8) argb.push_back(static_cast<uint8_t>(p >> shift));
    }
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU8(kBitsFormat32);
    b.PutU16(static_cast<uint16_t>(width));
    b.PutU16(static_cast<uint16_t>(height));
    b.PutBytes(Deflate(argb));
    Tag(kTagDefineBitsLossless2, b.Take());
}

void DwzWriter::DefineBitsIndexed(uint16_t id, int32_t width, int32_t height, const std::vector<uint32_t>& colors,
                                  const std::vector<uint8_t>& indices, bool withAlpha) {
    CheckBitmapSize(width, height, indices.size());
    if (colors.empty() || colors.size() > kBitsMaxColors)
        throw std::invalid_argument("an indexed bitmap has 1 to 256 colours");
    std::vector<uint8_t> bytes;
    for (uint32_t c : colors) {
        // Red, green, blue, then the alpha of a record with alpha.
        for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(c >> shift));
        if (withAlpha) bytes.push_back(static_cast<uint8_t>(c >> 24));
    }
    // Rows of indices padded to 4 bytes.
    const auto rowBytes = static_cast<size_t>((width + 3) & ~3);
    for (int32_t y = 0; y < height; ++y) {
        const auto row = indices.begin() + static_cast<ptrdiff_t>(y) * width;
        bytes.insert(bytes.end(), row, row + width);
        bytes.resize(bytes.size() + rowBytes - static_cast<size_t>(width), 0);
    }
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU8(kBitsFormatIndexed);
    b.PutU16(static_cast<uint16_t>(width));
    b.PutU16(static_cast<uint16_t>(height));
    b.PutU8(static_cast<uint8_t>(colors.size() - 1));
    b.PutBytes(Deflate(bytes));
    Tag(withAlpha ? kTagDefineBitsLossless2 : kTagDefineBitsLossless, b.Take());
}

void DwzWriter::PlaceObject2(uint16_t depth, int32_t id, const GeomMatrix* matrix, const ColorTransformRecord* cx,
                             const std::string* name, bool move) {
    DwzPlacement p;
    p.depth = depth;
    p.id = id;
    p.move = move;
    if (matrix) p.matrix = *matrix;
    if (cx) p.cxform = *cx;
    if (name) p.name = *name;
    PlaceObject2(p);
}

void DwzWriter::PlaceObject2(const DwzPlacement& p) {
    uint8_t flags = static_cast<uint8_t>(
        (p.move ? kPlaceMove : 0) | (p.id >= 0 ? kPlaceHasCharacter : 0) | (p.matrix ? kPlaceHasMatrix : 0) |
        (p.cxform ? kPlaceHasColorTransform : 0) | (p.ratio >= 0 ? kPlaceHasRatio : 0) | (p.name ? kPlaceHasName : 0) |
        (p.clipDepth >= 0 ? kPlaceHasClipDepth : 0) | (p.clipActions.empty() ? 0 : kPlaceHasClipActions));
    const bool third = p.NeedsPlaceObject3();
    DwzBitWriter b;
    b.PutU8(flags);
    if (third) {
        b.PutU8(
            static_cast<uint8_t>((p.filters ? kPlaceHasFilterList : 0) | (p.blendMode >= 0 ? kPlaceHasBlendMode : 0) |
                                 (p.cacheAsBitmap ? kPlaceHasCacheAsBitmap : 0) | (p.visible ? kPlaceHasVisible : 0) |
                                 (p.opaqueBackground ? kPlaceHasOpaqueBackground : 0)));
    }
    b.PutU16(p.depth);
    if (p.id >= 0) b.PutU16(static_cast<uint16_t>(p.id));
    if (p.matrix) b.PutMatrix(*p.matrix);
    if (p.cxform) b.PutColorTransform(*p.cxform, true);
    if (p.ratio >= 0) b.PutU16(static_cast<uint16_t>(p.ratio));
    if (p.name) b.PutString(*p.name);
    if (p.clipDepth >= 0) b.PutU16(static_cast<uint16_t>(p.clipDepth));
    if (p.filters) PutFilterList(&b, *p.filters);
    if (p.blendMode >= 0) b.PutU8(static_cast<uint8_t>(p.blendMode));
    if (p.cacheAsBitmap) b.PutU8(*p.cacheAsBitmap ? 1 : 0);
    if (p.visible) b.PutU8(*p.visible ? 1 : 0);
    if (p.opaqueBackground) b.PutColor(*p.opaqueBackground, true);
    if (!p.clipActions.empty()) b.PutBytes(DwzClipActionsBytes(m_version, p.clipActions));
    b.PutBytes(p.metadata);
    Tag(third ? kTagPlaceObject3 : kTagPlaceObject2, b.Take());
}

void DwzWriter::DefineSprite(uint16_t id, const DwzWriter& timeline) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU16(static_cast<uint16_t>(timeline.m_frames));
    b.PutBytes(timeline.m_tags);
    b.PutBytes(TagBytes(kTagEnd, {}));
    Tag(kTagDefineSprite, b.Take());
}

std::vector<uint8_t> DwzWriter::EditTextRecordBytes(const DwzEditText& field) {
    uint16_t flags = field.flags & ~uint16_t{0x0001 | 0x0002 | 0x0004 | 0x0080 | 0x2000 | 0x8000};
    if (field.fontId) flags |= 0x0001;
    if (field.maxLength) flags |= 0x0002;
    if (field.rgba) flags |= 0x0004;
    if (field.initialText) flags |= 0x0080;
    if (field.layout) flags |= 0x2000;
    if (field.fontClass) flags |= 0x8000;
    DwzBitWriter b;
    b.PutU16(flags);
    if (field.fontId) b.PutU16(*field.fontId);
    if (field.fontClass) b.PutString(*field.fontClass);
    if (field.fontId || field.fontClass) b.PutU16(field.height);
    if (field.rgba) {
        for (int shift = 24; shift >= 0; shift -= 8) b.PutU8(static_cast<uint8_t>(*field.rgba >> shift));
    }
    if (field.maxLength) b.PutU16(*field.maxLength);
    if (field.layout) {
        b.PutU8(field.layout->align);
        b.PutU16(field.layout->leftMargin);
        b.PutU16(field.layout->rightMargin);
        b.PutU16(field.layout->indent);
        b.PutU16(static_cast<uint16_t>(field.layout->leading));
    }
    b.PutString(field.variableName);
    if (field.initialText) b.PutString(*field.initialText);
    return b.Take();
}

void DwzWriter::DefineEditText(uint16_t id, const SRECT& bounds, const DwzEditText& field) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(bounds);
    b.PutBytes(EditTextRecordBytes(field));
    Tag(kTagDefineEditText, b.Take());
}

void DwzWriter::DefineText(uint16_t id, const SRECT& bounds, const GeomMatrix& matrix,
                           const std::vector<DwzTextRecord>& records, bool withAlpha) {
    int32_t glyphBits = 1, advanceBits = 1;
    for (const auto& r : records) {
        if (r.glyphs.size() > 255) throw std::invalid_argument("a text record holds at most 255 glyphs");
        for (const auto& g : r.glyphs) {
            glyphBits = std::max(glyphBits, DwzBitWriter::UnsignedBits(g.index));
            advanceBits = std::max(advanceBits, DwzBitWriter::SignedBits({g.advance}));
        }
    }
    DwzBitWriter b;
    b.PutU16(id);
    b.PutRect(bounds);
    b.PutMatrix(matrix);
    b.PutU8(static_cast<uint8_t>(glyphBits));
    b.PutU8(static_cast<uint8_t>(advanceBits));
    for (const auto& r : records) {
        uint8_t flags = kTextRecordType;
        if (r.fontId) flags |= kTextRecordHasFont;
        if (r.argb) flags |= kTextRecordHasColor;
        if (r.x) flags |= kTextRecordHasX;
        if (r.y) flags |= kTextRecordHasY;
        b.PutU8(flags);
        if (r.fontId) b.PutU16(*r.fontId);
        if (r.argb) b.PutColor(*r.argb, withAlpha);
        if (r.x) b.PutU16(static_cast<uint16_t>(*r.x));
        if (r.y) b.PutU16(static_cast<uint16_t>(*r.y));
        if (r.fontId) b.PutU16(r.height);
        b.PutU8(static_cast<uint8_t>(r.glyphs.size()));
        for (const auto& g : r.glyphs) {
            b.PutBits(g.index, glyphBits);
            b.PutSBits(g.advance, advanceBits);
        }
        b.FlushBits();
    }
    b.PutU8(0);
    Tag(withAlpha ? kTagDefineText2 : kTagDefineText, b.Take());
}

void DwzWriter::DefineButton(uint16_t id, const std::vector<DwzButtonRecord>& records,
                             const std::vector<uint8_t>& actions) {
    Tag(kTagDefineButton, DwzButtonBody(id, records, actions));
}

void DwzWriter::DefineButton2(uint16_t id, bool trackAsMenu, const std::vector<DwzButtonRecord>& records,
                              const std::vector<DwzButtonCondition>& conditions) {
    Tag(kTagDefineButton2, DwzButton2Body(id, trackAsMenu, records, conditions));
}

void DwzWriter::DefineVideoStream(uint16_t id, uint16_t frames, uint16_t width, uint16_t height, uint8_t flags,
                                  uint8_t codec) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU16(frames);
    b.PutU16(width);
    b.PutU16(height);
    b.PutU8(flags);
    b.PutU8(codec);
    Tag(kTagDefineVideoStream, b.Take());
}

void DwzWriter::VideoFrame(uint16_t id, uint16_t frame, const std::vector<uint8_t>& bytes) {
    DwzBitWriter b;
    b.PutU16(id);
    b.PutU16(frame);
    std::vector<uint8_t> body = b.Take();
    body.insert(body.end(), bytes.begin(), bytes.end());
    Tag(kTagVideoFrame, body);
}

void DwzWriter::DoAbc(uint32_t flags, const std::string& name, const std::vector<uint8_t>& block) {
    DwzBitWriter b;
    b.PutU32(flags);
    b.PutString(name);
    b.PutBytes(block);
    Tag(kTagDoAbc, b.Take());
}

void DwzWriter::RemoveObject2(uint16_t depth) {
    DwzBitWriter b;
    b.PutU16(depth);
    Tag(kTagRemoveObject2, b.Take());
}

std::vector<uint8_t> DwzWriter::Finish(bool compressed) {
    DwzBitWriter body;
    body.PutRect(m_frame);
    body.PutU16(m_rate);
    body.PutU16(static_cast<uint16_t>(m_frames));
    body.PutBytes(m_tags);
    body.PutBytes(TagBytes(kTagEnd, {}));
    std::vector<uint8_t> rest = body.Take();

    DwzBitWriter file;
    const uint8_t* signature = compressed ? kDwzSignatureZlib : kDwzSignaturePlain;
    for (int i = 0; i < 3; ++i) file.PutU8(signature[i]);
    file.PutU8(m_version);
    file.PutU32(static_cast<uint32_t>(kDwzHeaderBodyOffset + rest.size()));
    if (!compressed) {
        file.PutBytes(rest);
        return file.Take();
    }
    uLongf size = compressBound(static_cast<uLong>(rest.size()));
    std::vector<uint8_t> packed(size);
    if (compress2(packed.data(), &size, rest.data(), static_cast<uLong>(rest.size()), Z_BEST_COMPRESSION) != Z_OK)
        throw std::runtime_error("zlib compression failed");
    packed.resize(size);
    file.PutBytes(packed);
    return file.Take();
}

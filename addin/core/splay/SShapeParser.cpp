#include "core/splay/SShapeParser.h"

#include <algorithm>

#include "core/splay/DwzTags.h"

namespace {
constexpr uint8_t kExtendedCount = 0xFF;
constexpr int32_t kNoStyles = 0;

bool HasAlpha(int32_t shapeTag) { return shapeTag == kTagDefineShape3 || shapeTag == kTagDefineShape4; }

// Coordinates of hostile data wrap rather than overflow.
int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
}  // namespace

SShapeParser::~SShapeParser() { FreeStyles(); }

void SShapeParser::FreeStyles() {
    delete[] m_fillColors;
    delete[] m_fillBitmaps;
    delete[] m_lineColors;
    delete[] m_lineWidths;
    delete[] m_lineExtras;
    m_lineExtras = nullptr;
    m_fillColors = nullptr;
    m_fillBitmaps = nullptr;
    m_lineColors = nullptr;
    m_lineWidths = nullptr;
    m_fillCount = kNoStyles;
    m_lineCount = kNoStyles;
}

void SShapeParser::Init(ScriptPlayer* movie, CorePlayer* player, const uint8_t* data, int32_t offset, int32_t length,
                        const GeomMatrix* matrix) {
    FreeStyles();
    Attach(data, offset, length);
    m_start = offset;
    m_movie = movie;
    m_player = player;
    m_hasMatrix = matrix != nullptr;
    if (matrix != nullptr) m_matrix = *matrix;
    m_shapeTag = 0;
    m_x = m_y = 0;
    m_fill0 = m_fill1 = m_line = 0;
    m_ended = false;
    InitBits();
    m_fillBits = static_cast<int32_t>(GetBits(4));
    m_lineBits = static_cast<int32_t>(GetBits(4));
}

bool SShapeParser::ReadStyles(int32_t shapeTag) {
    m_shapeTag = shapeTag;
    SetPos(m_start);
    if (!ReadStyleArrays()) return false;
    InitBits();
    m_fillBits = static_cast<int32_t>(GetBits(4));
    m_lineBits = static_cast<int32_t>(GetBits(4));
    return !Failed();
}

bool SShapeParser::ReadStyleArrays() {
    FreeStyles();
    m_stylesPos = Pos();
    bool alpha = HasAlpha(m_shapeTag);
    int32_t fills = GetByte();
    if (fills == kExtendedCount) fills = GetWord();
    // Each fill takes at least one byte: a count the data cannot hold is malformed.
    if (Failed() || fills > End() - Pos()) {
        SetParserUnsafe();
        return false;
    }
    m_fillColors = new uint32_t[fills > 0 ? fills : 1]();
    m_fillBitmaps = new int32_t[fills > 0 ? fills : 1];
    std::fill_n(m_fillBitmaps, fills > 0 ? fills : 1, -1);
    m_fillCount = fills;
    for (int32_t i = 0; i < fills && !Failed(); ++i) m_fillColors[i] = ReadFillStyle(alpha, &m_fillBitmaps[i]);
    int32_t lines = GetByte();
    if (lines == kExtendedCount) lines = GetWord();
    if (Failed() || lines > End() - Pos()) {
        SetParserUnsafe();
        return false;
    }
    m_lineColors = new uint32_t[lines > 0 ? lines : 1]();
    m_lineWidths = new uint16_t[lines > 0 ? lines : 1]();
    m_lineExtras = new LineExtras[lines > 0 ? lines : 1]();
    m_lineCount = lines;
    for (int32_t i = 0; i < lines && !Failed(); ++i) {
        m_lineWidths[i] = GetWord();
        if (m_shapeTag != kTagDefineShape4) {
            m_lineColors[i] = GetColor(alpha);
            continue;
        }
        LineExtras& extras = m_lineExtras[i];
        extras.flags = GetWord();
        // The flags are a bit field: its first byte holds the high bits.
        extras.flags = static_cast<uint16_t>((extras.flags & 0xFF) << 8 | extras.flags >> 8);
        if (((extras.flags >> kLineJoinShift) & 3) == kLineJoinMiter) extras.miterLimit = GetWord();
        if (extras.flags & kLineHasFill) {
            extras.fillPos = Pos();
            m_lineColors[i] = ReadFillStyle(alpha);
        } else {
            m_lineColors[i] = GetColor(alpha);
        }
    }
    return !Failed();
}

uint32_t SShapeParser::ReadFillStyle(bool alpha, int32_t* bitmapId) {
    uint8_t kind = GetByte();
    if (kind == kFillSolid) return GetColor(alpha);
    if (kind == kFillLinearGradient || kind == kFillRadialGradient || kind == kFillFocalGradient) {
        GeomMatrix m;
        GetMatrix(&m);
        int32_t stops = GetByte() & 0x0F;
        for (int32_t s = 0; s < stops; ++s) {
            (void)GetByte();
            (void)GetColor(alpha);
        }
        if (kind == kFillFocalGradient) (void)GetWord();
    } else if (kind >= kFillBitmapFirst && kind <= kFillBitmapLast) {
        const uint16_t id = GetWord();
        if (bitmapId != nullptr) *bitmapId = id;
        GeomMatrix m;
        GetMatrix(&m);
    } else {
        SetParserUnsafe();
    }
    return 0;
}

uint16_t SShapeParser::LineFlags(int32_t index) const {
    return index >= 0 && index < m_lineCount ? m_lineExtras[index].flags : 0;
}

uint16_t SShapeParser::LineMiterLimit(int32_t index) const {
    return index >= 0 && index < m_lineCount ? m_lineExtras[index].miterLimit : LineExtras{}.miterLimit;
}

int32_t SShapeParser::LineFillPos(int32_t index) const {
    return index >= 0 && index < m_lineCount ? m_lineExtras[index].fillPos : -1;
}

uint32_t SShapeParser::FillColor(int32_t index) const {
    return index >= 0 && index < m_fillCount ? m_fillColors[index] : 0;
}

int32_t SShapeParser::FillBitmapId(int32_t index) const {
    return index >= 0 && index < m_fillCount ? m_fillBitmaps[index] : -1;
}

uint32_t SShapeParser::LineColor(int32_t index) const {
    return index >= 0 && index < m_lineCount ? m_lineColors[index] : 0;
}

uint16_t SShapeParser::LineWidth(int32_t index) const {
    return index >= 0 && index < m_lineCount ? m_lineWidths[index] : 0;
}

void SShapeParser::MapPoint(int32_t x, int32_t y, int32_t* outX, int32_t* outY) const {
    if (!m_hasMatrix) {
        *outX = x;
        *outY = y;
        return;
    }
    int64_t mx = (static_cast<int64_t>(m_matrix.a) * x + static_cast<int64_t>(m_matrix.c) * y) >> 16;
    int64_t my = (static_cast<int64_t>(m_matrix.b) * x + static_cast<int64_t>(m_matrix.d) * y) >> 16;
    *outX = static_cast<int32_t>(mx + m_matrix.tx);
    *outY = static_cast<int32_t>(my + m_matrix.ty);
}

int32_t SShapeParser::GetEdge(SShapeEdge* edge) {
    if (m_ended || Failed()) return kShapeEnd;
    if (GetBit() == 0) {
        int32_t flags = static_cast<int32_t>(GetBits(5));
        if (flags == 0 || Failed()) {
            m_ended = true;
            EndBits();
            return kShapeEnd;
        }
        if (flags & kShapeStateMoveTo) {
            int32_t n = static_cast<int32_t>(GetBits(5));
            m_x = GetSBits(n);
            m_y = GetSBits(n);
        }
        if (flags & kShapeStateFillStyle0) m_fill0 = static_cast<int32_t>(GetBits(m_fillBits));
        if (flags & kShapeStateFillStyle1) m_fill1 = static_cast<int32_t>(GetBits(m_fillBits));
        if (flags & kShapeStateLineStyle) m_line = static_cast<int32_t>(GetBits(m_lineBits));
        if (flags & kShapeStateNewStyles) {
            EndBits();
            if (m_shapeTag == 0 || !ReadStyleArrays()) {
                SetParserUnsafe();
                m_ended = true;
                return kShapeEnd;
            }
            InitBits();
            m_fillBits = static_cast<int32_t>(GetBits(4));
            m_lineBits = static_cast<int32_t>(GetBits(4));
        }
        if (Failed()) {
            m_ended = true;
            return kShapeEnd;
        }
        return flags;
    }
    bool straight = GetBit() != 0;
    int32_t n = static_cast<int32_t>(GetBits(4)) + kShapeEdgeBitsBias;
    int32_t startX = m_x;
    int32_t startY = m_y;
    int32_t cx;
    int32_t cy;
    if (straight) {
        if (GetBit()) {
            m_x = Add(m_x, GetSBits(n));
            m_y = Add(m_y, GetSBits(n));
        } else if (GetBit()) {
            m_y = Add(m_y, GetSBits(n));
        } else {
            m_x = Add(m_x, GetSBits(n));
        }
        cx = m_x;
        cy = m_y;
    } else {
        cx = Add(startX, GetSBits(n));
        cy = Add(startY, GetSBits(n));
        m_x = Add(cx, GetSBits(n));
        m_y = Add(cy, GetSBits(n));
    }
    if (Failed()) {
        m_ended = true;
        return kShapeEnd;
    }
    edge->curved = !straight;
    MapPoint(cx, cy, &edge->controlX, &edge->controlY);
    MapPoint(m_x, m_y, &edge->anchorX, &edge->anchorY);
    return 0;
}

#include "core/sdisplay/DrawingCommandList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "core/QuadCurve.h"
#include "core/raster/Gradient.h"
#include "core/sdisplay/ObjectEdges.h"
#include "core/sdisplay/TextSObject.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kExactBoundsVersion = 8;
// Older content skips a path's cubic commands together with their three pairs.
constexpr int32_t kCubicPathVersion = 13;
constexpr float kEmptyAsFloat = 134217728.0f;  // the empty marker as a float

// Drawn content and text lines give their objects' size to everything that measures objects
// (script width and height, the legacy _width, scaling to a size).
bool DrawnBounds(const SObject* object, SRECT* out) {
    if (TextSObject::DeviceLineBounds(object, true, out)) return true;
    const DrawingCommandList* drawing = DrawingCommandList::Of(object);
    const SCharacter* ch = object->m_character;
    const bool drawable = ch == nullptr || ch->type == SCharacter::kShape || ch->type == SCharacter::kSprite;
    if (drawing == nullptr || drawing->Count() == 0 || !drawable) return false;
    *out = drawing->StrokeBounds(object);
    return true;
}

void Union(SRECT* into, const SRECT& r) {
    if (SRECT::IsEmpty(r)) return;
    if (SRECT::IsEmpty(*into)) {
        *into = r;
        return;
    }
    into->xmin = std::min(into->xmin, r.xmin);
    into->ymin = std::min(into->ymin, r.ymin);
    into->xmax = std::max(into->xmax, r.xmax);
    into->ymax = std::max(into->ymax, r.ymax);
}

// Script may draw at the ends of the coordinate range: the padding stops there.
int32_t Saturated(int64_t twips) { return static_cast<int32_t>(std::clamp<int64_t>(twips, INT32_MIN, INT32_MAX)); }

SRECT Grown(SRECT r, int32_t pad) {
    if (SRECT::IsEmpty(r)) return r;
    r.xmin = Saturated(int64_t{r.xmin} - pad), r.ymin = Saturated(int64_t{r.ymin} - pad);
    r.xmax = Saturated(int64_t{r.xmax} + pad), r.ymax = Saturated(int64_t{r.ymax} + pad);
    return r;
}

SRECT PointsRect(std::initializer_list<SPOINT> points) {
    SRECT r;
    for (const SPOINT& p : points) SRECT::AddPoint(&r, p);
    return r;
}

uint16_t Alpha16(double percent) {
    // A percentage that is no number has no alpha to clamp to.
    if (std::isnan(percent)) return 0;
    const float clamped = std::clamp(static_cast<float>(percent), 0.0f, 100.0f);
    return static_cast<uint16_t>(clamped * 255.0f);
}

void PutPointer(uint32_t* at, const void* p) { std::memcpy(at, &p, sizeof p); }

// The bounds of a cubic from its extremes, in floats.
SRECT CubicBounds(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) {
    float minX, maxX, minY, maxY;
    if (x0 == kEmptyAsFloat || y0 == kEmptyAsFloat) {
        minX = maxX = x3, minY = maxY = y3;
    } else {
        minX = std::min(x0, x3), maxX = std::max(x0, x3), minY = std::min(y0, y3), maxY = std::max(y0, y3);
    }
    auto point = [&](float t) {
        const float u = 1 - t;
        const float px = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        const float py = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        minX = std::min(minX, px), maxX = std::max(maxX, px), minY = std::min(minY, py), maxY = std::max(maxY, py);
    };
    auto roots = [&](float p0, float p1, float p2, float p3) {
        const float a = 3 * (-p0 + 3 * p1 - 3 * p2 + p3);
        const float b = 6 * (p0 - 2 * p1 + p2);
        const float c = 3 * (p1 - p0);
        if (a != 0) {
            const float d = b * b - 4 * a * c;
            if (d < 0) return;
            const float s = std::sqrt(d);
            for (float t : {(s - b) / (2 * a), (-b - s) / (2 * a)})
                if (t > 0 && t < 1) point(t);
        } else if (b != 0) {
            const float t = -c / b;
            if (t > 0 && t < 1) point(t);
        }
    };
    roots(x0, x1, x2, x3);
    roots(y0, y1, y2, y3);
    return SRECT{static_cast<int32_t>(std::nearbyint(minX)), static_cast<int32_t>(std::nearbyint(maxX)),
                 static_cast<int32_t>(std::nearbyint(minY)), static_cast<int32_t>(std::nearbyint(maxY))};
}

}  // namespace

const void* DrawingCommandList::Command::Pointer(int32_t i) const {
    const void* p = nullptr;
    std::memcpy(&p, fields + i, sizeof p);
    return p;
}

DrawingCommandList* DrawingCommandList::Ensure(SObject* owner) {
    if (owner->m_drawing == nullptr) {
        auto* list = new DrawingCommandList;
        owner->m_drawing = list;
        list->Clear(owner);
    }
    return static_cast<DrawingCommandList*>(owner->m_drawing);
}

DrawingCommandList* DrawingCommandList::Of(const SObject* owner) {
    return static_cast<DrawingCommandList*>(owner->m_drawing);
}

DrawingCommandList::DrawingCommandList() {
    // The first list of the process installs it (lists are made on workers' threads too).
    static const bool installed = (InstallObjectMeasures(), true);
    static_cast<void>(installed);
}

void DrawingCommandList::InstallObjectMeasures() { SObject::s_hooks.drawingBounds = &DrawnBounds; }

const SRECT& DrawingCommandList::StrokeBounds(const SObject* owner) const {
    if (m_exactStrokeBoundsPending && owner != nullptr) {
        m_exactStrokeBoundsPending = false;
        // The exact walk builds the strokes at twenty units a twip: drawings reaching farther out
        // than that keeps within 32 bits keep the padded bounds.
        constexpr int32_t kExactLimit = 1 << 24;
        const SRECT& r = m_strokeBounds;
        if (r.xmin >= -kExactLimit && r.ymin >= -kExactLimit && r.xmax <= kExactLimit && r.ymax <= kExactLimit)
            m_strokeBounds = ExactDrawingStrokeBounds(owner, *this);
    }
    return m_strokeBounds;
}

void DrawingCommandList::BeginShaderFill(SObject* owner, std::unique_ptr<DrawingShader> shader,
                                         const GeomMatrix& matrix, bool isLineStyle) {
    uint32_t fields[7] = {0, 0, 0, 0, isLineStyle ? kBitmapLineStyle : 0u, 0, 0};
    PutPointer(fields + 0, shader.release());
    PutPointer(fields + 2, new GeomMatrix(matrix));
    Append(owner, kBeginShaderFill, fields, 7);
}

DrawingCommandList::~DrawingCommandList() { FreeOwned(); }

DrawingCommandList::Command DrawingCommandList::Read(const uint32_t* at) {
    Command c;
    c.kind = static_cast<uint8_t>(at[0] & 0xFF);
    c.flagA = static_cast<uint8_t>(at[0] >> 16 & 0xFF);
    c.flagB = static_cast<uint8_t>(at[0] >> 24 & 0xFF);
    c.fields = at + 1;
    ZORVEL_ASSERT(c.kind < kKinds && (at[0] >> 8 & 0xFF) == kDrawingCommandWords[c.kind]);
    return c;
}

void DrawingCommandList::FreeOwned() {
    ForEach([](const Command& c) {
        if (c.kind == kBeginGradientFill) {
            delete static_cast<const GeomMatrix*>(c.Pointer(1));
            delete static_cast<const GradientRecord*>(c.Pointer(3));
        }
        if (c.kind == kBeginBitmapFill) {
            delete static_cast<const DrawingBitmap*>(c.Pointer(0));
            delete static_cast<const GeomMatrix*>(c.Pointer(2));
        }
        if (c.kind == kBeginShaderFill) {
            delete static_cast<const DrawingShader*>(c.Pointer(0));
            delete static_cast<const GeomMatrix*>(c.Pointer(2));
        }
        return true;
    });
}

void DrawingCommandList::Clear(SObject* owner) {
    FreeOwned();
    m_count = 0;
    m_used = 0;
    m_last = -1;
    m_paths.Clear();
    SRECT::SetEmpty(&m_strokeBounds);
    SRECT::SetEmpty(&m_geometryBounds);
    m_exactStrokeBoundsPending = false;
    if (owner != nullptr) {
        owner->Modify(SObject::kChangedDrawing);
        owner->FreeCache();
    }
    m_hasNonScalingStroke = m_hasScalingStroke = false;
    m_maxMiterLimit = m_lineWidth = m_miterLimit = m_penX = m_penY = 0;
}

void DrawingCommandList::FreeEmptyBuffer() {
    if (m_count != 0 || m_words == nullptr) return;
    m_words.reset();
    m_capacity = 0;
    m_used = 0;
    m_last = -1;
}

int32_t DrawingCommandList::Pad() const {
    const int32_t half = (m_lineWidth + 1) / 2;
    if (m_miterLimit == 0) return half;
    return std::max((m_miterLimit + 256) * m_lineWidth / 512, half);
}

void DrawingCommandList::Append(SObject* owner, uint8_t kind, const uint32_t* fields, int32_t fieldWords, uint8_t flagA,
                                uint8_t flagB) {
    const int32_t version = owner != nullptr ? owner->GetDwzVersion() : SObject::kVersionWithoutMovie;
    if (kind >= kKinds) {
        ZORVEL_ASSERT_FAILED();
        return;
    }
    const int32_t size = kDrawingCommandWords[kind];
    ZORVEL_ASSERT(fieldWords == size - 1);
    if (m_used + size > m_capacity) {
        int64_t grown = m_capacity == 0 ? kInitialWords : static_cast<int64_t>(m_capacity) * 3 / 2;
        while (grown < m_used + size) grown = grown * 3 / 2;
        if (grown >= kMaxWords) {
            PlayerTrace("Drawing commands beyond %u words: the command is dropped\n", kMaxWords);
            return;
        }
        auto words = std::make_unique<uint32_t[]>(static_cast<size_t>(grown));
        if (m_used > 0) std::memcpy(words.get(), m_words.get(), static_cast<size_t>(m_used) * 4);
        m_words = std::move(words);
        m_capacity = static_cast<int32_t>(grown);
    }
    uint32_t* at = m_words.get() + m_used;
    at[0] = kind | static_cast<uint32_t>(size) << 8 | static_cast<uint32_t>(flagA) << 16 |
            static_cast<uint32_t>(flagB) << 24;
    if (fieldWords > 0) std::memcpy(at + 1, fields, static_cast<size_t>(fieldWords) * 4);
    m_last = m_used;
    m_used += size;
    const Command c = Read(at);
    // Pen and line state.
    switch (kind) {
    case kMoveTo:
        if (!flagA) m_penX = c.I(0), m_penY = c.I(1);
        break;
    case kLineStyle: {
        m_lineWidth = static_cast<int32_t>(c.U(1) & 0xFFFF);
        m_miterLimit = static_cast<int32_t>(c.U(0) & 0xFFFF);
        const uint16_t flags = static_cast<uint16_t>(c.U(0) >> 16);
        if (flags & kScaleModeMask) m_hasNonScalingStroke = true;
        if ((flags & kScaleModeMask) != kScaleModeMask) m_hasScalingStroke = true;
        break;
    }
    default: break;
    }
    UpdateBounds(owner, c);
    ++m_count;
    if (m_invalidateOwner && owner != nullptr) {
        owner->Modify(SObject::kChangedDrawing);
        owner->FreeCache();
    }
    if (version < kExactBoundsVersion) m_geometryBounds = m_strokeBounds;
    if (m_maxMiterLimit > 0) m_exactStrokeBoundsPending = true;
    (void)version;
}

void DrawingCommandList::UpdateBounds(SObject* owner, const Command& c) {
    const int32_t version = owner != nullptr ? owner->GetDwzVersion() : SObject::kVersionWithoutMovie;
    const bool exact = version >= kExactBoundsVersion;
    const SPOINT pen{m_penX, m_penY};
    switch (c.kind) {
    case kLineTo: {
        const SPOINT to{c.I(0), c.I(1)};
        const SRECT segment = PointsRect({pen, to});
        if (exact) {
            Union(&m_geometryBounds, segment);
            Union(&m_strokeBounds, Grown(segment, Pad()));
        } else {
            Union(&m_strokeBounds, Grown(segment, m_lineWidth));
        }
        m_penX = to.x, m_penY = to.y;
        break;
    }
    case kCurveTo: {
        const SPOINT control{c.I(0), c.I(1)};
        const SPOINT to{c.I(2), c.I(3)};
        if (exact) {
            QuadCurve q;
            QuadCurve::Set(&q, pen, control, to);
            const SRECT tight = QuadCurve::GetTightBounds(q);
            Union(&m_geometryBounds, tight);
            Union(&m_strokeBounds, Grown(tight, Pad()));
        } else {
            Union(&m_strokeBounds, Grown(PointsRect({pen, control, to}), m_lineWidth));
        }
        m_penX = to.x, m_penY = to.y;
        break;
    }
    case kCubicCurveTo: {
        const SRECT r = CubicBounds(static_cast<float>(pen.x), static_cast<float>(pen.y), static_cast<float>(c.I(0)),
                                    static_cast<float>(c.I(1)), static_cast<float>(c.I(2)), static_cast<float>(c.I(3)),
                                    static_cast<float>(c.I(4)), static_cast<float>(c.I(5)));
        Union(&m_geometryBounds, r);
        Union(&m_strokeBounds, Grown(r, Pad()));
        m_penX = c.I(4), m_penY = c.I(5);
        break;
    }
    case kDrawPath: {
        // The path's points from the pen on; a move starts a subpath.
        SRECT geometry;
        const PathArray<float>& points = m_paths.Floats();
        const PathArray<int32_t>& codes = m_paths.Integers();
        SPOINT at = pen;
        PathPointReader reader(points, c.U(2), c.U(3));
        // An unknown command or a command short of its coordinates ends the walk.
        bool walking = true;
        for (uint32_t i = c.U(0); walking && i < c.U(1) && i < codes.size(); ++i) {
            SPOINT p, q, r;
            switch (codes[i]) {
            case kPathMoveTo:
            case kPathWideMoveTo:
                walking = (codes[i] != kPathWideMoveTo || reader.Next(&p)) && reader.Next(&p);
                if (walking) at = p;
                break;
            case kPathLineTo:
            case kPathWideLineTo:
                walking = (codes[i] != kPathWideLineTo || reader.Next(&p)) && reader.Next(&p);
                if (walking) Union(&geometry, PointsRect({at, p})), at = p;
                break;
            case kPathCurveTo:
                walking = reader.Next(&p) && reader.Next(&q);
                if (walking) {
                    QuadCurve curve;
                    QuadCurve::Set(&curve, at, p, q);
                    Union(&geometry, QuadCurve::GetTightBounds(curve));
                    at = q;
                }
                break;
            case kPathCubicCurveTo:
                walking = reader.Next(&p) && reader.Next(&q) && reader.Next(&r);
                if (walking && version >= kCubicPathVersion) {
                    Union(&geometry,
                          CubicBounds(static_cast<float>(at.x), static_cast<float>(at.y), static_cast<float>(p.x),
                                      static_cast<float>(p.y), static_cast<float>(q.x), static_cast<float>(q.y),
                                      static_cast<float>(r.x), static_cast<float>(r.y)));
                    at = r;
                }
                break;
            default: walking = false; break;
            }
        }
        Union(&m_geometryBounds, geometry);
        Union(&m_strokeBounds, Grown(geometry, exact ? Pad() : m_lineWidth));
        m_penX = at.x, m_penY = at.y;
        break;
    }
    case kDrawTriangles: {
        SRECT geometry;
        const PathArray<float>& points = m_paths.Floats();
        const uint32_t end = std::min<uint32_t>(c.U(1), static_cast<uint32_t>(points.size()));
        for (uint32_t v = c.U(0); v + 2 <= end; v += 2) {
            const SPOINT p{static_cast<int32_t>(std::lround(points[v])),
                           static_cast<int32_t>(std::lround(points[v + 1]))};
            Union(&geometry, PointsRect({p}));
        }
        Union(&m_geometryBounds, geometry);
        Union(&m_strokeBounds, Grown(geometry, Pad()));
        break;
    }
    default: break;
    }
}

void DrawingCommandList::BeginFill(SObject* owner, uint32_t colour, bool noFill, double alphaPercent) {
    const uint32_t fields[2] = {
        static_cast<uint32_t>(noFill ? 1 : 0) | static_cast<uint32_t>(Alpha16(alphaPercent)) << 16, colour & 0xFFFFFF};
    Append(owner, kBeginFill, fields, 2);
}

void DrawingCommandList::LineStyle(SObject* owner, int32_t thicknessPixels, uint32_t colour, bool noLine,
                                   uint16_t lineFlags, double alphaPercent, int32_t miterLimit) {
    int32_t miter = 0;
    if (lineFlags & kMiterJoint) miter = std::min(std::max(miterLimit, kMinMiter), 0xFFFF);
    m_maxMiterLimit = std::max(m_maxMiterLimit, miter);
    const int32_t width = std::min(std::max(thicknessPixels, 0), kMaxLineWidthPixels) * 20;
    const uint32_t fields[3] = {static_cast<uint32_t>(miter) | static_cast<uint32_t>(lineFlags) << 16,
                                static_cast<uint32_t>(width) | static_cast<uint32_t>(Alpha16(alphaPercent)) << 16,
                                colour & 0xFFFFFF};
    Append(owner, kLineStyle, fields, 3, noLine ? 1 : 0);
}

void DrawingCommandList::BeginGradientFill(SObject* owner, uint16_t gradientKind, uint32_t stopCount,
                                           const uint32_t* colours, double* alphas, const uint32_t* ratios,
                                           const GeomMatrix& matrix, bool noFill, uint32_t gradientFlags,
                                           bool isLineStyle) {
    if (stopCount > static_cast<uint32_t>(GradientRecord::kMaxStops)) return;
    int32_t intRatios[GradientRecord::kMaxStops] = {};
    for (uint32_t i = 0; i < stopCount; ++i) {
        alphas[i] = std::clamp(alphas[i], 0.0, 100.0);
        if (ratios[i] > 255) return;
        intRatios[i] = static_cast<int32_t>(ratios[i]);
    }
    auto* copy = new GeomMatrix(matrix);
    auto* record = new GradientRecord;
    record->Set(static_cast<int32_t>(stopCount), intRatios, colours, alphas);
    uint32_t fields[6] = {static_cast<uint32_t>(noFill ? 1 : 0) | static_cast<uint32_t>(isLineStyle ? 1 : 0) << 8 |
                              static_cast<uint32_t>(gradientKind) << 16,
                          0,
                          0,
                          0,
                          0,
                          gradientFlags};
    PutPointer(fields + 1, copy);
    PutPointer(fields + 3, record);
    Append(owner, kBeginGradientFill, fields, 6);
}

void DrawingCommandList::BeginBitmapFill(SObject* owner, std::unique_ptr<DrawingBitmap> bitmap,
                                         const GeomMatrix& matrix, bool clipped, bool smoothed, bool isLineStyle) {
    uint32_t fields[5] = {0, 0, 0, 0,
                          (clipped ? kBitmapClipped : 0) | (smoothed ? kBitmapSmoothed : 0) |
                              (isLineStyle ? kBitmapLineStyle : 0)};
    PutPointer(fields + 0, bitmap.release());
    PutPointer(fields + 2, new GeomMatrix(matrix));
    Append(owner, kBeginBitmapFill, fields, 5);
}

void DrawingCommandList::MoveTo(SObject* owner, int32_t x, int32_t y, bool separator) {
    const uint32_t fields[2] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    Append(owner, kMoveTo, fields, 2, separator ? 1 : 0);
}

void DrawingCommandList::LineTo(SObject* owner, int32_t x, int32_t y, bool advancePen) {
    const uint32_t fields[2] = {static_cast<uint32_t>(x), static_cast<uint32_t>(y)};
    Append(owner, kLineTo, fields, 2, 0, advancePen ? 1 : 0);
}

void DrawingCommandList::CurveTo(SObject* owner, int32_t cx, int32_t cy, int32_t ax, int32_t ay) {
    const uint32_t fields[4] = {static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), static_cast<uint32_t>(ax),
                                static_cast<uint32_t>(ay)};
    Append(owner, kCurveTo, fields, 4);
}

void DrawingCommandList::CubicCurveTo(SObject* owner, int32_t c1x, int32_t c1y, int32_t c2x, int32_t c2y, int32_t ax,
                                      int32_t ay) {
    const uint32_t fields[6] = {static_cast<uint32_t>(c1x), static_cast<uint32_t>(c1y), static_cast<uint32_t>(c2x),
                                static_cast<uint32_t>(c2y), static_cast<uint32_t>(ax),  static_cast<uint32_t>(ay)};
    Append(owner, kCubicCurveTo, fields, 6);
}

void DrawingCommandList::EndFill(SObject* owner) { Append(owner, kEndFill, nullptr, 0); }

void DrawingCommandList::DrawPath(SObject* owner, const int32_t* commands, int32_t commandCount, const double* data,
                                  int32_t dataCount, uint32_t winding) {
    ZORVEL_ASSERT(winding == kWindingEvenOdd || winding == kWindingNonZero);
    if (commandCount < 1 || dataCount < 2) return;
    uint32_t commandFirst = 0, dataFirst = 0;
    int32_t* codes = m_paths.AppendCommands(static_cast<uint32_t>(commandCount) + 1, &commandFirst);
    std::copy(commands, commands + commandCount, codes);
    codes[commandCount] = kPathMoveTo;  // ends the last subpath
    float* points = m_paths.AppendCoordinates(static_cast<uint32_t>(dataCount) + 2, &dataFirst);
    for (int32_t i = 0; i < dataCount; ++i) points[i] = static_cast<float>(data[i] * 20.0);
    points[dataCount] = points[dataCount + 1] = 0;
    const uint32_t commandEnd = static_cast<uint32_t>(m_paths.Integers().size());
    const uint32_t dataEnd = static_cast<uint32_t>(m_paths.Floats().size());
    bool continues = false;
    if (m_last >= 0) {
        const Command last = Read(m_words.get() + m_last);
        continues = last.kind == kDrawPath && last.U(4) == winding;
    }
    if (!continues) MoveTo(owner, 0, 0, true);
    const uint32_t fields[6] = {commandFirst, commandEnd, dataFirst, dataEnd, winding, continues ? 1u : 0u};
    Append(owner, kDrawPath, fields, 6);
}

void DrawingCommandList::DrawTriangles(SObject* owner, const double* vertices, int32_t vertexCount,
                                       const int32_t* indices, int32_t indexCount, const double* uvt, int32_t uvtCount,
                                       int32_t culling) {
    if (vertexCount <= 0) ZORVEL_ASSERT_FAILED();
    if (vertexCount < 2) return;
    uint32_t vertexFirst = 0, indexFirst = 0, textureFirst = 0;
    float* points = m_paths.AppendCoordinates(static_cast<uint32_t>(vertexCount), &vertexFirst);
    for (int32_t i = 0; i < vertexCount; ++i) points[i] = static_cast<float>(vertices[i] * 20.0);
    int32_t* order = m_paths.AppendCommands(static_cast<uint32_t>(std::max(indexCount, 0)), &indexFirst);
    if (indexCount > 0) std::copy(indices, indices + indexCount, order);
    float* texture = m_paths.AppendTexture(static_cast<uint32_t>(std::max(uvtCount, 0)), &textureFirst);
    for (int32_t i = 0; i < uvtCount; ++i) texture[i] = static_cast<float>(uvt[i]);
    const uint32_t fields[7] = {vertexFirst,
                                static_cast<uint32_t>(m_paths.Floats().size()),
                                indexFirst,
                                static_cast<uint32_t>(m_paths.Integers().size()),
                                textureFirst,
                                static_cast<uint32_t>(m_paths.Texture().size()),
                                static_cast<uint32_t>(culling)};
    // A mesh starts a figure of its own, as a path does.
    MoveTo(owner, 0, 0, true);
    Append(owner, kDrawTriangles, fields, 7);
}

std::unique_ptr<DrawingCommandList> DrawingCommandList::Clone(SObject* newOwner) const {
    auto copy = std::make_unique<DrawingCommandList>();
    copy->Clear(newOwner);
    copy->m_paths.SetMemoryReport(m_paths.MemoryReport());
    copy->m_paths.CopyFrom(m_paths);
    ForEach([&](const Command& c) {
        if (c.kind >= kKinds) return true;
        uint32_t fields[8] = {};
        const int32_t n = kDrawingCommandWords[c.kind] - 1;
        std::memcpy(fields, c.fields, static_cast<size_t>(n) * 4);
        if (c.kind == kBeginGradientFill) {
            PutPointer(fields + 1, new GeomMatrix(*static_cast<const GeomMatrix*>(c.Pointer(1))));
            PutPointer(fields + 3, new GradientRecord(*static_cast<const GradientRecord*>(c.Pointer(3))));
        }
        if (c.kind == kBeginBitmapFill) {
            PutPointer(fields + 0, static_cast<const DrawingBitmap*>(c.Pointer(0))->CloneFor(newOwner).release());
            PutPointer(fields + 2, new GeomMatrix(*static_cast<const GeomMatrix*>(c.Pointer(2))));
        }
        if (c.kind == kBeginShaderFill) {
            PutPointer(fields + 0, static_cast<const DrawingShader*>(c.Pointer(0))->Clone().release());
            PutPointer(fields + 2, new GeomMatrix(*static_cast<const GeomMatrix*>(c.Pointer(2))));
        }
        if (c.kind == kDrawPath) fields[5] = 0;
        if (c.kind == kLineStyle)
            copy->m_maxMiterLimit = std::max(copy->m_maxMiterLimit, static_cast<int32_t>(c.U(0) & 0xFFFF));
        copy->Append(newOwner, c.kind, fields, n, c.flagA, c.flagB);
        return true;
    });
    return copy;
}

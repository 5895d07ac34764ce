#include "modules/text/SkelvScaler.h"

#include "modules/text/SkelvCffFont.h"
#include "modules/text/SkelvCharString.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvTTEngine.h"

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// clang-format off
constexpr int32_t kScalerAlloc = 0x00803101, kTransformLimit = 0x01203111, kBadRenderMode = 0x034E3103;
constexpr int32_t kBadOutlineMode = 0x03613103, kBadRenderFlags = 0x03703103, kOutlineGrow = 0x00722E0E;
constexpr int32_t kFlattenFailed = 0x01512E0F, kBitmapGrow = 0x026E340E, kCffNoCharString = 0x01492E07;
constexpr int32_t kCffBitmapNoCharString = 0x01BC2E07, kCffBitmapGrow = 0x020F2E0E;
// clang-format on

constexpr int32_t kOne = 0x10000;
constexpr int32_t kLinearLimit = 0x07D00000;  // 2000.0
constexpr int32_t kOriginLimit = 0x5DC00000;  // 24000.0
constexpr int32_t kMaxFlattenDepth = 10;
constexpr int kMaxLevels = 9;  // the deepest any flatness may ask

bool withinLimits(const SkelvTransform* t) {
    auto inside = [](int32_t v, int32_t limit) { return v >= -limit && v <= limit; };
    return inside(t->a, kLinearLimit) && inside(t->b, kLinearLimit) && inside(t->c, kLinearLimit) &&
           inside(t->d, kLinearLimit) && inside(t->tx, kOriginLimit) && inside(t->ty, kOriginLimit);
}

void addPoint(SkelvPathSink* s, int32_t x, int32_t y) {
    if (x < s->xMin) s->xMin = x;
    if (x > s->xMax) s->xMax = x;
    if (y < s->yMin) s->yMin = y;
    if (y > s->yMax) s->yMax = y;
}

// The largest command: a cubic's kind and six coordinates.
constexpr uint64_t kLargestCommandWords = 7;

void emit(SkelvPathSink* s, int32_t kind, const int32_t* points, int n) {
    SkelvGlyphOutline* outline = s->outline;
    const uint64_t free = outline->capacity / 4 > s->direct ? outline->capacity / 4 - s->direct : 0;
    if (!s->overflow && free > kLargestCommandWords) {
        int32_t* word = outline->words + s->direct;
        word[0] = kind;
        for (int i = 0; i < n; ++i) word[1 + i] = points[i];
        s->direct += uint32_t(n) + 1;
    } else {
        s->overflow = 1;
        SkelvArray& a = s->words;
        int32_t* word = static_cast<int32_t*>(SkelvArray_Append(&a));
        if (!word) return;
        *word = kind;
        for (int i = 0; i < n; ++i) {
            word = static_cast<int32_t*>(SkelvArray_Append(&a));
            if (!word) return;
            *word = points[i];
        }
    }
    switch (kind) {
    case kSkelvMove: ++outline->moveCount; break;
    case kSkelvLine: ++outline->lineCount; break;
    case kSkelvQuadratic: ++outline->quadCount; break;
    default: ++outline->cubicCount; break;
    }
    if (kind != kSkelvMove)
        for (int i = 0; i < n; i += 2) addPoint(s, points[i], points[i + 1]);
}

void storeMove(SkelvPathSink* s, const SkelvSegment* g) { emit(s, kSkelvMove, g->points, 2); }
void storeLine(SkelvPathSink* s, const SkelvSegment* g) { emit(s, kSkelvLine, g->points, 2); }
void storeQuadratic(SkelvPathSink* s, const SkelvSegment* g) { emit(s, kSkelvQuadratic, g->points, 4); }
void storeCubic(SkelvPathSink* s, const SkelvSegment* g) { emit(s, kSkelvCubic, g->points, 6); }

int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// A third of the way from p towards q, by SkelvFixed_Div by 3.0 (in 64 bits when q - p is wider).
int32_t third(int32_t p, int32_t q) {
    int64_t d = int64_t(q) - p;
    int64_t t = d == int64_t(int32_t(d)) ? SkelvFixed_Div(int32_t(d), 3 * kOne) : d / 3;
    return sat(p + t);
}

SkelvSegment raise(const SkelvSegment* g) {
    SkelvSegment c = *g;
    c.kind = kSkelvCubic;
    c.points[0] = third(g->points[0], g->x0), c.points[1] = third(g->points[1], g->y0);
    c.points[2] = third(g->points[0], g->points[2]), c.points[3] = third(g->points[1], g->points[3]);
    c.points[4] = g->points[2], c.points[5] = g->points[3];
    return c;
}

void raiseQuadratic(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvSegment c = raise(g);
    storeCubic(s, &c);
}

void flattenQuadratic(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvSegment c = raise(g);
    if (!SkelvCurve_Flatten(s, &c, 0, kSkelvOutlineFlatness)) SkelvError_Set(s->error, kFlattenFailed);
}

void flattenCubic(SkelvPathSink* s, const SkelvSegment* g) {
    if (!SkelvCurve_Flatten(s, g, 0, kSkelvOutlineFlatness)) SkelvError_Set(s->error, kFlattenFailed);
}

// Cubic to quadratics: as many pieces as the third difference needs (at most 15).
void cubicToQuadratics(SkelvPathSink* s, const SkelvSegment* g) {
    static const int32_t kLimits[15] = {1,    80,    270,   640,   1250,  2160,  3430, 5120,
                                        7290, 10000, 13310, 17280, 21970, 27440, 65535};
    const int32_t p[4][2] = {
        {g->x0, g->y0}, {g->points[0], g->points[1]}, {g->points[2], g->points[3]}, {g->points[4], g->points[5]}};
    int64_t dx = std::llabs(-int64_t(p[0][0]) + 3 * int64_t(p[1][0]) - 3 * int64_t(p[2][0]) + p[3][0]);
    int64_t dy = std::llabs(-int64_t(p[0][1]) + 3 * int64_t(p[1][1]) - 3 * int64_t(p[2][1]) + p[3][1]);
    int64_t d = ((dx > dy ? dx : dy) + 0xFFFF) >> 16;
    int n = 1;
    while (n < 15 && d > kLimits[n - 1]) ++n;
    // B(t) and B'(t) in Horner form with the polynomial coefficients, in 64 bits.
    auto coefficients = [&](int axis, int64_t* c) {
        int64_t p0 = p[0][axis], p1 = p[1][axis], p2 = p[2][axis], p3 = p[3][axis];
        c[0] = p0, c[1] = 3 * (p1 - p0), c[2] = 3 * (p2 - 2 * p1 + p0), c[3] = p3 - 3 * p2 + 3 * p1 - p0;
    };
    int64_t cx[4], cy[4];
    coefficients(0, cx), coefficients(1, cy);
    auto mul = [](int64_t t, int64_t v) { return (t * v + 0x8000) >> 16; };
    auto at = [&](const int64_t* c, int64_t t) { return c[0] + mul(t, c[1] + mul(t, c[2] + mul(t, c[3]))); };
    auto slope = [&](const int64_t* c, int64_t t) { return c[1] + mul(t, 2 * c[2] + mul(t, 3 * c[3])); };
    int32_t step = SkelvFixed_Div(kOne, n * kOne);
    int64_t prevT = 0;
    SkelvSegment q{};
    q.kind = kSkelvQuadratic;
    q.x0 = g->x0, q.y0 = g->y0;
    for (int i = 1; i <= n; ++i) {
        int64_t t = i == n ? kOne : int64_t(step) * i;
        int64_t ex = i == n ? p[3][0] : at(cx, t), ey = i == n ? p[3][1] : at(cy, t);
        int64_t sx = at(cx, prevT), sy = at(cy, prevT);
        q.points[0] = sat((sx + ex) / 2 + (slope(cx, prevT) - slope(cx, t)) / (4 * n));
        q.points[1] = sat((sy + ey) / 2 + (slope(cy, prevT) - slope(cy, t)) / (4 * n));
        q.points[2] = sat(ex), q.points[3] = sat(ey);
        storeQuadratic(s, &q);
        q.x0 = q.points[2], q.y0 = q.points[3];
        prevT = t;
    }
}

void lineTo(SkelvPathSink* s, int32_t x0, int32_t y0, int32_t x, int32_t y) {
    SkelvSegment line{};
    line.x0 = x0, line.y0 = y0, line.points[0] = x, line.points[1] = y, line.kind = kSkelvLine;
    s->handlers[1](s, &line);
}

bool monotonic(int32_t a, int32_t b, int32_t c, int32_t d) {
    return (a <= b && b <= c && c <= d) || (a >= b && b >= c && c >= d);
}

bool flatAxis(int32_t p0, int32_t p1, int32_t p2, int32_t p3, int32_t tolerance) {
    int32_t h = std::abs(p3 - p0);
    return std::abs(h - 3 * std::abs(p1 - p0)) <= tolerance && std::abs(2 * h - 3 * std::abs(p2 - p0)) <= tolerance;
}

}  // namespace

bool SkelvCurve_Flatten(SkelvPathSink* sink, const SkelvSegment* cubic, int32_t depth, SkelvFlatness flatness) {
    if (depth > kMaxFlattenDepth) return false;
    const int32_t tolerance = flatness.tolerance * 256;  // in 16.16
    const int levels = flatness.levels < kMaxLevels ? flatness.levels : kMaxLevels;
    int32_t xs[4] = {cubic->x0, cubic->points[0], cubic->points[2], cubic->points[4]};
    int32_t ys[4] = {cubic->y0, cubic->points[1], cubic->points[3], cubic->points[5]};
    int32_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int i = 1; i < 4; ++i) {
        minX = xs[i] < minX ? xs[i] : minX, maxX = xs[i] > maxX ? xs[i] : maxX;
        minY = ys[i] < minY ? ys[i] : minY, maxY = ys[i] > maxY ? ys[i] : maxY;
    }
    if (int64_t(maxX) - minX <= 0x7EFFFF && int64_t(maxY) - minY <= 0x7EFFFF) {
        // In 16.16 relative to the box's corner (halving in 8.8 drifted the curve towards the corner
        // by a rounding step at every level), with an explicit stack of halves.
        struct Piece {
            int32_t x[4], y[4];
            int level;
        };
        Piece stack[kMaxLevels + 2];
        int top = 0;
        Piece& first = stack[top++];
        for (int i = 0; i < 4; ++i) first.x[i] = xs[i] - minX, first.y[i] = ys[i] - minY;
        first.level = 0;
        int32_t cx = cubic->x0, cy = cubic->y0;
        while (top > 0) {
            Piece p = stack[--top];
            bool flat = p.level >= levels ||
                        (monotonic(p.x[0], p.x[1], p.x[2], p.x[3]) && monotonic(p.y[0], p.y[1], p.y[2], p.y[3]) &&
                         flatAxis(p.x[0], p.x[1], p.x[2], p.x[3], tolerance) &&
                         flatAxis(p.y[0], p.y[1], p.y[2], p.y[3], tolerance));
            if (flat) {
                bool last = top == 0;
                int32_t ex = last ? xs[3] : p.x[3] + minX, ey = last ? ys[3] : p.y[3] + minY;
                lineTo(sink, cx, cy, ex, ey);
                cx = ex, cy = ey;
                continue;
            }
            Piece a, b;
            auto split = [](const int32_t* v, int32_t* l, int32_t* r) {
                int32_t m01 = (v[0] + v[1]) >> 1, m12 = (v[1] + v[2]) >> 1, m23 = (v[2] + v[3]) >> 1;
                int32_t m012 = (m01 + m12) >> 1, m123 = (m12 + m23) >> 1, mid = (m012 + m123) >> 1;
                l[0] = v[0], l[1] = m01, l[2] = m012, l[3] = mid;
                r[0] = mid, r[1] = m123, r[2] = m23, r[3] = v[3];
            };
            split(p.x, a.x, b.x), split(p.y, a.y, b.y);
            a.level = b.level = p.level + 1;
            stack[top++] = b;  // the second half waits
            stack[top++] = a;
        }
        return true;
    }
    // Large curves: halve in 16.16 and flatten each half one level deeper.
    auto half = [](int64_t a, int64_t b) { return int32_t((a + b) >> 1); };
    int32_t m01x = half(xs[0], xs[1]), m12x = half(xs[1], xs[2]), m23x = half(xs[2], xs[3]);
    int32_t m01y = half(ys[0], ys[1]), m12y = half(ys[1], ys[2]), m23y = half(ys[2], ys[3]);
    int32_t m012x = half(m01x, m12x), m123x = half(m12x, m23x), mx = half(m012x, m123x);
    int32_t m012y = half(m01y, m12y), m123y = half(m12y, m23y), my = half(m012y, m123y);
    SkelvSegment first{xs[0], ys[0], {m01x, m01y, m012x, m012y, mx, my}, kSkelvCubic};
    SkelvSegment second{mx, my, {m123x, m123y, m23x, m23y, xs[3], ys[3]}, kSkelvCubic};
    return SkelvCurve_Flatten(sink, &first, depth + 1, flatness) &&
           SkelvCurve_Flatten(sink, &second, depth + 1, flatness);
}

void SkelvPathSink_PrepareOutline(SkelvPathSink* s, SkelvGlyphOutline* outline, int32_t mode) {
    s->outline = outline;
    s->outlineMode = mode;
    s->xMin = s->yMin = INT32_MAX;
    s->xMax = s->yMax = INT32_MIN;
    s->area = 0;
    s->direct = 0;
    s->overflow = 0;
    SkelvArray_Clear(&s->words);
    outline->moveCount = outline->lineCount = outline->quadCount = outline->cubicCount = 0;
    s->handlers[0] = storeMove;
    s->handlers[1] = storeLine;
    switch (mode) {
    case 2: s->handlers[2] = raiseQuadratic, s->handlers[3] = storeCubic; break;
    case 3: s->handlers[2] = flattenQuadratic, s->handlers[3] = flattenCubic; break;
    default: s->handlers[2] = storeQuadratic, s->handlers[3] = cubicToQuadratics; break;
    }
}

void SkelvPathSink_FinishOutline(SkelvPathSink* s, SkelvHostOps* outputOps, SkelvError* error) {
    SkelvGlyphOutline* o = s->outline;
    const uint64_t total = uint64_t(s->direct) + s->words.count;
    if (s->words.count) {
        // The buffer is resized once, to exactly what the glyph needs (a buffer of that size
        // already is kept); the overflow follows the words written in place.
        if (o->capacity != total * 4) {
            void* grown = outputOps->Reallocate(outputOps, o->words, total * 4);
            if (!grown) {
                SkelvError_Set(error, kOutlineGrow);
                return;
            }
            o->words = static_cast<int32_t*>(grown);
            o->capacity = total * 4;
        }
        std::memcpy(o->words + s->direct, s->words.data, uint64_t(s->words.count) * 4);
    }
    o->wordCount = int32_t(total);
    if (s->xMin > s->xMax || s->yMin > s->yMax)
        o->xMin = o->yMin = o->xMax = o->yMax = 0;
    else
        o->xMin = s->xMin, o->yMin = s->yMin, o->xMax = s->xMax, o->yMax = s->yMax;
}

SkelvScaler* SkelvScaler_Create(SkelvHostOps* ops, SkelvError* error, SkelvFont* font, SkelvHostOps* outputOps,
                                int32_t renderMode, int32_t renderFlags) {
    auto* s = static_cast<SkelvScaler*>(SkelvAlloc(ops, error, sizeof(SkelvScaler), kScalerAlloc));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof(*s));
    s->font = font;
    s->ops = ops;
    s->outputOps = outputOps ? outputOps : ops;
    if (renderMode < 0 || renderMode > 2) SkelvError_Set(&s->error, kBadRenderMode);
    if (renderFlags < 0 || renderFlags > 15) SkelvError_Set(&s->error, kBadRenderFlags);
    s->renderMode = renderMode;
    s->renderFlags = renderFlags;
    SkelvArray_Init(&s->sink.words, ops, &s->error, sizeof(int32_t));
    SkelvRasterizer_Init(&s->rasterizer, ops);
    s->sink.error = &s->error;
    if (SkelvFont_HasCompactOutlines(font))
        s->cff = SkelvCffFont_Create(ops, &s->error, SkelvFont_GetCompactTable(font));
    else
        SkelvScaler_TTInit(s, font);
    if (s->error != 0) {
        SkelvError_Set(error, s->error);
        SkelvScaler_Destroy(s);
        return nullptr;
    }
    s->boldX = SkelvFont_GetBoldStrokeWidth(font);
    s->boldY = SkelvFont_GetBoldOffset(font);
    return s;
}

void SkelvScaler_Destroy(SkelvScaler* s) {
    SkelvScaler_TTDestroy(s);
    SkelvCffFont_Destroy(s->cff);
    SkelvArray_Free(&s->sink.words);
    SkelvRasterizer_Free(&s->rasterizer);
    SkelvFree(s->ops, s);
}

void SkelvScaler_SetRenderMode(SkelvScaler* s, SkelvError* error, int32_t mode) {
    if (mode < 0 || mode > 2) {
        SkelvError_Set(error, kBadRenderMode);
        return;
    }
    if (mode != s->renderMode) s->tt.sizeStale = 1;
    s->renderMode = mode;
}

void SkelvScaler_SetRenderFlags(SkelvScaler* s, SkelvError* error, int32_t flags) {
    if (flags < 0 || flags > 15) {
        SkelvError_Set(error, kBadRenderFlags);
        return;
    }
    if (flags != s->renderFlags) s->tt.sizeStale = 1;
    s->renderFlags = flags;
}

void SkelvScaler_SetOutlineMode(SkelvScaler* s, SkelvError* error, int32_t mode) {
    if (mode < 0 || mode > 3) {
        SkelvError_Set(error, kBadOutlineMode);
        return;
    }
    s->outlineMode = mode;
}

uint16_t SkelvScaler_GetGlyphCount(const SkelvScaler* s) {
    return s->cff ? uint16_t(SkelvCffFont_GetGlyphCount(s->cff)) : SkelvScaler_TTGlyphCount(s);
}

namespace {

// Runs a CFF glyph (ids beyond the glyph count draw glyph 0) into sink under the linear part and
// origin given; the advance vector (16.16 device) goes to advance. Hinted or darkened, the path
// goes through the contour builder; contours that wind the other way round from the one the
// darkening assumes are run again with the darkening reversed (restart empties the sink).
bool runCffGlyph(SkelvScaler* s, uint32_t glyphId, const SkelvTransform* t, int32_t oversampling, SkelvPathSink* sink,
                 int32_t noCharStringCode, int32_t* advanceX, int32_t* advanceY, void (*restart)(SkelvScaler* s)) {
    SkelvCffFont* cff = s->cff;
    cff->error = &s->error;
    if (glyphId >= SkelvCffFont_GetGlyphCount(cff)) glyphId = 0;
    SkelvScaler_CffSizeSetup(s, glyphId, t, oversampling);
    SkelvByteCursor cursor{};
    if (s->error || SkelvCffFont_GetCharString(cff, glyphId, &cursor)) {
        SkelvError_Set(&s->error, noCharStringCode);
        return false;
    }
    SkelvCffPen pen{sink, {}, t->a * oversampling, t->b, t->c * oversampling, t->d, t->tx, t->ty, nullptr};
    for (int i = 0; i < 6; ++i) pen.fontMatrix[i] = cff->fontMatrix[i];
    int32_t advance = 0;
    SkelvCffSizeState* z = &s->cffSize;
    if (z->hinting || z->outsetActive) {
        SkelvCffStems hStems, vStems;
        SkelvHintMask mask;
        SkelvContourBuilder builder;
        pen.hinted = &builder;
        z->reversedContours = 0;
        for (int run = 0; run < 2; ++run) {
            hStems.count = vStems.count = 0;
            mask = {};
            SkelvByteCursor again = cursor;
            again.position = 0;
            SkelvContourBuilder_Begin(&builder, s, sink, &hStems, &vStems, &mask, t->tx, t->ty, &s->error);
            SkelvCharString_Run(cff, &again, &pen, &advance);
            SkelvContourBuilder_End(&builder);
            if (run > 0 || s->error || !z->outsetActive || sink->area >= 0) break;
            z->reversedContours = 1;
            restart(s);
        }
        z->reversedContours = 0;
    } else {
        SkelvCharString_Run(cff, &cursor, &pen, &advance);
    }
    SkelvByteCursor_Close(&cursor);
    // The advance through the font matrix and the linear part.
    SkelvCffPen origin = pen;
    origin.tx = origin.ty = 0;
    __int128 ex = (__int128(pen.fontMatrix[0]) * advance) >> 16, ey = (__int128(pen.fontMatrix[1]) * advance) >> 16;
    __int128 half = __int128(1) << 29;
    *advanceX = int32_t((origin.a * ex + origin.c * ey + half) >> 30);
    *advanceY = int32_t((origin.b * ex + origin.d * ey + half) >> 30);
    return s->error == 0;
}

void restartOutline(SkelvScaler* s) { SkelvPathSink_PrepareOutline(&s->sink, s->sink.outline, s->sink.outlineMode); }
void restartBitmap(SkelvScaler* s) { SkelvRasterizer_Reset(&s->rasterizer); }

}  // namespace

void SkelvScaler_DecomposeTransform(SkelvScaler* s, const SkelvTransform* t, int32_t oversampling) {
    if (t->b == 0) {
        s->sx = t->a, s->sh = t->c, s->sy = t->d;
        s->r00 = s->r11 = kOne, s->r01 = s->r10 = 0;
    } else if (t->a == 0) {
        s->sx = t->b, s->sh = t->d, s->sy = -t->c;
        s->r00 = 0, s->r01 = kOne, s->r10 = -kOne, s->r11 = 0;
    } else {
        int64_t a = t->a, b = t->b, c = t->c, d = t->d;
        int32_t h = SkelvFixed_Sqrt64(a * a + b * b);
        s->sx = h;
        s->sh = SkelvFixed_Div64(a * c + b * d, h);
        s->sy = SkelvFixed_Div64(a * d - b * c, h);
        s->r00 = s->r11 = SkelvFixed_Div(t->a, h);
        s->r01 = SkelvFixed_Div(t->b, h);
        s->r10 = -s->r01;
    }
    if (s->sy < 0) s->sy = -s->sy, s->r10 = -s->r10, s->r11 = -s->r11;
    if (s->sx < 0) s->sx = -s->sx, s->sh = -s->sh, s->r00 = -s->r00, s->r01 = -s->r01;
    if (oversampling > 1) s->r00 *= oversampling, s->r10 *= oversampling;
}

void SkelvScaler_GetOutline(SkelvScaler* s, SkelvError* error, uint32_t glyphId, const SkelvTransform* transform,
                            SkelvGlyphOutline* outline) {
    s->error = 0;
    auto fail = [&](int32_t code) {
        SkelvError_Set(error, code);
        outline->xMin = outline->yMin = outline->xMax = outline->yMax = 0;
        outline->moveCount = outline->lineCount = outline->quadCount = outline->cubicCount = 0;
        outline->wordCount = 0;
        outline->nextX = transform->tx, outline->nextY = transform->ty;
    };
    if (!withinLimits(transform)) return fail(kTransformLimit);
    if (s->cff) {
        SkelvPathSink_PrepareOutline(&s->sink, outline, s->outlineMode == 0 ? 2 : s->outlineMode);
        int32_t advanceX = 0, advanceY = 0;
        if (runCffGlyph(s, glyphId & 0xFFFF, transform, 1, &s->sink, kCffNoCharString, &advanceX, &advanceY,
                        restartOutline)) {
            SkelvPathSink_FinishOutline(&s->sink, s->outputOps, &s->error);
            outline->nextX = sat(int64_t(transform->tx) + advanceX);
            outline->nextY = sat(int64_t(transform->ty) + advanceY);
        }
    } else {
        SkelvScaler_TTGetOutline(s, glyphId & 0xFFFF, transform, outline);
    }
    if (s->error != 0) return fail(s->error);
}

void SkelvScaler_RenderGlyph(SkelvScaler* s, SkelvError* error, uint32_t glyphId, const SkelvTransform* transform,
                             SkelvGlyphBitmap* bitmap) {
    s->error = 0;
    auto fail = [&](int32_t code) {
        SkelvError_Set(error, code);
        bitmap->width = bitmap->height = bitmap->left = bitmap->top = bitmap->rowBytes = 0;
        bitmap->nextX = transform->tx, bitmap->nextY = transform->ty;
    };
    if (!withinLimits(transform)) return fail(kTransformLimit);
    int32_t k = s->renderMode == 2 ? 3 : 1;
    int32_t advanceX = 0, advanceY = 0;
    SkelvRasterizer* r = &s->rasterizer;
    if (s->cff) {
        SkelvRasterizer_Reset(r);
        SkelvTransform fraction = *transform;
        fraction.tx = (transform->tx & 0xFFFF) * k;
        fraction.ty = transform->ty & 0xFFFF;
        bool ran = runCffGlyph(s, glyphId & 0xFFFF, &fraction, k, &r->sink, kCffBitmapNoCharString, &advanceX,
                               &advanceY, restartBitmap);
        SkelvError_Set(&s->error, r->error);
        if (!ran || s->error) return fail(s->error);
        SkelvRasterizer_Finish(r);
        if (r->error) return fail(r->error);
    } else if (!SkelvScaler_TTRenderGlyph(s, glyphId & 0xFFFF, transform, k, &advanceX, &advanceY)) {
        return fail(s->error);
    }
    SkelvRasterizer_LcdBox(r, s->renderMode, s->renderFlags);
    uint64_t needed = uint64_t(r->right - r->left) * uint64_t(r->bottom - r->top);
    if (bitmap->capacity < needed) {
        void* grown = s->outputOps->Reallocate(s->outputOps, bitmap->pixels, needed);
        if (!grown) return fail(s->cff ? kCffBitmapGrow : kBitmapGrow);
        bitmap->pixels = static_cast<uint8_t*>(grown);
        bitmap->capacity = needed;
    }
    bitmap->width = bitmap->rowBytes = r->right - r->left;
    bitmap->height = r->bottom - r->top;
    bitmap->left = r->left, bitmap->top = r->top;
    SkelvRasterizer_Fill(r, bitmap);
    if (r->error) return fail(r->error);
    if (s->renderMode == 2) {
        if (!(s->renderFlags & 4)) {
            if (s->renderFlags & 8)
                SkelvLcd_Filter3(r, bitmap);
            else
                SkelvLcd_Filter5(r, bitmap);
        }
        bitmap->width /= 3, bitmap->left /= 3;
        advanceX = int32_t((int64_t(advanceX) + 2) / 3);
    }
    bitmap->left += transform->tx >> 16;
    bitmap->top += transform->ty >> 16;
    bitmap->nextX = sat(int64_t(transform->tx) + advanceX);
    bitmap->nextY = sat(int64_t(transform->ty) + advanceY);
    if (s->renderMode == 0)
        SkelvBitmap_ToMono(s->cff ? s->cffSize.monoThreshold : SkelvScaler_TTMonoThreshold(s), bitmap);
}

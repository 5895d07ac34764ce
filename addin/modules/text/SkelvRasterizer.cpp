#include "modules/text/SkelvRasterizer.h"

#include "modules/text/SkelvFixed.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <utility>

namespace {

// clang-format off
constexpr int32_t kLineOverflow = 0x017C2F11, kLineBeyond = 0x01822F11, kQuadraticFailed = 0x02892F0F;
constexpr int32_t kCubicFailed = 0x02952F0F, kBufferSmall = 0x02D22F0F;
// clang-format on

constexpr int32_t kOne = 0x10000;
constexpr int32_t kCoordinateLimit = 32767 * kOne;

struct Line {
    int32_t x0, y0, x1, y1;
};

SkelvRasterizer* self(SkelvPathSink* sink) { return reinterpret_cast<SkelvRasterizer*>(sink); }

int32_t floorPixel(int32_t v) { return v >> 16; }
int32_t ceilPixel(int32_t v) { return int32_t((int64_t(v) + 0xFFFF) >> 16); }

void addBox(SkelvPathSink* s, int32_t x, int32_t y) {
    if (x < s->xMin) s->xMin = x;
    if (x > s->xMax) s->xMax = x;
    if (y < s->yMin) s->yMin = y;
    if (y > s->yMax) s->yMax = y;
}

void addLine(SkelvRasterizer* r, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    auto beyond = [](int32_t v) { return v > kCoordinateLimit || v < -kCoordinateLimit; };
    if (beyond(x0) || beyond(y0) || beyond(x1) || beyond(y1)) {
        SkelvError_Set(&r->error, kLineBeyond);
        return;
    }
    if (int64_t(x1) - x0 != int32_t(x1 - int64_t(x0)) || int64_t(y1) - y0 != int32_t(y1 - int64_t(y0))) {
        SkelvError_Set(&r->error, kLineOverflow);
        return;
    }
    addBox(&r->sink, x1, y1);
    if (y0 == y1) return;  // horizontal lines add no area
    auto* line = static_cast<Line*>(SkelvArray_Append(&r->lines));
    if (line) *line = {x0, y0, x1, y1};
}

void moveTo(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvRasterizer* r = self(s);
    r->curX = r->startX = g->points[0];
    r->curY = r->startY = g->points[1];
    r->drawn = 0;
}

void lineTo(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvRasterizer* r = self(s);
    if (!r->drawn) addBox(s, r->curX, r->curY);
    r->drawn = 1;
    addLine(r, r->curX, r->curY, g->points[0], g->points[1]);
    r->curX = g->points[0], r->curY = g->points[1];
}

// Curves reach the line handler through the flattener, which calls the sink's line handler.
void quadraticTo(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvRasterizer* r = self(s);
    SkelvSegment c = *g;
    c.kind = kSkelvCubic;
    c.x0 = r->curX, c.y0 = r->curY;
    auto third = [](int32_t p, int32_t q) {
        int64_t d = int64_t(q) - p;
        int64_t t = d == int64_t(int32_t(d)) ? SkelvFixed_Div(int32_t(d), 3 * kOne) : d / 3;
        int64_t v = p + t;
        return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
    };
    c.points[0] = third(g->points[0], c.x0), c.points[1] = third(g->points[1], c.y0);
    c.points[2] = third(g->points[0], g->points[2]), c.points[3] = third(g->points[1], g->points[3]);
    c.points[4] = g->points[2], c.points[5] = g->points[3];
    if (!SkelvCurve_Flatten(s, &c, 0)) SkelvError_Set(&r->error, kQuadraticFailed);
}

void cubicTo(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvRasterizer* r = self(s);
    SkelvSegment c = *g;
    c.x0 = r->curX, c.y0 = r->curY;
    if (!SkelvCurve_Flatten(s, &c, 0)) SkelvError_Set(&r->error, kCubicFailed);
}

// An edge of the fill: a line with its top end first, in 16.16 relative to the box's corner;
// dir is +1 for a line going down (y grows), -1 for one going up.
struct Edge {
    int64_t xTop, yTop, xBottom, yBottom;
    int32_t dir;
};

// An active edge's x at a slab's top and bottom.
struct Span {
    int64_t xa, xb;
    int32_t dir;
};

// a + (b - a) (y - ya) / (yb - ya), rounded to the nearest unit; ya != yb.
int64_t interpolate(int64_t a, int64_t b, int64_t ya, int64_t yb, int64_t y) {
    __int128 d = yb - ya, n = __int128(b - a) * (y - ya);
    if (d < 0) d = -d, n = -n;
    return a + int64_t((n + (n >= 0 ? d / 2 : -(d / 2))) / d);
}

int64_t edgeX(const Edge& e, int64_t y) { return interpolate(e.xTop, e.xBottom, e.yTop, e.yBottom, y); }

// The row's coverage gets sign x the area, per column, left of the segment (xa, ya)-(xb, yb)
// clipped to the column: the full height in the columns left of it, the part of the column up
// to the segment in the ones it passes. cover holds the columns' own areas, steps the runs (a
// step at 0 and its end, summed from the left), both in 1/2^32 pixel.
void addLeftArea(int64_t* cover, int64_t* steps, int32_t width, int64_t xa, int64_t ya, int64_t xb, int64_t yb,
                 int64_t sign) {
    auto piece = [&](int64_t column, int64_t height, int64_t fractions) {
        if (height == 0) return;
        const int64_t full = column < 0 ? 0 : column > width ? width : column;
        steps[0] += sign * height * kOne;
        steps[full] -= sign * height * kOne;
        if (column >= 0 && column < width) cover[column] += sign * height * fractions / 2;
    };
    if (xa == xb) {
        const int64_t column = xa >> 16;
        return piece(column, yb - ya, 2 * (xa - column * kOne));
    }
    const int64_t step = xb > xa ? 1 : -1;
    int64_t px = xa, py = ya;
    while (true) {
        const int64_t boundary = step > 0 ? ((px >> 16) + 1) * kOne : ((px - 1) >> 16) * kOne;
        const bool last = step > 0 ? xb <= boundary : xb >= boundary;
        const int64_t qx = last ? xb : boundary;
        int64_t qy = last ? yb : interpolate(ya, yb, xa, xb, qx);
        if (qy < py) qy = py;
        if (qy > yb) qy = yb;
        const int64_t column = (px < qx ? px : qx) >> 16;
        piece(column, qy - py, px + qx - 2 * column * kOne);
        if (last) break;
        px = qx, py = qy;
    }
}

// Rows crossed by more edges than this (no real glyph's) are covered by the clamped sum of the
// winding numbers instead of their exact slabs, whose crossings take quadratic time.
constexpr uint32_t kExactEdgeLimit = 256;

// The slabs of a row (bounded by the active edges' ends and their crossings inside the row, so
// that no two edges cross within a slab), each swept left to right: every stretch where the
// winding number is not zero adds the area between its two edges. False when an array could not
// grow.
bool addExactRow(SkelvRasterizer* r, int64_t rowTop, int32_t width, int64_t* cover, int64_t* steps) {
    const int64_t rowBottom = rowTop + kOne;
    const uint32_t count = r->active.count;
    const auto* edges = reinterpret_cast<const Edge*>(r->edges.data);
    const auto* active = reinterpret_cast<const uint32_t*>(r->active.data);
    const uint64_t most = 2 + 2 * uint64_t(count) + uint64_t(count) * (count - 1) / 2;
    if (!SkelvArray_SetCount(&r->breaks, uint32_t(most))) return false;
    auto* breaks = reinterpret_cast<int64_t*>(r->breaks.data);
    uint32_t n = 0;
    breaks[n++] = rowTop;
    breaks[n++] = rowBottom;
    for (uint32_t i = 0; i < count; ++i) {
        const Edge& e = edges[active[i]];
        if (e.yTop > rowTop && e.yTop < rowBottom) breaks[n++] = e.yTop;
        if (e.yBottom > rowTop && e.yBottom < rowBottom) breaks[n++] = e.yBottom;
        for (uint32_t j = i + 1; j < count; ++j) {
            const Edge& f = edges[active[j]];
            const int64_t lo = std::max({rowTop, e.yTop, f.yTop}), hi = std::min({rowBottom, e.yBottom, f.yBottom});
            if (hi <= lo) continue;
            const int64_t dLo = edgeX(e, lo) - edgeX(f, lo), dHi = edgeX(e, hi) - edgeX(f, hi);
            if ((dLo < 0 && dHi > 0) || (dLo > 0 && dHi < 0)) {
                const int64_t y = lo + int64_t(__int128(hi - lo) * dLo / (dLo - dHi));
                if (y > lo && y < hi) breaks[n++] = y;
            }
        }
    }
    std::sort(breaks, breaks + n);
    n = uint32_t(std::unique(breaks, breaks + n) - breaks);
    auto* spans = reinterpret_cast<Span*>(r->spans.data);
    for (uint32_t b = 0; b + 1 < n; ++b) {
        const int64_t ya = breaks[b], yb = breaks[b + 1];
        uint32_t m = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const Edge& e = edges[active[i]];
            if (e.yTop <= ya && e.yBottom >= yb) spans[m++] = {edgeX(e, ya), edgeX(e, yb), e.dir};
        }
        std::sort(spans, spans + m, [](const Span& p, const Span& q) { return p.xa + p.xb < q.xa + q.xb; });
        int32_t winding = 0;
        for (uint32_t i = 0; i + 1 < m; ++i) {
            const int32_t before = winding;
            winding += spans[i].dir;
            // Where the winding number stays non-zero across an edge, the edge bounds nothing.
            if (winding != 0 && before == 0) addLeftArea(cover, steps, width, spans[i].xa, ya, spans[i].xb, yb, -1);
            if (winding != 0 && winding + spans[i + 1].dir == 0)
                addLeftArea(cover, steps, width, spans[i + 1].xa, ya, spans[i + 1].xb, yb, 1);
        }
    }
    return true;
}

// One pixel row of coverage into out.
void fillRow(SkelvRasterizer* r, int64_t rowTop, int32_t width, uint8_t* out) {
    auto* cover = reinterpret_cast<int64_t*>(r->cells.data);
    int64_t* steps = cover + width + 1;
    std::memset(cover, 0, (2 * uint64_t(width) + 2) * sizeof(int64_t));
    const bool exact = r->active.count <= kExactEdgeLimit;
    if (exact) {
        if (!addExactRow(r, rowTop, width, cover, steps)) return std::memset(out, 0, size_t(width)), void();
    } else {
        // Each edge's part in the row, weighted by its direction: the winding number's area.
        const auto* edges = reinterpret_cast<const Edge*>(r->edges.data);
        const auto* active = reinterpret_cast<const uint32_t*>(r->active.data);
        for (uint32_t i = 0; i < r->active.count; ++i) {
            const Edge& e = edges[active[i]];
            const int64_t ya = std::max(rowTop, e.yTop), yb = std::min(rowTop + kOne, e.yBottom);
            addLeftArea(cover, steps, width, edgeX(e, ya), ya, edgeX(e, yb), yb, -e.dir);
        }
    }
    int64_t run = 0;
    for (int32_t x = 0; x < width; ++x) {
        run += steps[x];
        int64_t c = (run + cover[x]) >> 16;  // 1/65536 of a pixel
        if (!exact && c < 0) c = -c;
        if (c < 0) c = 0;
        if (c > kOne) c = kOne;
        out[x] = uint8_t((c - (c >> 8) + 128) >> 8);
    }
}
}  // namespace

void SkelvRasterizer_Init(SkelvRasterizer* r, SkelvHostOps* ops) {
    std::memset(r, 0, sizeof(*r));
    r->sink.handlers[0] = moveTo;
    r->sink.handlers[1] = lineTo;
    r->sink.handlers[2] = quadraticTo;
    r->sink.handlers[3] = cubicTo;
    r->sink.error = &r->error;
    SkelvArray_Init(&r->lines, ops, &r->error, sizeof(Line));
    SkelvArray_Init(&r->cells, ops, &r->error, sizeof(int64_t));
    SkelvArray_Init(&r->edges, ops, &r->error, sizeof(Edge));
    SkelvArray_Init(&r->active, ops, &r->error, sizeof(uint32_t));
    SkelvArray_Init(&r->breaks, ops, &r->error, sizeof(int64_t));
    SkelvArray_Init(&r->spans, ops, &r->error, sizeof(Span));
    SkelvRasterizer_Reset(r);
}

void SkelvRasterizer_Free(SkelvRasterizer* r) {
    SkelvArray_Free(&r->lines);
    SkelvArray_Free(&r->cells);
    SkelvArray_Free(&r->edges);
    SkelvArray_Free(&r->active);
    SkelvArray_Free(&r->breaks);
    SkelvArray_Free(&r->spans);
}

void SkelvRasterizer_Reset(SkelvRasterizer* r) {
    SkelvArray_Clear(&r->lines);
    r->sink.xMin = r->sink.yMin = INT32_MAX;
    r->sink.xMax = r->sink.yMax = INT32_MIN;
    r->sink.area = 0;
    r->curX = r->curY = r->startX = r->startY = 0;
    r->drawn = 0;
    r->left = r->top = r->right = r->bottom = 0;
    r->error = 0;
}

void SkelvRasterizer_Finish(SkelvRasterizer* r) {
    const SkelvPathSink& s = r->sink;
    if (s.xMin > s.xMax || s.yMin > s.yMax) {
        r->left = r->top = r->right = r->bottom = 0;
        return;
    }
    r->left = floorPixel(s.xMin), r->top = floorPixel(s.yMin);
    r->right = ceilPixel(s.xMax), r->bottom = ceilPixel(s.yMax);
    if (int64_t(r->right) - r->left > 0x7FFF || int64_t(r->bottom) - r->top > 0x7FFF) {
        SkelvError_Set(&r->error, kLineOverflow);
        r->left = r->top = r->right = r->bottom = 0;
    }
}

uint64_t SkelvRasterizer_NeededBytes(const SkelvRasterizer* r) {
    if (r->error) return 0;
    return uint64_t(r->right - r->left) * uint64_t(r->bottom - r->top);
}

void SkelvRasterizer_LcdBox(SkelvRasterizer* r, int32_t renderMode, int32_t flags) {
    if (renderMode != 2 || r->right <= r->left || r->bottom <= r->top) return;
    int32_t widen = (flags & 8) ? 1 : 2;
    int32_t left = r->left - widen, right = r->right + widen;
    auto floorDiv3 = [](int32_t v) { return v >= 0 ? v / 3 : -((-v + 2) / 3); };
    r->left = floorDiv3(left) * 3;
    r->right = -floorDiv3(-right) * 3;
}

void SkelvRasterizer_Fill(SkelvRasterizer* r, SkelvGlyphBitmap* bitmap) {
    int32_t width = r->right - r->left, height = r->bottom - r->top;
    if (bitmap->capacity < uint64_t(width) * uint64_t(height)) {
        SkelvError_Set(&r->error, kBufferSmall);
        return;
    }
    if (width <= 0 || height <= 0) return;
    const uint32_t lines = r->lines.count;
    if (!SkelvArray_SetCount(&r->cells, uint32_t(2 * uint64_t(width) + 2)) || !SkelvArray_SetCount(&r->edges, lines) ||
        !SkelvArray_SetCount(&r->active, lines) || !SkelvArray_SetCount(&r->spans, lines))
        return;
    auto* edges = reinterpret_cast<Edge*>(r->edges.data);
    const int64_t left = int64_t(r->left) * kOne, top = int64_t(r->top) * kOne;
    for (uint32_t i = 0; i < lines; ++i) {
        const Line& l = *static_cast<const Line*>(SkelvArray_At(&r->lines, i));
        const bool down = l.y1 > l.y0;
        edges[i] = down ? Edge{l.x0 - left, l.y0 - top, l.x1 - left, l.y1 - top, 1}
                        : Edge{l.x1 - left, l.y1 - top, l.x0 - left, l.y0 - top, -1};
    }
    std::sort(edges, edges + lines, [](const Edge& a, const Edge& b) { return a.yTop < b.yTop; });
    auto* active = reinterpret_cast<uint32_t*>(r->active.data);
    uint32_t next = 0, count = 0;
    for (int32_t y = 0; y < height && !r->error; ++y) {
        const int64_t rowTop = int64_t(y) * kOne;
        uint32_t kept = 0;
        for (uint32_t i = 0; i < count; ++i)
            if (edges[active[i]].yBottom > rowTop) active[kept++] = active[i];
        count = kept;
        while (next < lines && edges[next].yTop < rowTop + kOne) {
            if (edges[next].yBottom > rowTop) active[count++] = next;
            ++next;
        }
        uint8_t* out = bitmap->pixels + uint64_t(y) * uint64_t(width);
        if (count == 0) {
            std::memset(out, 0, size_t(width));
            continue;
        }
        r->active.count = count;
        fillRow(r, rowTop, width, out);
        r->active.count = lines;
    }
}

void SkelvLcd_Filter5(SkelvRasterizer*, SkelvGlyphBitmap* bitmap) {
    int32_t width = bitmap->width;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = bitmap->pixels + uint64_t(y) * uint64_t(bitmap->rowBytes);
        int32_t vm2 = 0, vm1 = 0, v0 = width > 0 ? row[0] : 0, vp1 = width > 1 ? row[1] : 0;
        for (int32_t j = 0; j < width; ++j) {
            int32_t vp2 = j + 2 < width ? row[j + 2] : 0;
            row[j] = uint8_t((vm2 + 11 * vm1 + 12 * v0 + 11 * vp1 + vp2 + 18) / 36);
            vm2 = vm1, vm1 = v0, v0 = vp1, vp1 = vp2;
        }
    }
}

void SkelvLcd_Filter3(SkelvRasterizer*, SkelvGlyphBitmap* bitmap) {
    int32_t width = bitmap->width;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        uint8_t* row = bitmap->pixels + uint64_t(y) * uint64_t(bitmap->rowBytes);
        int32_t vm1 = 0, v0 = width > 0 ? row[0] : 0;
        for (int32_t j = 0; j < width; ++j) {
            int32_t vp1 = j + 1 < width ? row[j + 1] : 0;
            row[j] = uint8_t((2 * (vm1 + v0 + vp1) + 3) / 6);
            vm1 = v0, v0 = vp1;
        }
    }
}

void SkelvBitmap_ToMono(int32_t threshold, SkelvGlyphBitmap* bitmap) {
    int32_t width = bitmap->width, rowBytes = (width + 7) / 8;
    for (int32_t y = 0; y < bitmap->height; ++y) {
        const uint8_t* in = bitmap->pixels + uint64_t(y) * uint64_t(bitmap->rowBytes);
        uint8_t* out = bitmap->pixels + uint64_t(y) * uint64_t(rowBytes);
        for (int32_t b = 0; b < rowBytes; ++b) {
            uint8_t bits = 0;
            for (int32_t k = 0; k < 8; ++k) {
                int32_t x = b * 8 + k;
                if (x < width && in[x] >= threshold) bits |= uint8_t(0x80 >> k);
            }
            out[b] = bits;  // out never passes in: out is at most in's position
        }
    }
    bitmap->rowBytes = rowBytes;
}

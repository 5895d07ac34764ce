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
    if (!SkelvCurve_Flatten(s, &c, 0, kSkelvQuadraticCoverage)) SkelvError_Set(&r->error, kQuadraticFailed);
}

void cubicTo(SkelvPathSink* s, const SkelvSegment* g) {
    SkelvRasterizer* r = self(s);
    SkelvSegment c = *g;
    c.x0 = r->curX, c.y0 = r->curY;
    if (!SkelvCurve_Flatten(s, &c, 0, kSkelvCubicCoverage)) SkelvError_Set(&r->error, kCubicFailed);
}

// (2 a b + r) / (2 d), truncated, where r is d or -d: in 64 bits when a, b and r are below 2^31
// (the sum then stays below 2^63), else in 128.
int64_t scaledQuotient(int64_t a, int64_t b, int64_t r, int64_t d) {
    auto small = [](int64_t v) { return v > -(int64_t(1) << 31) && v < (int64_t(1) << 31); };
    if (small(a) && small(b) && small(r)) return (a * b * 2 + r) / (2 * d);
    return int64_t((__int128(a) * b * 2 + r) / (2 * __int128(d)));
}

// Adds a line's share to the accumulation: for every pixel row it crosses, the part inside each
// pixel column (area right of the edge within the cell) and the full height for the cells right
// of it. Values are in 1/2^32 pixel (1/65536 pixel x 1/65536 pixel).
void accumulate(SkelvRasterizer* r, const Line& l, int64_t* cells, int32_t width) {
    int64_t x0 = int64_t(l.x0) - int64_t(r->left) * kOne, y0 = int64_t(l.y0) - int64_t(r->top) * kOne;
    int64_t x1 = int64_t(l.x1) - int64_t(r->left) * kOne, y1 = int64_t(l.y1) - int64_t(r->top) * kOne;
    int64_t dir = 1;
    if (y0 > y1) std::swap(x0, x1), std::swap(y0, y1), dir = -1;
    int64_t dy = y1 - y0, dx = x1 - x0;
    int64_t stride = int64_t(width) + 2;
    int64_t rows = r->bottom - r->top;
    for (int64_t row = std::max<int64_t>(y0 >> 16, 0); row * kOne < y1 && row < rows; ++row) {
        int64_t ya = std::max(y0, row * kOne), yb = std::min(y1, (row + 1) * kOne);
        if (yb <= ya) continue;
        // x at ya and yb, rounded to the nearest 1/65536.
        auto xAt = [&](int64_t y) { return x0 + scaledQuotient(dx, y - y0, dx >= 0 ? dy : -dy, dy); };
        int64_t xa = xAt(ya), xb = xAt(yb);
        int64_t* rowCells = cells + row * stride;
        // Walk the columns between xa and xb, cutting the piece at each integer x.
        int64_t px = xa, py = ya;
        int64_t step = xb > xa ? 1 : -1;
        while (true) {
            int64_t column = step > 0 ? (px >> 16) : ((px - 1) >> 16);
            if (xa == xb) column = px >> 16;
            int64_t boundary = step > 0 ? (column + 1) * kOne : column * kOne;
            int64_t qx, qy;
            bool last = xa == xb || (step > 0 ? xb <= boundary : xb >= boundary);
            if (last)
                qx = xb, qy = yb;
            else
                qx = boundary, qy = ya + scaledQuotient(boundary - xa, yb - ya, xb - xa, xb - xa);
            if (qy < py) qy = py;
            if (qy > yb) qy = yb;
            int64_t h = (qy - py) * dir;
            int64_t c = column < 0 ? -1 : column;
            if (c >= width) c = width;
            // The area right of the edge inside the cell: h x (1 - mean fraction).
            int64_t fa = px - (c < 0 ? -kOne : c * kOne), fb = qx - (c < 0 ? -kOne : c * kOne);
            if (c < 0) fa = fb = kOne;  // left of the box: the whole cell is right of the edge
            if (c >= width) fa = fb = 0;
            int64_t inside = h * (2 * kOne - fa - fb) / 2;
            rowCells[c + 1] += inside;
            if (c < width) rowCells[c + 2] += h * kOne - inside;
            if (last) break;
            px = qx, py = qy;
        }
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
    SkelvRasterizer_Reset(r);
}

void SkelvRasterizer_Free(SkelvRasterizer* r) {
    SkelvArray_Free(&r->lines);
    SkelvArray_Free(&r->cells);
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
    if (s.xMin > s.xMax || s.yMin > s.yMax || r->lines.count == 0) {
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
    uint64_t stride = uint64_t(width) + 2;
    if (!SkelvArray_SetCount(&r->cells, uint32_t(stride * uint64_t(height)))) return;
    auto* cells = reinterpret_cast<int64_t*>(r->cells.data);
    std::memset(cells, 0, stride * uint64_t(height) * sizeof(int64_t));
    for (uint32_t i = 0; i < r->lines.count; ++i)
        accumulate(r, *static_cast<Line*>(SkelvArray_At(&r->lines, i)), cells, width);
    for (int32_t y = 0; y < height; ++y) {
        int64_t winding = cells[uint64_t(y) * stride];  // left of the box
        uint8_t* out = bitmap->pixels + uint64_t(y) * uint64_t(width);
        for (int32_t x = 0; x < width; ++x) {
            winding += cells[uint64_t(y) * stride + uint64_t(x) + 1];
            int64_t c = (winding < 0 ? -winding : winding) >> 16;  // 1/65536 of a pixel
            if (c > kOne) c = kOne;
            out[x] = uint8_t((c - (c >> 8) + 128) >> 8);
        }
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

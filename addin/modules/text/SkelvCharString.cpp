#include "modules/text/SkelvCharString.h"

#include "modules/text/SkelvFixed.h"

#include <climits>
#include <cstdlib>
#include <initializer_list>

namespace {

// clang-format off
constexpr int32_t kTooManyStems = 0x00742C0F, kTokenBudget = 0x026A2C0F, kTooDeep = 0x031F2C0F;
constexpr int32_t kGlobalMap = 0x03322C0F, kLocalMap = 0x03382C0F, kReturnAtTop = 0x03412C0F;
constexpr int32_t kAccented = 0x054B2C0F;
// clang-format on

constexpr int32_t kMaxDepth = 10;
constexpr int64_t kBudget = 20000000;
constexpr int32_t kMaxStems = 96;

// Character-space sums saturate: a hostile charstring moves far away, never overflows.
int32_t add(int64_t a, int64_t b) {
    int64_t v = a + b;
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

struct Builder {
    const SkelvCffPen* pen;
    int32_t x = 0, y = 0;            // character space, 16.16
    int32_t devX = 0, devY = 0;      // the sink's current point
    int32_t startX = 0, startY = 0;  // the contour's start, device
    bool open = false, pendingMove = false;

    void device(int32_t px, int32_t py, int32_t* ox, int32_t* oy) const {
        // Em units kept in 2.30 between the font matrix and the transform, so that a matrix of
        // 0.001 loses nothing at large sizes.
        const int32_t* m = pen->fontMatrix;
        __int128 ex = ((__int128(m[0]) * px + __int128(m[2]) * py) >> 16) + m[4];
        __int128 ey = ((__int128(m[1]) * px + __int128(m[3]) * py) >> 16) + m[5];
        __int128 half = __int128(1) << 29;
        *ox = int32_t(((pen->a * ex + pen->c * ey + half) >> 30) + pen->tx);
        *oy = int32_t(((pen->b * ex + pen->d * ey + half) >> 30) + pen->ty);
    }
    void emit(int32_t kind, std::initializer_list<int32_t> pts) {
        SkelvSegment s{};
        s.kind = kind;
        s.x0 = devX, s.y0 = devY;
        int i = 0;
        for (int32_t v : pts) s.points[i++] = v;
        pen->sink->handlers[kind - 1](pen->sink, &s);
        devX = s.points[i - 2], devY = s.points[i - 1];
    }
    void begin() {
        if (pen->hinted || !pendingMove) return;
        pendingMove = false;
        device(x, y, &startX, &startY);
        emit(kSkelvMove, {startX, startY});
        open = true;
    }
    void close() {
        if (pen->hinted) return SkelvContourBuilder_Close(pen->hinted);
        if (open && (devX != startX || devY != startY)) emit(kSkelvLine, {startX, startY});
        open = false;
    }
    void moveTo() {
        close();
        pendingMove = true;
    }
    // After a move has set the new point.
    void moved() {
        if (pen->hinted) SkelvContourBuilder_MoveTo(pen->hinted, x, y);
    }
    void lineTo(int32_t dx, int32_t dy) {
        begin();
        x = add(x, dx), y = add(y, dy);
        if (pen->hinted) return SkelvContourBuilder_LineTo(pen->hinted, x, y);
        int32_t px, py;
        device(x, y, &px, &py);
        emit(kSkelvLine, {px, py});
    }
    void curveTo(int32_t dx1, int32_t dy1, int32_t dx2, int32_t dy2, int32_t dx3, int32_t dy3) {
        begin();
        int32_t x1 = add(x, dx1), y1 = add(y, dy1), x2 = add(x1, dx2), y2 = add(y1, dy2);
        x = add(x2, dx3), y = add(y2, dy3);
        if (pen->hinted) return SkelvContourBuilder_CurveTo(pen->hinted, x1, y1, x2, y2, x, y);
        int32_t p[6];
        device(x1, y1, &p[0], &p[1]);
        device(x2, y2, &p[2], &p[3]);
        device(x, y, &p[4], &p[5]);
        emit(kSkelvCubic, {p[0], p[1], p[2], p[3], p[4], p[5]});
    }
};

}  // namespace

void SkelvCharString_Run(SkelvCffFont* font, SkelvByteCursor* charString, const SkelvCffPen* pen, int32_t* advance) {
    SkelvError* error = font->error;
    SkelvCffStack s{};
    s.error = error;
    SkelvByteCursor cursors[kMaxDepth + 1];
    cursors[0] = *charString;
    int32_t depth = 0;
    Builder b{pen};
    int32_t width = font->defaultWidthX;
    bool widthSeen = false, maskValid = false;
    int32_t hStems = 0, vStems = 0;
    auto arg = [&](int32_t i) { return SkelvCffStack_Fixed(&s, i); };
    auto takeWidth = [&](bool extra) {
        if (extra && !widthSeen) width = add(arg(0), font->nominalWidthX);
        widthSeen = true;
    };
    SkelvContourBuilder* hinted = pen->hinted;
    // Stems are kept only when hinting; more than the masks can name are counted, not kept.
    auto stems = [&](int32_t* count, bool horizontal) {
        bool odd = s.depth & 1;
        takeWidth(odd);
        *count += s.depth / 2;
        if (!hinted) return;
        SkelvCffStems* list = horizontal ? hinted->hStems : hinted->vStems;
        int32_t position = 0;
        for (int32_t i = odd ? 1 : 0; i + 1 < s.depth; i += 2) {
            int32_t low = add(position, arg(i)), high = add(low, arg(i + 1));
            position = high;
            if (list->count < kSkelvMaxStems) list->items[list->count] = {0, low, high, 0, 0};
            if (list->count < INT32_MAX) ++list->count;
        }
    };
    for (int64_t tokens = 0; !SkelvError_IsSet(error); ++tokens) {
        if (tokens >= kBudget) {
            SkelvError_Set(error, kTokenBudget);
            break;
        }
        SkelvByteCursor* cur = &cursors[depth];
        uint32_t op;
        if (SkelvByteCursor_AtEnd(cur))
            op = depth > 0 ? 11 : 14;
        else
            op = SkelvByteCursor_Next(cur, error);
        if (SkelvError_IsSet(error)) break;
        if (op >= 32 || op == 28) {
            if (op == 28) {
                uint32_t hi = SkelvByteCursor_Next(cur, error);
                SkelvCffStack_Push(&s, int16_t((hi << 8) | SkelvByteCursor_Next(cur, error)), kSkelvCffInteger);
            } else if (op <= 246) {
                SkelvCffStack_Push(&s, int32_t(op) - 139, kSkelvCffInteger);
            } else if (op <= 250) {
                SkelvCffStack_Push(&s, (int32_t(op) - 247) * 256 + int32_t(SkelvByteCursor_Next(cur, error)) + 108,
                                   kSkelvCffInteger);
            } else if (op <= 254) {
                SkelvCffStack_Push(&s, -(int32_t(op) - 251) * 256 - int32_t(SkelvByteCursor_Next(cur, error)) - 108,
                                   kSkelvCffInteger);
            } else {
                uint32_t v = 0;
                for (int i = 0; i < 4; ++i) v = (v << 8) | SkelvByteCursor_Next(cur, error);
                SkelvCffStack_Push(&s, int32_t(v), kSkelvCffFixed);
            }
            continue;
        }
        bool clear = true;
        int32_t n = s.depth;
        switch (op) {
        case 1:
        case 18:
            if (!maskValid)
                stems(&hStems, true);
            else
                takeWidth(false);
            break;
        case 3:
        case 23:
            if (!maskValid)
                stems(&vStems, false);
            else
                takeWidth(false);
            break;
        case 19:
        case 20: {
            if (n >= 2 && maskValid) break;
            stems(&vStems, false);
            int32_t total = hStems + vStems;
            if (total > kMaxStems) {
                SkelvError_Set(error, kTooManyStems);
                break;
            }
            SkelvHintMask read{};
            read.valid = read.isNew = 1;
            read.bitCount = total, read.byteCount = (total + 7) / 8;
            for (int32_t i = 0; i < read.byteCount; ++i) read.bytes[i] = uint8_t(SkelvByteCursor_Next(cur, error));
            if (op == 19) maskValid = true;
            if (!hinted || SkelvError_IsSet(error)) break;
            if (op == 19) {
                *hinted->mask = read;
            } else {
                // Counter hints change nothing of the outline, but their map is built as any other
                // (it builds the initial map when that is not built yet).
                SkelvEdgeMap counter;
                SkelvEdgeMap_Init(&counter, &hinted->initial, hinted->current.blues, hinted->current.outsetY,
                                  hinted->current.gridFit, hinted->current.scale);
                SkelvEdgeMap_Build(&counter, hinted->hStems, hinted->vStems, &read, 0, 0, error);
            }
            break;
        }
        case 21:
            takeWidth(n > 2);
            b.moveTo();
            b.x = add(b.x, arg(n - 2)), b.y = add(b.y, arg(n - 1));
            b.moved();
            break;
        case 22:
        case 4:
            takeWidth(n > 1);
            b.moveTo();
            if (op == 22)
                b.x = add(b.x, arg(n - 1));
            else
                b.y = add(b.y, arg(n - 1));
            b.moved();
            break;
        case 5:
            for (int32_t i = 0; i + 1 < n; i += 2) b.lineTo(arg(i), arg(i + 1));
            break;
        case 6:
        case 7: {
            bool horizontal = op == 6;
            for (int32_t i = 0; i < n; ++i, horizontal = !horizontal)
                horizontal ? b.lineTo(arg(i), 0) : b.lineTo(0, arg(i));
            break;
        }
        case 8:
            for (int32_t i = 0; i + 5 < n; i += 6)
                b.curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        case 24: {
            int32_t i = 0;
            for (; i + 5 < n - 2; i += 6) b.curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            if (i + 1 < n) b.lineTo(arg(i), arg(i + 1));
            break;
        }
        case 25: {
            int32_t i = 0;
            for (; n - i > 6; i += 2) b.lineTo(arg(i), arg(i + 1));
            for (; i + 5 < n; i += 6) b.curveTo(arg(i), arg(i + 1), arg(i + 2), arg(i + 3), arg(i + 4), arg(i + 5));
            break;
        }
        case 26:
        case 27: {
            int32_t i = 0, first = 0;
            if (n & 1) first = arg(0), i = 1;
            for (; i + 3 < n; i += 4, first = 0) {
                if (op == 26)
                    b.curveTo(first, arg(i), arg(i + 1), arg(i + 2), 0, arg(i + 3));
                else
                    b.curveTo(arg(i), first, arg(i + 1), arg(i + 2), arg(i + 3), 0);
            }
            break;
        }
        case 30:
        case 31: {
            bool vertical = op == 30;
            for (int32_t i = 0; i + 3 < n; i += 4, vertical = !vertical) {
                int32_t last = (n - i == 5) ? arg(i + 4) : 0;
                if (vertical)
                    b.curveTo(0, arg(i), arg(i + 1), arg(i + 2), arg(i + 3), last);
                else
                    b.curveTo(arg(i), 0, arg(i + 1), arg(i + 2), last, arg(i + 3));
            }
            break;
        }
        case 10:
        case 29: {
            clear = false;
            int32_t number = SkelvCffStack_PopInteger(&s);
            if (SkelvError_IsSet(error)) break;
            if (depth >= kMaxDepth) {
                SkelvError_Set(error, kTooDeep);
                break;
            }
            int32_t failed = op == 10 ? SkelvCffFont_GetLocalSubr(font, number, &cursors[depth + 1])
                                      : SkelvCffFont_GetGlobalSubr(font, number, &cursors[depth + 1]);
            if (failed) {
                SkelvError_Set(error, op == 10 ? kLocalMap : kGlobalMap);
                break;
            }
            ++depth;
            break;
        }
        case 11:
            clear = false;
            if (depth == 0) {
                SkelvError_Set(error, kReturnAtTop);
                break;
            }
            SkelvByteCursor_Close(&cursors[depth--]);
            break;
        case 14:
            if ((n == 1 || n == 5) && !widthSeen) width = add(arg(0), font->nominalWidthX);
            b.close();
            if (n >= 2) SkelvError_Set(error, kAccented);
            for (; depth > 0; --depth) SkelvByteCursor_Close(&cursors[depth]);
            *advance = width;
            return;
        case 12: {
            uint32_t escape = SkelvByteCursor_Next(cur, error);
            int32_t x0 = b.x, y0 = b.y;
            int32_t d[12] = {};
            if (escape == 34 && n >= 7) {  // hflex
                const int32_t v[12] = {
                    arg(0), 0, arg(1), arg(2), arg(3), 0, arg(4), 0, arg(5), add(0, -int64_t(arg(2))), arg(6), 0};
                for (int i = 0; i < 12; ++i) d[i] = v[i];
            } else if (escape == 35 && n >= 12) {  // flex
                for (int i = 0; i < 12; ++i) d[i] = arg(i);
            } else if (escape == 36 && n >= 9) {  // hflex1
                const int32_t v[12] = {arg(0), arg(1), arg(2), arg(3), arg(4), 0, arg(5), 0, arg(6), arg(7), arg(8), 0};
                for (int i = 0; i < 12; ++i) d[i] = v[i];
                d[11] = add(0, -(int64_t(d[1]) + d[3] + d[9]));
            } else if (escape == 37 && n >= 11) {  // flex1
                for (int i = 0; i < 10; ++i) d[i] = arg(i);
                int32_t sx = d[0] + d[2] + d[4] + d[6] + d[8], sy = d[1] + d[3] + d[5] + d[7] + d[9];
                if (std::abs(sy) < std::abs(sx))
                    d[10] = arg(10), d[11] = -sy;
                else
                    d[10] = -sx, d[11] = arg(10);
            } else {
                break;  // the arithmetic, storage and conditional operators are ignored
            }
            b.curveTo(d[0], d[1], d[2], d[3], d[4], d[5]);
            b.curveTo(d[6], d[7], d[8], d[9], d[10], d[11]);
            (void)x0, (void)y0;
            break;
        }
        default: break;  // 0, 2, 9, 13, 15, 16, 17 and the reserved operators
        }
        if (clear) s.depth = 0;
    }
    for (; depth > 0; --depth) SkelvByteCursor_Close(&cursors[depth]);
    b.close();
    *advance = width;
}

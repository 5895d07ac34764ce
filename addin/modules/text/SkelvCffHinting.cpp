#include "modules/text/SkelvCffHinting.h"

#include "modules/text/SkelvCffFont.h"
#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvScaler.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int32_t kTooManyStems = 0x00742C0F;
constexpr int32_t kOne = 0x10000;
constexpr int32_t kHalf = 0x8000;
constexpr int32_t kMinEmRatio = 655;  // 0.01
constexpr int32_t kPoint7 = 45875, kPoint3 = 19661, kOnePoint7 = 111411;
constexpr int32_t kPoint6 = 39322;
constexpr int32_t kBottomGhostWidth = -21 * kOne, kTopGhostWidth = -20 * kOne;

int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
int32_t add(int64_t a, int64_t b) { return sat(a + b); }
int32_t roundPixel(int32_t v) { return sat((int64_t(v) + kHalf) & ~int64_t(0xFFFF)); }
int32_t floorPixel(int32_t v) { return int32_t(int64_t(v) & ~int64_t(0xFFFF)); }
int32_t ceilPixel(int32_t v) { return sat((int64_t(v) + 0xFFFF) & ~int64_t(0xFFFF)); }
int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

bool isBottom(const SkelvStemEdge& e) { return e.flags & (kSkelvEdgeGhostBottom | kSkelvEdgePairBottom); }
bool isTop(const SkelvStemEdge& e) { return e.flags & (kSkelvEdgeGhostTop | kSkelvEdgePairTop); }
bool isLocked(const SkelvStemEdge& e) { return e.flags & kSkelvEdgeLocked; }

}  // namespace

int32_t SkelvCff_DarkeningAmount(int32_t w, int32_t emRatio, int32_t ppem, int32_t bolden, int32_t darken) {
    if (emRatio < kMinEmRatio || (bolden == 0 && !darken)) return 0;
    if (!darken) return bolden / 2;
    int32_t w1000 = SkelvFixed_Mul(add(w, bolden), emRatio);
    int32_t s = SkelvFixed_Mul(w1000, ppem);
    int32_t amount;
    if (s < 500 * kOne)
        amount = SkelvFixed_Div(400 * kOne, ppem);
    else if (s < 1000 * kOne)
        amount = SkelvFixed_Div(525 * kOne, ppem) - SkelvFixed_Mul(w1000, kOne / 4);
    else if (s < 1667 * kOne)
        amount = SkelvFixed_Div(275 * kOne, ppem);
    else if (s >= 2333 * kOne)
        amount = 0;
    else
        amount = SkelvFixed_Div(963 * kOne, ppem) - SkelvFixed_Mul(w1000, 27066);
    return add(SkelvFixed_Div(amount, sat(2 * int64_t(emRatio))), bolden / 2);
}

void SkelvScaler_CffSizeSetup(SkelvScaler* s, uint32_t glyphId, const SkelvTransform* t, int32_t oversampling) {
    SkelvCffFont* cff = s->cff;
    SkelvCffSizeState* z = &s->cffSize;
    SkelvCffFont_SelectFontDict(cff, glyphId);
    bool stale = !z->cached || z->lastFontDict != cff->currentFontDict;
    z->lastFontDict = cff->currentFontDict;
    z->hinting = s->renderFlags & 1;
    const int32_t* fm = cff->fontMatrix;
    const int32_t linear[4] = {t->a, t->b, t->c, t->d};
    if (!z->cached || std::memcmp(linear, z->lastLinear, sizeof linear) != 0 ||
        std::memcmp(fm, z->lastMatrix, sizeof z->lastMatrix) != 0 || z->lastOversampling != oversampling) {
        std::memcpy(z->lastLinear, linear, sizeof linear);
        std::memcpy(z->lastMatrix, fm, sizeof z->lastMatrix);
        z->lastOversampling = oversampling;
        SkelvScaler_DecomposeTransform(s, t, oversampling);
        // The term that would make device y depend on x (fm.b x sy) and the matrix's translation
        // are dropped: hinting needs y to depend on y alone.
        z->unitScaleX = add(SkelvFixed_Mul30(s->sx, fm[0]), SkelvFixed_Mul30(s->sh, fm[1]));
        z->unitShear = add(SkelvFixed_Mul30(s->sx, fm[2]), SkelvFixed_Mul30(s->sh, fm[3]));
        z->unitScaleY = SkelvFixed_Mul30(s->sy, fm[3]);
        z->sy = s->sy;
        stale = true;
    }
    int32_t darken = (s->renderFlags >> 1) & 1;
    if (!z->cached || darken != z->lastDarken) stale = true;
    z->lastDarken = darken;
    z->cached = 1;
    if (stale) {
        int32_t ppem = z->sy > 4 * kOne ? z->sy : 4 * kOne;
        int32_t emRatio = SkelvFixed_Mul30(1000 * kOne, fm[0]), emRatioY = SkelvFixed_Mul30(1000 * kOne, fm[3]);
        z->vStemWidth = cff->stdVW > 0 ? cff->stdVW : SkelvFixed_Div(75 * kOne, emRatio);
        int32_t embX = s->boldX * kOne;
        if (embX > 0) {
            int32_t upem = SkelvFont::GetUnitsPerEm(s->font);
            int32_t least = SkelvFixed_Div((upem ? upem : 1000) * kOne, ppem);
            if (embX < least) embX = least;
            z->outsetX = emRatio >= kMinEmRatio ? embX / 2 : 0;
        } else {
            z->outsetX = SkelvCff_DarkeningAmount(z->vStemWidth, emRatio, ppem, 0, darken);
        }
        bool thin = cff->stdHW > 0 && cff->stdHW < cff->stdVW / 2;
        z->hStemWidth = SkelvFixed_Div((thin ? 75 : 110) * kOne, emRatioY);
        z->outsetY = SkelvCff_DarkeningAmount(z->hStemWidth, emRatioY, ppem, s->boldY * kOne, darken);
        z->outsetActive = z->outsetX != 0 || z->outsetY != 0;
        z->reversedContours = 0;
        SkelvBlueZones_Init(&z->blues, cff, s->font, z->unitScaleY, z->outsetY, darken);
    }
    int32_t hx = SkelvFixed_Mul30(s->sy, fm[0]), hy = SkelvFixed_Mul30(s->sy, fm[3]);
    int32_t vertical = SkelvFixed_Mul(add(z->outsetX, z->vStemWidth), hx) / 2;
    int32_t horizontal = SkelvFixed_Mul(add(z->outsetY, z->hStemWidth), hy);
    int32_t least = vertical < horizontal ? vertical : horizontal;
    int32_t threshold = (int64_t(SkelvFixed_Mul(255 * kOne, least)) + kHalf) >> 16;
    // A threshold of 0 would ink every pixel of the box, covered or not.
    z->monoThreshold = threshold > 128 ? 128 : threshold < 1 ? 1 : threshold;
}

// ---- blue zones ----

void SkelvBlueZones_Init(SkelvBlueZones* b, const SkelvCffFont* cff, const SkelvFont* font, int32_t scale,
                         int32_t outsetY, int32_t darken) {
    std::memset(b, 0, sizeof(*b));
    b->blueScale = cff->blueScale, b->blueShift = cff->blueShift, b->blueFuzz = cff->blueFuzz;
    b->scale = scale;
    int32_t raise = sat(2 * int64_t(outsetY));
    const int32_t* blues = cff->blueValues;
    int32_t blueCount = cff->blueCount > 14 ? 14 : cff->blueCount;
    if (cff->languageGroup == 1) {
        int32_t ascent = 0, descent = 0, gap = 0;
        SkelvFont_GetLineMetrics(font, &ascent, &descent, &gap);
        int32_t upem = SkelvFont::GetUnitsPerEm(font);
        if (int64_t(ascent) - descent != (upem ? upem : 1000)) ascent = 880, descent = -120;
        int32_t a = sat(int64_t(ascent) * kOne), d = sat(int64_t(descent) * kOne);
        bool outside = blueCount == 4 && blues[0] < d && blues[1] < d && blues[2] > a && blues[3] > a;
        if (blueCount == 0 || outside) {
            // Em-box hints: the bottom half a pixel below a pixel boundary, the top half above.
            b->emBottom = {kSkelvEdgeGhostBottom | kSkelvEdgeLocked | kSkelvEdgeSynthetic, -1, add(d, -1), 0, scale};
            b->emBottom.devicePos = add(roundPixel(SkelvFixed_Mul(scale, b->emBottom.charPos)), -kHalf);
            b->emTop = {kSkelvEdgeGhostTop | kSkelvEdgeLocked | kSkelvEdgeSynthetic, -1, add(a | 1, raise), 0, scale};
            b->emTop.devicePos = add(roundPixel(SkelvFixed_Mul(scale, b->emTop.charPos)), kHalf);
            b->useEmBoxEdges = 1;
            return;
        }
    }
    int64_t maxHeight = 0;
    auto addZone = [&](int32_t bottom, int32_t top, bool bottomZone) {
        if (top < bottom || b->count >= 12) return;
        SkelvBlueZone& z = b->zones[b->count++];
        z.isBottom = bottomZone;
        if (bottomZone) {
            z.bottom = bottom, z.top = top, z.flatChar = top;
        } else {
            z.bottom = add(bottom, raise), z.top = add(top, raise), z.flatChar = z.bottom;
        }
        if (int64_t(top) - bottom > maxHeight) maxHeight = int64_t(top) - bottom;
    };
    for (int32_t i = 0; i + 1 < blueCount; i += 2) addZone(blues[i], blues[i + 1], i == 0);
    int32_t otherCount = cff->otherCount > 10 ? 10 : cff->otherCount;
    for (int32_t i = 0; i + 1 < otherCount; i += 2) addZone(cff->otherBlues[i], cff->otherBlues[i + 1], true);

    // Family alignment within one device pixel, the closest value first.
    int32_t familyCount = cff->familyCount > 14 ? 14 : cff->familyCount;
    int32_t familyOtherCount = cff->familyOtherCount > 10 ? 10 : cff->familyOtherCount;
    int64_t pixel = scale > 0 ? SkelvFixed_Div(kOne, scale) : 0;
    for (int32_t k = 0; k < b->count; ++k) {
        SkelvBlueZone& z = b->zones[k];
        int64_t best = pixel;
        int32_t flat = z.flatChar;
        if (z.isBottom) {
            for (int32_t i = 0; i + 1 < familyOtherCount; i += 2) {
                int64_t d = magnitude(int64_t(z.flatChar) - cff->familyOtherBlues[i + 1]);
                if (d < best) {
                    best = d, flat = cff->familyOtherBlues[i + 1];
                    if (d == 0) break;
                }
            }
            if (familyCount >= 2 && magnitude(int64_t(z.flatChar) - cff->familyBlues[1]) < best)
                flat = cff->familyBlues[1];
        } else {
            for (int32_t i = 2; i + 1 < familyCount; i += 2) {
                int32_t v = add(cff->familyBlues[i], raise);
                int64_t d = magnitude(int64_t(z.flatChar) - v);
                if (d < best) {
                    best = d, flat = v;
                    if (d == 0) break;
                }
            }
        }
        z.flatChar = flat;
    }
    if (maxHeight > 0 && SkelvFixed_Div(kOne, sat(maxHeight)) < b->blueScale)
        b->blueScale = SkelvFixed_Div(kOne, sat(maxHeight));
    if (scale < b->blueScale) {
        b->flattenOvershoot = 1;
        int32_t boost = kPoint6 - SkelvFixed_MulDiv(kPoint6, scale, b->blueScale);
        b->overshootBoost = darken ? 0 : boost > 0x7FFF ? 0x7FFF : boost;
    }
    for (int32_t k = 0; k < b->count; ++k) {
        SkelvBlueZone& z = b->zones[k];
        int32_t flat = SkelvFixed_Mul(scale, z.flatChar);
        z.flatDevice = roundPixel(z.isBottom ? add(flat, -int64_t(b->overshootBoost)) : add(flat, b->overshootBoost));
    }
}

bool SkelvBlueZones_Capture(const SkelvBlueZones* b, SkelvStemEdge* bottom, SkelvStemEdge* top) {
    bool hasBottom = bottom && isBottom(*bottom), hasTop = top && isTop(*top);
    for (int32_t k = 0; k < b->count; ++k) {
        const SkelvBlueZone& z = b->zones[k];
        SkelvStemEdge* e = z.isBottom ? (hasBottom ? bottom : nullptr) : (hasTop ? top : nullptr);
        if (!e) continue;
        if (e->charPos < int64_t(z.bottom) - b->blueFuzz || e->charPos > int64_t(z.top) + b->blueFuzz) continue;
        int32_t moved;
        if (b->flattenOvershoot) {
            moved = z.flatDevice;
        } else {
            moved = roundPixel(e->devicePos);
            if (z.isBottom && int64_t(z.top) - e->charPos >= b->blueShift && moved > z.flatDevice - kOne)
                moved = z.flatDevice - kOne;
            if (!z.isBottom && int64_t(e->charPos) - z.bottom >= b->blueShift && moved < z.flatDevice + kOne)
                moved = z.flatDevice + kOne;
        }
        int32_t delta = sat(int64_t(moved) - e->devicePos);
        if (hasBottom) bottom->devicePos = add(bottom->devicePos, delta), bottom->flags |= kSkelvEdgeLocked;
        if (hasTop) top->devicePos = add(top->devicePos, delta), top->flags |= kSkelvEdgeLocked;
        return true;
    }
    return false;
}

// ---- edge maps ----

void SkelvEdgeMap_Init(SkelvEdgeMap* map, SkelvEdgeMap* initial, const SkelvBlueZones* blues, int32_t outsetY,
                       int32_t gridFit, int32_t scale) {
    map->initial = initial;
    map->blues = blues;
    map->outsetY = outsetY;
    map->valid = 0;
    map->gridFit = gridFit;
    map->scale = scale;
    map->count = map->lastIndex = 0;
}

int32_t SkelvEdgeMap_Map(SkelvEdgeMap* map, int32_t y) {
    if (map->count == 0 || !map->gridFit) return SkelvFixed_Mul(y, map->scale);
    int32_t i = map->lastIndex < map->count ? map->lastIndex : map->count - 1;
    const SkelvStemEdge* e = map->edges;
    while (i > 0 && y < e[i].charPos) --i;
    while (i + 1 < map->count && y >= e[i + 1].charPos) ++i;
    map->lastIndex = i;
    if (y < e[0].charPos) return add(e[0].devicePos, SkelvFixed_Mul(sat(int64_t(y) - e[0].charPos), map->scale));
    int32_t scale = i == map->count - 1 ? map->scale : e[i].scale;
    return add(e[i].devicePos, SkelvFixed_Mul(sat(int64_t(y) - e[i].charPos), scale));
}

void SkelvEdgeMap_Insert(SkelvEdgeMap* map, const SkelvStemEdge* bottom, const SkelvStemEdge* top) {
    bool hasBottom = bottom && bottom->flags, hasTop = top && top->flags;
    if (!hasBottom && !hasTop) return;
    bool pair = hasBottom && hasTop;
    if (pair && top->charPos < bottom->charPos) return;
    SkelvStemEdge first = hasBottom ? *bottom : *top, last = pair ? *top : first;
    int32_t at = 0;
    while (at < map->count && map->edges[at].charPos < first.charPos) ++at;
    if (at < map->count) {
        const SkelvStemEdge& next = map->edges[at];
        if (next.charPos == first.charPos) return;
        if (pair && last.charPos >= next.charPos) return;
        if (next.flags & kSkelvEdgePairTop) return;  // it would fall inside a pair
    }
    SkelvEdgeMap* initial = map->initial;
    if (initial && initial != map && initial->valid && !isLocked(first)) {
        if (pair) {
            int32_t mid = sat((int64_t(first.charPos) + last.charPos) / 2);
            int32_t half = SkelvFixed_Mul(sat((int64_t(last.charPos) - first.charPos) / 2), map->scale);
            int32_t centre = SkelvEdgeMap_Map(initial, mid);
            first.devicePos = add(centre, -int64_t(half));
            last.devicePos = add(centre, half);
        } else {
            first.devicePos = SkelvEdgeMap_Map(initial, first.charPos);
            last = first;
        }
    }
    if (at > 0 && first.devicePos < map->edges[at - 1].devicePos) return;
    if (at < map->count && last.devicePos > map->edges[at].devicePos) return;
    int32_t added = pair ? 2 : 1;
    if (map->count + added - 1 > kSkelvMaxEdges - 1) return;
    std::memmove(&map->edges[at + added], &map->edges[at], sizeof(SkelvStemEdge) * size_t(map->count - at));
    map->edges[at] = first;
    if (pair) map->edges[at + 1] = last;
    map->count += added;
}

namespace {

bool selected(const SkelvHintMask& mask, int32_t i) { return (mask.bytes[i >> 3] >> (7 - (i & 7))) & 1; }

// The bottom and top edges of horizontal stem i; an absent edge has flags 0.
void stemEdges(const SkelvEdgeMap* map, const SkelvCffStems* stems, int32_t i, int32_t origin, SkelvStemEdge* bottom,
               SkelvStemEdge* top) {
    const SkelvCffStem& s = stems->items[i];
    *bottom = {}, *top = {};
    int64_t width = int64_t(s.high) - s.low;
    if (width == kBottomGhostWidth) {
        *bottom = {kSkelvEdgeGhostBottom, i, add(s.high, origin), 0, map->scale};
    } else if (width == kTopGhostWidth) {
        *top = {kSkelvEdgeGhostTop, i, add(s.low, origin), 0, map->scale};
    } else {
        *bottom = {kSkelvEdgePairBottom, i, add(width < 0 ? s.high : s.low, origin), 0, map->scale};
        *top = {kSkelvEdgePairTop, i, add(width < 0 ? s.low : s.high, origin), 0, map->scale};
    }
    if (top->flags) top->charPos = add(top->charPos, 2 * int64_t(map->outsetY));
    for (SkelvStemEdge* e : {bottom, top}) {
        if (!e->flags) continue;
        if (s.used) {
            e->devicePos = e == top ? s.highDevice : s.lowDevice;
            e->flags |= kSkelvEdgeLocked;
        } else {
            e->devicePos = SkelvFixed_Mul(e->charPos, map->scale);
        }
    }
}

struct RetryMove {
    int32_t edge;
    int32_t move;
};

void setIntervalScale(SkelvEdgeMap* map, int32_t k) {
    if (k <= 0) return;
    SkelvStemEdge& previous = map->edges[k - 1];
    const SkelvStemEdge& e = map->edges[k];
    if (e.charPos != previous.charPos)
        previous.scale =
            SkelvFixed_Div(sat(int64_t(e.devicePos) - previous.devicePos), sat(int64_t(e.charPos) - previous.charPos));
}

}  // namespace

bool SkelvEdgeMap_Build(SkelvEdgeMap* map, SkelvCffStems* hStems, const SkelvCffStems* vStems, SkelvHintMask* mask,
                        int32_t hintOrigin, int32_t initial, SkelvError* error) {
    if (!initial && map->initial && map->initial != map && !map->initial->valid) {
        SkelvHintMask fresh{};
        if (!SkelvEdgeMap_Build(map->initial, hStems, vStems, &fresh, hintOrigin, 1, error)) return false;
    }
    SkelvHintMask local = *mask;
    if (!local.valid) {
        int32_t total = hStems->count + vStems->count;
        if (total > kSkelvMaxStems) {
            SkelvError_Set(error, kTooManyStems);
            return false;
        }
        local.bitCount = total, local.byteCount = (total + 7) / 8;
        std::memset(local.bytes, 0xFF, sizeof local.bytes);
        local.valid = 1;
    }
    map->count = 0, map->lastIndex = 0, map->valid = 0;
    const SkelvBlueZones* blues = map->blues;
    if (blues->useEmBoxEdges) {
        SkelvEdgeMap_Insert(map, &blues->emBottom, nullptr);
        SkelvEdgeMap_Insert(map, nullptr, &blues->emTop);
    }
    int32_t hCount = hStems->count < kSkelvMaxStems ? hStems->count : kSkelvMaxStems;
    for (int32_t i = 0; i < hCount; ++i) {
        if (!selected(local, i)) continue;
        SkelvStemEdge bottom, top;
        stemEdges(map, hStems, i, hintOrigin, &bottom, &top);
        bool locked = (bottom.flags | top.flags) & kSkelvEdgeLocked;
        if (locked || SkelvBlueZones_Capture(blues, &bottom, &top)) {
            SkelvEdgeMap_Insert(map, &bottom, &top);
            local.bytes[i >> 3] = uint8_t(local.bytes[i >> 3] & ~(0x80 >> (i & 7)));
        }
    }
    if (initial) {
        if (map->count == 0 || map->edges[0].charPos > 0 || map->edges[map->count - 1].charPos < 0) {
            SkelvStemEdge zero{kSkelvEdgeGhostBottom | kSkelvEdgeLocked | kSkelvEdgeSynthetic, -1, 0, 0, map->scale};
            SkelvEdgeMap_Insert(map, &zero, nullptr);
        }
    } else {
        for (int32_t i = 0; i < hCount; ++i) {
            if (!selected(local, i)) continue;
            SkelvStemEdge bottom, top;
            stemEdges(map, hStems, i, hintOrigin, &bottom, &top);
            SkelvEdgeMap_Insert(map, &bottom, &top);
        }
    }

    // Each unlocked edge (a pair with its top) to a whole pixel, in the direction that has room.
    RetryMove retries[kSkelvMaxEdges];
    int32_t retryCount = 0;
    SkelvStemEdge* e = map->edges;
    for (int32_t i = 0; i < map->count;) {
        int32_t j = (e[i].flags & kSkelvEdgePairBottom) && i + 1 < map->count ? i + 1 : i;
        if (!isLocked(e[i])) {
            int64_t upBottom = int64_t(ceilPixel(e[i].devicePos)) - e[i].devicePos;
            int64_t upTop = int64_t(ceilPixel(e[j].devicePos)) - e[j].devicePos;
            int64_t downBottom = int64_t(floorPixel(e[i].devicePos)) - e[i].devicePos;
            int64_t downTop = int64_t(floorPixel(e[j].devicePos)) - e[j].devicePos;
            int64_t moveUp = upBottom < upTop ? upBottom : upTop;
            int64_t moveDown = downBottom > downTop ? downBottom : downTop;
            bool last = j == map->count - 1;
            bool roomUp = last || e[j + 1].devicePos >= int64_t(e[j].devicePos) + moveUp + kHalf;
            bool roomDown = i == 0 || e[i - 1].devicePos <= int64_t(e[i].devicePos) + moveDown - kHalf;
            bool nextLocked = !last && isLocked(e[j + 1]);
            int64_t move = 0;
            if (roomUp && roomDown) {
                move = -moveDown < moveUp ? moveDown : moveUp;
            } else if (roomUp) {
                move = moveUp;
            } else if (roomDown) {
                move = moveDown;
                if (moveUp < -moveDown && !nextLocked) retries[retryCount++] = {j, int32_t(moveUp - moveDown)};
            } else if (!nextLocked) {
                retries[retryCount++] = {j, int32_t(moveUp)};
            }
            e[i].devicePos = add(e[i].devicePos, move);
            if (j != i) e[j].devicePos = add(e[j].devicePos, move);
        }
        setIntervalScale(map, i);
        if (j != i) setIntervalScale(map, j);
        i = j + 1;
    }
    // Second pass: edges that had no room move up where the first pass left room.
    for (int32_t r = retryCount - 1; r >= 0; --r) {
        int32_t j = retries[r].edge, move = retries[r].move;
        if (j + 1 >= map->count || e[j + 1].devicePos < int64_t(e[j].devicePos) + move + kHalf) continue;
        e[j].devicePos = add(e[j].devicePos, move);
        if ((e[j].flags & kSkelvEdgePairTop) && j > 0) e[j - 1].devicePos = add(e[j - 1].devicePos, move);
    }
    if (!initial) {
        for (int32_t i = 0; i < map->count; ++i) {
            if ((e[i].flags & kSkelvEdgeSynthetic) || e[i].stem < 0 || e[i].stem >= hCount) continue;
            SkelvCffStem& s = hStems->items[e[i].stem];
            if (isTop(e[i]))
                s.highDevice = e[i].devicePos;
            else
                s.lowDevice = e[i].devicePos;
            s.used = 1;
        }
    }
    map->valid = 1;
    mask->isNew = 0;
    return true;
}

// ---- the contour builder ----

namespace {

struct Point {
    int32_t x, y;
};

bool same(Point a, Point b) { return a.x == b.x && a.y == b.y; }

// The outward offset of the segment from (x1, y1) to (x2, y2) for contours that wind
// counter-clockwise; the winding sum grows by the cross product.
Point darkeningOffset(SkelvContourBuilder* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    if (!b->outsetActive) return {0, 0};
    __int128 area = __int128(b->sink->area) + __int128(int64_t(x1) * y2) - __int128(int64_t(y1) * x2);
    b->sink->area = area > INT64_MAX ? INT64_MAX : area < INT64_MIN ? INT64_MIN : int64_t(area);
    int64_t dx = int64_t(x2) - x1, dy = int64_t(y2) - y1;
    if (b->reversed) dx = -dx, dy = -dy;
    int32_t ox = b->outsetX, oy = b->outsetY;
    auto part = [](int32_t v, int32_t f) { return SkelvFixed_Mul(v, f); };
    if (dx >= 0 && dy >= 0) {
        if (dx > 2 * dy) return {0, 0};
        if (dy > 2 * dx) return {ox, oy};
        return {part(ox, kPoint7), part(oy, kPoint3)};
    }
    if (dx >= 0) {
        if (dx > -2 * dy) return {0, 0};
        if (-dy > 2 * dx) return {sat(-int64_t(ox)), oy};
        return {sat(-int64_t(part(ox, kPoint7))), part(oy, kPoint3)};
    }
    if (dy < 0) {
        if (-dx > -2 * dy) return {0, sat(2 * int64_t(oy))};
        if (-dy > -2 * dx) return {sat(-int64_t(ox)), oy};
        return {sat(-int64_t(part(ox, kPoint7))), part(oy, kOnePoint7)};
    }
    if (-dx > 2 * dy) return {0, sat(2 * int64_t(oy))};
    if (dy > -2 * dx) return {ox, oy};
    return {part(ox, kPoint7), part(oy, kOnePoint7)};
}

Point device(const SkelvContourBuilder* b, SkelvEdgeMap* map, Point p) {
    int64_t x = int64_t(SkelvFixed_Mul(b->unitScaleX, p.x)) + SkelvFixed_Mul(b->unitShear, p.y);
    int32_t X = sat(x), Y = SkelvEdgeMap_Map(map, p.y);
    int64_t dx = int64_t(SkelvFixed_Mul(b->r00, X)) + SkelvFixed_Mul(b->r10, Y) + b->originX;
    int64_t dy = int64_t(SkelvFixed_Mul(b->r01, X)) + SkelvFixed_Mul(b->r11, Y) + b->originY;
    return {sat(dx), sat(dy)};
}

void emit(SkelvContourBuilder* b, int32_t kind, std::initializer_list<Point> points) {
    SkelvSegment s{};
    s.kind = kind;
    s.x0 = b->devX, s.y0 = b->devY;
    int i = 0;
    for (Point p : points) s.points[i++] = p.x, s.points[i++] = p.y;
    b->sink->handlers[kind - 1](b->sink, &s);
    b->devX = s.points[i - 2], b->devY = s.points[i - 1];
}

void rebuild(SkelvContourBuilder* b) { SkelvEdgeMap_Build(&b->current, b->hStems, b->vStems, b->mask, 0, 0, b->error); }

void emitMove(SkelvContourBuilder* b, Point p0) {
    if (!b->current.valid) {
        rebuild(b);
        b->first = b->current;
        b->first.initial = &b->initial;
    }
    Point d = device(b, &b->current, p0);
    SkelvSegment s{};
    s.kind = kSkelvMove;
    s.x0 = b->devX, s.y0 = b->devY;
    s.points[0] = d.x, s.points[1] = d.y;
    b->sink->handlers[0](b->sink, &s);
    b->devX = d.x, b->devY = d.y;
}

int32_t diff32(int32_t a, int32_t b) { return sat(((int64_t(a) - b) + 16) >> 5); }

// Where the lines (e1, e2) and (f1, f2) meet, when they do near the joint.
bool intersect(const SkelvContourBuilder* b, Point e1, Point e2, Point f1, Point f2, Point* out) {
    int32_t ex = diff32(e2.x, e1.x), ey = diff32(e2.y, e1.y), fx = diff32(f2.x, f1.x), fy = diff32(f2.y, f1.y);
    int32_t wx = diff32(f1.x, e1.x), wy = diff32(f1.y, e1.y);
    int32_t d = sat(int64_t(SkelvFixed_Mul(ex, fy)) - SkelvFixed_Mul(ey, fx));
    if (d == 0) return false;
    int32_t s = SkelvFixed_Div(sat(int64_t(SkelvFixed_Mul(wx, fy)) - SkelvFixed_Mul(wy, fx)), d);
    Point p{add(e1.x, SkelvFixed_Mul(s, sat(int64_t(e2.x) - e1.x))),
            add(e1.y, SkelvFixed_Mul(s, sat(int64_t(e2.y) - e1.y)))};
    int64_t snap = b->snapDistance;
    if (e1.x == e2.x && magnitude(int64_t(p.x) - e1.x) < snap) p.x = e1.x;
    if (e1.y == e2.y && magnitude(int64_t(p.y) - e1.y) < snap) p.y = e1.y;
    if (f1.x == f2.x && magnitude(int64_t(p.x) - f1.x) < snap) p.x = f1.x;
    if (f1.y == f2.y && magnitude(int64_t(p.y) - f1.y) < snap) p.y = f1.y;
    int64_t midX = (int64_t(e2.x) + f1.x) / 2, midY = (int64_t(e2.y) + f1.y) / 2;
    if (magnitude(p.x - midX) >= b->joinLimit || magnitude(p.y - midY) >= b->joinLimit) return false;
    *out = p;
    return true;
}

// The queued element goes out with its end joined to the next element's start.
void emitQueued(SkelvContourBuilder* b, SkelvEdgeMap* map, Point* nextP0, Point nextP1, bool closing) {
    int32_t* q = b->queued;
    bool line = b->queuedKind == kSkelvLine;
    int32_t last = line ? 2 : 6;
    Point e1{q[last - 2], q[last - 1]}, e2{q[last], q[last + 1]}, f1 = *nextP0;
    Point joint{};
    bool joined = !same(e2, f1) && intersect(b, e1, e2, f1, nextP1, &joint);
    if (joined) q[last] = joint.x, q[last + 1] = joint.y;
    SkelvEdgeMap* endMap = closing ? &b->first : map;
    if (line) {
        Point end = device(b, endMap, {q[2], q[3]});
        if (end.x != b->devX || end.y != b->devY) emit(b, kSkelvLine, {end});
    } else {
        emit(b, kSkelvCubic,
             {device(b, map, {q[2], q[3]}), device(b, map, {q[4], q[5]}), device(b, map, {q[6], q[7]})});
    }
    if (closing || !joined) {
        Point start = device(b, endMap, *nextP0);
        if (start.x != b->devX || start.y != b->devY) emit(b, kSkelvLine, {start});
    }
    if (joined) *nextP0 = joint;
    b->elementQueued = 0;
}

// What lines and curves share: the pending move, the queued element, the map switch.
void element(SkelvContourBuilder* b, int32_t kind, Point* p, bool newMap, Point end) {
    if (b->movePending) {
        emitMove(b, p[0]);
        b->movePending = 0;
        b->contourOpen = 1;
        b->firstP[0] = p[0].x, b->firstP[1] = p[0].y, b->firstP[2] = p[1].x, b->firstP[3] = p[1].y;
    }
    if (b->elementQueued) emitQueued(b, &b->current, &p[0], p[1], false);
    b->queuedKind = kind;
    int n = kind == kSkelvLine ? 2 : 4;
    for (int i = 0; i < n; ++i) b->queued[2 * i] = p[i].x, b->queued[2 * i + 1] = p[i].y;
    b->elementQueued = 1;
    if (newMap) rebuild(b);
    b->curX = end.x, b->curY = end.y;
}

bool maskIsNew(const SkelvContourBuilder* b) { return b->mask && b->mask->isNew && !b->closing; }

}  // namespace

void SkelvContourBuilder_Begin(SkelvContourBuilder* b, const SkelvScaler* s, SkelvPathSink* sink, SkelvCffStems* hStems,
                               SkelvCffStems* vStems, SkelvHintMask* mask, int32_t originX, int32_t originY,
                               SkelvError* error) {
    const SkelvCffSizeState& z = s->cffSize;
    b->sink = sink;
    b->error = error;
    SkelvEdgeMap_Init(&b->initial, &b->initial, &z.blues, z.outsetY, z.hinting, z.unitScaleY);
    SkelvEdgeMap_Init(&b->current, &b->initial, &z.blues, z.outsetY, z.hinting, z.unitScaleY);
    SkelvEdgeMap_Init(&b->first, &b->initial, &z.blues, z.outsetY, z.hinting, z.unitScaleY);
    b->hStems = hStems, b->vStems = vStems, b->mask = mask;
    b->unitScaleX = z.unitScaleX, b->unitShear = z.unitShear, b->unitScaleY = z.unitScaleY;
    b->r00 = s->r00, b->r01 = s->r01, b->r10 = s->r10, b->r11 = s->r11;
    b->originX = originX, b->originY = originY;
    b->outsetActive = z.outsetActive, b->outsetX = z.outsetX, b->outsetY = z.outsetY;
    b->reversed = z.reversedContours;
    int64_t larger = magnitude(z.outsetX) > magnitude(z.outsetY) ? magnitude(z.outsetX) : magnitude(z.outsetY);
    b->joinLimit = sat(2 * larger);
    b->snapDistance = 6554;
    b->movePending = 1;
    b->contourOpen = b->closing = b->elementQueued = 0;
    b->startX = b->startY = b->curX = b->curY = 0;
    b->devX = b->devY = 0;
}

void SkelvContourBuilder_MoveTo(SkelvContourBuilder* b, int32_t x, int32_t y) {
    SkelvContourBuilder_Close(b);
    b->startX = b->curX = x, b->startY = b->curY = y;
    b->movePending = 1;
    if (!b->current.valid || (b->mask && b->mask->isNew)) rebuild(b);
    b->first = b->current;
}

void SkelvContourBuilder_LineTo(SkelvContourBuilder* b, int32_t x, int32_t y) {
    bool newMap = maskIsNew(b);
    if (x == b->curX && y == b->curY && !newMap) return;
    Point o = darkeningOffset(b, b->curX, b->curY, x, y);
    Point p[2] = {{add(b->curX, o.x), add(b->curY, o.y)}, {add(x, o.x), add(y, o.y)}};
    element(b, kSkelvLine, p, newMap, {x, y});
}

void SkelvContourBuilder_CurveTo(SkelvContourBuilder* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                 int32_t y3) {
    bool newMap = maskIsNew(b);
    Point a = darkeningOffset(b, b->curX, b->curY, x1, y1);
    Point c = darkeningOffset(b, x2, y2, x3, y3);
    if (b->outsetActive) {
        __int128 area = __int128(b->sink->area) + __int128(int64_t(x1) * y2) - __int128(int64_t(y1) * x2);
        b->sink->area = area > INT64_MAX ? INT64_MAX : area < INT64_MIN ? INT64_MIN : int64_t(area);
    }
    Point p[4] = {{add(b->curX, a.x), add(b->curY, a.y)},
                  {add(x1, a.x), add(y1, a.y)},
                  {add(x2, c.x), add(y2, c.y)},
                  {add(x3, c.x), add(y3, c.y)}};
    element(b, kSkelvCubic, p, newMap, {x3, y3});
}

void SkelvContourBuilder_Close(SkelvContourBuilder* b) {
    if (!b->contourOpen) return;
    b->closing = 1;
    SkelvContourBuilder_LineTo(b, b->startX, b->startY);
    if (b->elementQueued) {
        Point first{b->firstP[0], b->firstP[1]};
        emitQueued(b, &b->current, &first, {b->firstP[2], b->firstP[3]}, true);
    }
    b->movePending = 1;
    b->contourOpen = 0;
    b->closing = 0;
    b->elementQueued = 0;
}

void SkelvContourBuilder_End(SkelvContourBuilder* b) { b->elementQueued = 0; }

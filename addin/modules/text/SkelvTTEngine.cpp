#include "modules/text/SkelvTTEngine.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvTTFragment.h"
#include "modules/text/SkelvTTInterp.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

// The interpreter's state of one scaler, at the start of the per-size area: the global state
// with its areas, the copies of the two programs, the twilight zone, and the per-point arrays
// hinting adds to the glyph zone (those in the per-glyph area).
struct SkelvTTHinter {
    SkelvTTGlobalState g;
    uint8_t* fpgm;
    uint8_t* prep;
    uint32_t twilightPoints;
    int32_t* twilight;  // x, y, ox, oy, oox, ooy, each twilightPoints long
    uint8_t* twilightTouch;
    int32_t twilightEnd;
    int32_t *ox, *oy, *oox, *ooy;  // glyph zone, pointCapacity + 8 long
    uint8_t* touch;
};

namespace {

// clang-format off
constexpr int32_t kGlyphBeyond = 0x00913403, kSizeSetupFailed = 0x00CC3407, kLoadFailed = 0x01E9340F;
constexpr int32_t kTransformFailed = 0x02083403;
constexpr int32_t kRunFailed = 0x01EF3401, kNoMaxp = 0x032B3405, kBadMaxp = 0x03323407;
constexpr uint32_t kGlyf = SkelvTag('g', 'l', 'y', 'f');
// clang-format on

constexpr int32_t kOne = 0x10000;
constexpr uint32_t kMaxpLength = 32;

// Sums of coordinates saturate: a hostile glyph lands far away, it never overflows.
int32_t sat(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }
int32_t mulAdd(int32_t m1, int32_t a, int32_t m2, int32_t b) {
    return sat(int64_t(SkelvFixed_Mul(m1, a)) + SkelvFixed_Mul(m2, b));
}
constexpr int kPhantoms = 8;
enum MaxpField {
    kNumGlyphs,
    kMaxPoints,
    kMaxContours,
    kMaxCompositePoints,
    kMaxCompositeContours,
    kMaxZones,
    kMaxTwilightPoints,
    kMaxStorage,
    kMaxFunctionDefs,
    kMaxInstructionDefs,
    kMaxStackElements,
    kMaxSizeOfInstructions,
    kMaxComponentElements,
    kMaxComponentDepth,
};

// Component flags.
constexpr uint32_t kArgsAreWords = 0x0001, kArgsAreXY = 0x0002, kRoundXYToGrid = 0x0004, kHaveScale = 0x0008;
constexpr uint32_t kMoreComponents = 0x0020, kHaveXYScale = 0x0040, kHave2x2 = 0x0080, kUseMyMetrics = 0x0200;
constexpr uint32_t kScaledOffset = 0x0800, kUnscaledOffset = 0x1000;

// Scaling font units into 26.6 along one axis, by the cheapest exact method.
struct AxisScale {
    int64_t n, d;
    int shift;  // log2(d) for the shift method, else -1
    int32_t factor;
    bool multiply;

    void setup(int32_t ppem16, int32_t unitsPerEm) {
        n = ppem16 < 0 ? -int64_t(ppem16) : ppem16;
        d = int64_t(unitsPerEm) << 16;
        uint64_t both = uint64_t(n | d);
        int t = both ? __builtin_ctzll(both) : 0;
        if (t >= 2) n >>= t - 1, d >>= t - 1;
        if (n < (int64_t(1) << 25))
            n <<= 6;
        else
            d >>= 6;
        factor = SkelvFixed_Div(int32_t(n), int32_t(d));
        multiply = n > 0x7FFF;
        shift = -1;
        if (!multiply && (d & (d - 1)) == 0) shift = __builtin_ctzll(uint64_t(d));
    }
    int32_t operator()(int32_t v) const {
        if (multiply) return SkelvFixed_Mul(v, factor);
        int64_t p = int64_t(v) * n;
        if (shift >= 0) return sat((p + d / 2) >> shift);
        return v >= 0 ? sat((p + d / 2) / d) : sat(-((d / 2 - p) / d));
    }
    // A value already in font units x 64.
    int32_t scale64(int32_t v) const {
        if (multiply) return SkelvFixed_Mul(v, factor / 64);
        int64_t p = int64_t(v) * n, dd = d * 64;
        if (shift >= 0) return sat((p + dd / 2) >> (shift + 6));
        return v >= 0 ? sat((p + dd / 2) / dd) : sat(-((dd / 2 - p) / dd));
    }
};

struct Matrix {
    int32_t m00, m01, m10, m11;
    bool identity() const { return m00 == kOne && m01 == 0 && m10 == 0 && m11 == kOne; }
};

Matrix multiply(const Matrix& a, const Matrix& b) {  // row vectors: a then b
    return {SkelvFixed_Mul(a.m00, b.m00) + SkelvFixed_Mul(a.m01, b.m10),
            SkelvFixed_Mul(a.m00, b.m01) + SkelvFixed_Mul(a.m01, b.m11),
            SkelvFixed_Mul(a.m10, b.m00) + SkelvFixed_Mul(a.m11, b.m10),
            SkelvFixed_Mul(a.m10, b.m01) + SkelvFixed_Mul(a.m11, b.m11)};
}

// x' = (e x + g y)·factorX and y' = (f x + h y)·factorY with e, f the first row over scaleX and
// g, h the second over scaleY (a scale of 1.0 divides nothing); every point 0 when a scale is 0.
void SkelvTTMath_TransformPoints(uint32_t count, int32_t* x, int32_t* y, const Matrix& m, int32_t scaleX,
                                 int32_t scaleY, int32_t factorX, int32_t factorY) {
    if (scaleX == 0 || scaleY == 0) {
        for (uint32_t i = 0; i < count; ++i) x[i] = y[i] = 0;
        return;
    }
    // A value over itself is 1.0 and 0 over any scale is 0, exactly as the division gives them.
    auto over = [](int32_t v, int32_t scale) {
        return scale == kOne ? v : v == 0 ? 0 : v == scale ? kOne : SkelvFixed_Div(v, scale);
    };
    int32_t e = over(m.m00, scaleX), f = over(m.m01, scaleX), g = over(m.m10, scaleY), h = over(m.m11, scaleY);
    // Multiplying by 1.0 and adding products by 0 change nothing: upright points skip it.
    if (e == kOne && f == 0 && g == 0 && h == kOne && factorX == kOne && factorY == kOne) return;
    for (uint32_t i = 0; i < count; ++i) {
        int32_t nx = mulAdd(e, x[i], g, y[i]);
        int32_t ny = mulAdd(f, x[i], h, y[i]);
        if (factorX != kOne) nx = SkelvFixed_Mul(nx, factorX);
        if (factorY != kOne) ny = SkelvFixed_Mul(ny, factorY);
        x[i] = nx, y[i] = ny;
    }
}

struct Loader {
    SkelvScaler* scaler;
    SkelvFont* font;
    SkelvTTState* tt;
    AxisScale xs, ys;
    uint32_t points = 0;     // outline points in the zone so far
    uint32_t contours = 0;   // contours so far
    int32_t components = 0;  // component records the glyph read so far, at every level
    bool composite = false;  // the glyph is made of components
    bool hinted = false;     // simple elements run their instructions
    int32_t xppem = 0, yppem = 0;
    int32_t matrixXppem = 0, matrixYppem = 0;  // before rounding to whole pixels
    SkelvTTZone twilight{};
    uint32_t runFlags = 0;                                 // what the glyph programs reported
    bool hadInstructions = false;                          // some element ran instructions
    int32_t phantomX[kPhantoms]{}, phantomY[kPhantoms]{};  // the top glyph's phantom points once loaded
};

// A glyph record mapped as a table fragment, with bounded reads.
struct Record {
    SkelvScaler* scaler;
    struct {
        const uint8_t* data = nullptr;
        uint64_t length = 0;
    } range;
    uint64_t pos = 0;
    bool past = false;
    uint32_t u8() {
        if (pos + 1 > range.length) return past = true, 0;
        return range.data[pos++];
    }
    uint32_t u16() {
        uint32_t hi = u8();
        return (hi << 8) | u8();
    }
    int32_t s16() { return int16_t(u16()); }
    void release() {
        if (range.data) SkelvScaler_TTReleaseFragment(range.data, scaler);
        range.data = nullptr;
    }
};

int32_t locate(Loader& l, uint32_t glyph, uint64_t* offset, uint64_t* length) {
    SkelvTable* loca = l.font->loca;
    SkelvTable* glyf = l.font->glyf;
    uint64_t locaLength = loca->GetLength(loca), glyfLength = glyf->GetLength(glyf);
    SkelvError e = 0;
    if (l.font->indexToLocFormat != 0) {
        if (locaLength < 4 * uint64_t(glyph) + 8) return kSkelvTTOutsideTable;
        uint64_t start = loca->ReadU32(loca, &e, 4 * uint64_t(glyph));
        uint64_t next = loca->ReadU32(loca, &e, 4 * uint64_t(glyph) + 4);
        uint64_t size = next - start;
        if (start > next) {
            size = start < glyfLength ? glyfLength - start : 0;
            for (uint64_t i = uint64_t(glyph) + 2; i <= l.tt->maxp[kNumGlyphs]; ++i) {
                if (locaLength < 4 * i + 4) return kSkelvTTOutsideTable;
                uint64_t later = loca->ReadU32(loca, &e, 4 * i);
                if (later > start) {
                    size = later - start;
                    break;
                }
            }
        }
        if (start >= glyfLength)
            size = 0;
        else if (size > glyfLength - start)
            size = glyfLength - start;
        *offset = start, *length = size;
    } else {
        if (locaLength < 2 * uint64_t(glyph) + 4) return kSkelvTTOutsideTable;
        uint64_t start = 2 * uint64_t(loca->ReadU16(loca, &e, 2 * uint64_t(glyph)));
        uint64_t next = 2 * uint64_t(loca->ReadU16(loca, &e, 2 * uint64_t(glyph) + 2));
        *offset = start, *length = next > start ? next - start : 0;
    }
    return e ? kSkelvTTOutsideTable : 0;
}
}  // namespace

// One glyph or component being loaded, taken from the scaler's fixed pool. An element reads its
// record (stage 3); a composite then reads its components one at a time, each loaded in full
// before the next is read (stage 1), and is finished once the last is placed (stage 2); an
// element in stage 0 is ready to be placed into its parent.
struct SkelvTTElement {
    SkelvTTElement* parent;
    bool used;
    int32_t stage;
    int32_t depth;  // 0 for the top glyph
    uint32_t glyph;
    Record record;  // the mapped glyf record and the read position in it
    Matrix accumulated;
    int32_t phantomX[kPhantoms], phantomY[kPhantoms];  // 26.6 after loading
    int32_t unitsX[kPhantoms], unitsY[kPhantoms];      // the phantom points in font units
    uint32_t firstPoint, pointCount, firstContour, contourCount;
    uint64_t instructionOffset;
    uint32_t instructionLength;
    bool scaleFree;
    bool composite;
    bool haveMetrics;  // a component gave its horizontal origin and advance (metricsX, metricsY)
    int32_t metricsX[2], metricsY[2];
    // As a composite: its component records read so far, whether another follows, whether any
    // asked for the composite's own instructions.
    uint32_t components;
    bool more;
    bool instructions;
    // As a component: its record's flags, arguments and matrix, and the points its parent held
    // before it was loaded.
    uint32_t flags;
    int32_t arg1, arg2;
    Matrix matrix;
    uint32_t parentPoints;
};

namespace {

enum : int32_t { kStageReady = 0, kStageComponents = 1, kStageFinish = 2, kStageRead = 3 };

SkelvTTElement* takeElement(Loader& l) {
    for (uint32_t i = 0; i < l.tt->elementCount; ++i) {
        SkelvTTElement* el = &l.tt->elements[i];
        if (el->used) continue;
        l.tt->elementsUsed = std::max(l.tt->elementsUsed, i + 1);
        *el = SkelvTTElement{};
        el->used = true;
        el->record.scaler = l.scaler;
        return el;
    }
    return nullptr;
}

void releaseElement(SkelvTTElement* el) {
    el->record.release();
    el->used = false;
}

void releaseAllElements(Loader& l) {
    for (uint32_t i = 0; i < l.tt->elementCount; ++i)
        if (l.tt->elements[i].used) releaseElement(&l.tt->elements[i]);
}

void buildPhantoms(Loader& l, uint32_t glyph, int32_t xMin, int32_t yMax, SkelvTTElement& el, int32_t* code) {
    SkelvError e = 0;
    int32_t advance = SkelvFont_GetAdvance(&e, l.font, glyph), lsb = SkelvFont_GetLeftSideBearing(&e, l.font, glyph);
    int32_t height, tsb;
    if (SkelvFont_HasVerticalMetrics(l.font)) {
        height = SkelvFont_GetVerticalAdvance(&e, l.font, glyph);
        tsb = SkelvFont_GetTopSideBearing(&e, l.font, glyph);
    } else {
        height = l.font->ascender - l.font->descender;
        tsb = l.font->ascender - yMax;
    }
    if (e) *code = SkelvErrorKind(e);
    const int32_t px[kPhantoms] = {xMin - lsb, xMin - lsb + advance, 0, 0, xMin - lsb, xMin, 0, 0};
    const int32_t py[kPhantoms] = {0, 0, yMax + tsb, yMax + tsb - height, 0, 0, yMax + tsb, yMax};
    for (int i = 0; i < kPhantoms; ++i) {
        el.unitsX[i] = px[i], el.unitsY[i] = py[i];
        el.phantomX[i] = el.scaleFree ? l.xs(px[i]) : sat(int64_t(px[i]) * 64);
        el.phantomY[i] = el.scaleFree ? l.ys(py[i]) : sat(int64_t(py[i]) * 64);
    }
}

int32_t loadSimple(Loader& l, Record& r, int32_t nc, SkelvTTElement& el) {
    SkelvTTState* tt = l.tt;
    uint32_t maxPoints = tt->maxp[kMaxPoints];
    uint32_t pointLimit = tt->pointCapacity;
    if (nc == 0 || uint32_t(nc) > tt->maxp[kMaxContours]) return kSkelvTTTooManyContours;
    if (l.contours + uint32_t(nc) > tt->contourCapacity) return kSkelvTTTooManyContours;
    tt->contoursUsed = std::max(tt->contoursUsed, l.contours + uint32_t(nc));
    int32_t last = -1;
    for (int32_t k = 0; k < nc; ++k) {
        int32_t end = int32_t(r.u16());
        bool lastOne = k == nc - 1;
        if (end <= last || (!lastOne && uint32_t(end) >= maxPoints)) return kSkelvTTBadEndPoints;
        tt->contourEnd[l.contours + uint32_t(k)] = int32_t(l.points) + end;
        last = end;
    }
    uint32_t n = uint32_t(last) + 1;
    if (l.points + n > pointLimit) return kSkelvTTBadEndPoints;
    tt->pointsUsed = std::max(tt->pointsUsed, l.points + n);
    uint32_t instructionLength = r.u16();
    el.instructionOffset = r.pos, el.instructionLength = instructionLength;
    el.firstContour = l.contours, el.contourCount = uint32_t(nc);
    r.pos += instructionLength;
    if (r.past || r.pos > r.range.length) return kSkelvTTPastRecord;
    uint8_t* flags = tt->onCurve + l.points;
    for (uint32_t i = 0; i < n;) {
        uint32_t f = r.u8();
        flags[i++] = uint8_t(f);
        if (f & 8) {
            uint32_t repeat = r.u8();
            if (repeat && i == n) return kSkelvTTBadEndPoints;
            if (i + repeat > n) return kSkelvTTPastRecord;
            while (repeat--) flags[i++] = uint8_t(f);
        }
        if (r.past) return kSkelvTTPastRecord;
    }
    int32_t* xs = tt->x + l.points;
    int32_t* ys = tt->y + l.points;
    int32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t f = flags[i];
        if (f & 2)
            v += (f & 16) ? int32_t(r.u8()) : -int32_t(r.u8());
        else if (!(f & 16))
            v += r.s16();
        xs[i] = v;
    }
    v = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t f = flags[i];
        if (f & 4)
            v += (f & 32) ? int32_t(r.u8()) : -int32_t(r.u8());
        else if (!(f & 32))
            v += r.s16();
        ys[i] = v;
    }
    if (r.past) return kSkelvTTPastRecord;
    if (l.hinted && tt->hinter) {
        SkelvTTHinter* h = tt->hinter;
        for (uint32_t i = 0; i < n; ++i) h->oox[l.points + i] = xs[i], h->ooy[l.points + i] = ys[i];
    }
    for (uint32_t i = 0; i < n; ++i) {
        flags[i] &= 1;
        xs[i] = el.scaleFree ? l.xs(xs[i]) : sat(int64_t(xs[i]) * 64);
        ys[i] = el.scaleFree ? l.ys(ys[i]) : sat(int64_t(ys[i]) * 64);
    }
    l.points += n;
    l.contours += uint32_t(nc);
    el.pointCount = n;
    return 0;
}

// v (26.6) rounded to a whole pixel of an axis oversampled factor times.
int32_t roundPixel(int32_t v, int32_t factor) {
    return factor == 1 ? sat((int64_t(v) + 32) & ~int64_t(63))
                       : sat(((int64_t(v) * factor + 32) & ~int64_t(63)) / factor);
}

// Stage 1: reads the composite's next component record into a new element, or, after the last,
// the composite's own instructions. *child is the element to load next (null after the last).
int32_t readComponent(Loader& l, SkelvTTElement& el, SkelvTTElement** child) {
    *child = nullptr;
    Record& r = el.record;
    SkelvTTState* tt = l.tt;
    if (!el.more) {
        el.contourCount = l.contours - el.firstContour;
        if (el.instructions) {
            // The composite's own instructions follow its last component; a length past the
            // record is a broken record, hinted or not.
            uint32_t length = r.u16();
            if (r.past || r.pos + length > r.range.length) return kSkelvTTPastRecord;
            el.instructionOffset = r.pos, el.instructionLength = length;
        }
        el.stage = kStageFinish;
        return 0;
    }
    uint32_t maxDepth = tt->maxp[kMaxComponentDepth] > 1 ? tt->maxp[kMaxComponentDepth] : 1;
    uint32_t maxElements = tt->maxp[kMaxComponentElements] > 3 ? tt->maxp[kMaxComponentElements] : 3;
    if (uint32_t(el.depth) + 1 > maxDepth || ++el.components > maxElements) return kSkelvTTTooDeep;
    if (++l.components > kSkelvTTMaxGlyphComponents) return kSkelvTTTooManyComponents;
    uint64_t left = (r.range.length - r.pos) & ~uint64_t(1);
    if (left < 6) return kSkelvTTPastRecord;
    uint32_t flags = r.u16();
    el.instructions = el.instructions || (flags & 0x0100);
    uint32_t glyph = r.u16();
    uint64_t need = (flags & kArgsAreWords) ? 4 : 2;
    need += (flags & kHaveScale) ? 2 : (flags & kHaveXYScale) ? 4 : (flags & kHave2x2) ? 8 : 0;
    if (left - 4 < need) return kSkelvTTPastRecord;
    int32_t arg1, arg2;
    bool xy = flags & kArgsAreXY;
    if (flags & kArgsAreWords) {
        arg1 = xy ? r.s16() : int32_t(r.u16());
        arg2 = xy ? r.s16() : int32_t(r.u16());
    } else {
        arg1 = xy ? int8_t(r.u8()) : int32_t(r.u8());
        arg2 = xy ? int8_t(r.u8()) : int32_t(r.u8());
    }
    Matrix m{kOne, 0, 0, kOne};
    if (flags & kHaveScale)
        m.m00 = m.m11 = r.s16() * 4;
    else if (flags & kHaveXYScale)
        m.m00 = r.s16() * 4, m.m11 = r.s16() * 4;
    else if (flags & kHave2x2)
        m.m00 = r.s16() * 4, m.m01 = r.s16() * 4, m.m10 = r.s16() * 4, m.m11 = r.s16() * 4;
    Matrix childAccumulated = el.accumulated;
    bool childFree = el.scaleFree;
    if (flags & (kHaveScale | kHaveXYScale | kHave2x2)) {
        childAccumulated = multiply(m, el.accumulated);
        childFree = childAccumulated.m01 == 0 && childAccumulated.m10 == 0 && std::abs(childAccumulated.m00) == kOne &&
                    std::abs(childAccumulated.m11) == kOne;
        // Unhinted loads scale every element first and apply the component's matrix to the
        // scaled points; only hinting needs components kept in font units.
        childFree = (childFree || !l.hinted) && el.scaleFree;
    }
    SkelvTTElement* c = takeElement(l);
    if (!c) return kSkelvTTNoElement;
    c->parent = &el;
    c->stage = kStageRead;
    c->depth = el.depth + 1;
    c->glyph = glyph;
    c->accumulated = childAccumulated;
    c->scaleFree = childFree;
    c->flags = flags, c->arg1 = arg1, c->arg2 = arg2, c->matrix = m;
    c->parentPoints = l.points - el.firstPoint;
    el.more = flags & kMoreComponents;
    *child = c;
    return 0;
}

// A component's points and phantom points under its own matrix.
void SkelvTTEngine_TransformZone(SkelvTTElement& child, const Matrix& m) {
    SkelvTTMath_TransformPoints(child.pointCount, child.record.scaler->tt.x + child.firstPoint,
                                child.record.scaler->tt.y + child.firstPoint, m, kOne, kOne, kOne, kOne);
    SkelvTTMath_TransformPoints(kPhantoms, child.phantomX, child.phantomY, m, kOne, kOne, kOne, kOne);
}

// Places a loaded component into its parent: its own matrix, the parent's scale, its offset.
int32_t placeComponent(Loader& l, SkelvTTElement& el, SkelvTTElement& child) {
    SkelvTTState* tt = l.tt;
    const Matrix& m = child.matrix;
    uint32_t flags = child.flags;
    int32_t* cx = tt->x + child.firstPoint;
    int32_t* cy = tt->y + child.firstPoint;
    auto transformAll = [&](auto&& fn) {
        for (uint32_t i = 0; i < child.pointCount; ++i) fn(cx[i], cy[i]);
        for (int i = 0; i < kPhantoms; ++i) fn(child.phantomX[i], child.phantomY[i]);
    };
    SkelvTTEngine_TransformZone(child, m);
    if (!child.scaleFree && el.scaleFree) {
        transformAll([&](int32_t& x, int32_t& y) { x = l.xs.scale64(x), y = l.ys.scale64(y); });
        child.scaleFree = true;
    }
    int32_t dx = 0, dy = 0;
    if (flags & kArgsAreXY) {
        if (child.scaleFree)
            dx = l.xs(child.arg1), dy = l.ys(child.arg2);
        else
            dx = child.arg1 * 64, dy = child.arg2 * 64;
        bool scaled = (flags & kScaledOffset) && !(flags & kUnscaledOffset);
        if (scaled) {
            int32_t fx = std::max(std::abs(m.m00), std::abs(m.m01)), fy = std::max(std::abs(m.m10), std::abs(m.m11));
            if (fx != kOne || fy != kOne) dx = SkelvFixed_Mul(dx, fx), dy = SkelvFixed_Mul(dy, fy);
        }
        // Grid rounding belongs to hinted loads; unhinted outlines keep the exact offset.
        if ((flags & kRoundXYToGrid) && l.hinted) dx = roundPixel(dx, 1), dy = roundPixel(dy, 1);
    } else {
        uint32_t p1 = uint32_t(child.arg1), p2 = uint32_t(child.arg2);
        if (p1 >= tt->maxp[kMaxPoints]) p1 = 0;
        if (p2 >= tt->maxp[kMaxPoints]) p2 = 0;
        if (p1 >= child.parentPoints) p1 = 0;
        if (p2 >= child.pointCount) p2 = 0;
        if (child.parentPoints > 0 && child.pointCount > 0) {
            dx = sat(int64_t(tt->x[el.firstPoint + p1]) - cx[p2]);
            dy = sat(int64_t(tt->y[el.firstPoint + p1]) - cy[p2]);
        }
    }
    for (uint32_t i = 0; i < child.pointCount; ++i) cx[i] = sat(int64_t(cx[i]) + dx), cy[i] = sat(int64_t(cy[i]) + dy);
    if (flags & kUseMyMetrics) {
        el.haveMetrics = true;
        el.metricsX[0] = child.phantomX[0], el.metricsX[1] = child.phantomX[1];
        el.metricsY[0] = child.phantomY[0], el.metricsY[1] = child.phantomY[1];
    }
    el.pointCount += child.pointCount;
    if (l.points > uint32_t(tt->maxp[kMaxCompositePoints]) + 0u && tt->maxp[kMaxCompositePoints] &&
        l.points > tt->pointCapacity)
        return kSkelvTTBadEndPoints;
    return 0;
}

// Grid-fits one scaled element: the origin on a whole pixel, the advances rounded, then the
// element's own instructions.
int32_t hintElement(Loader& l, Record& r, SkelvTTElement& el, int32_t xppem, int32_t yppem) {
    SkelvTTState* tt = l.tt;
    SkelvTTHinter* h = tt->hinter;
    uint32_t b = el.firstPoint, n = el.pointCount;
    int32_t* x = tt->x + b;
    int32_t* y = tt->y + b;
    int32_t *ox = h->ox + b, *oy = h->oy + b, *oox = h->oox + b, *ooy = h->ooy + b;
    tt->pointsUsed = std::max(tt->pointsUsed, b + n + kPhantoms);
    for (int i = 0; i < kPhantoms; ++i) {
        x[n + i] = el.phantomX[i], y[n + i] = el.phantomY[i];
        oox[n + i] = el.unitsX[i], ooy[n + i] = el.unitsY[i];
    }
    // A composite's placed components are the positions its instructions measure from; only its
    // phantom points move to the pixel grid.
    int32_t shift = int32_t(((int64_t(x[n]) + 32) & ~int64_t(63)) - x[n]);
    for (uint32_t i = 0; i < n + kPhantoms; ++i) {
        ox[i] = el.composite && i < n ? x[i] : sat(int64_t(x[i]) + shift), oy[i] = y[i];
        if (el.composite && i < n) oox[i] = x[i], ooy[i] = y[i];
        x[i] = ox[i];
        h->touch[b + i] = 0;
    }
    int32_t upem = SkelvFont::GetUnitsPerEm(l.font);
    int32_t fx = tt->aaMode == 7 ? tt->xFactor : 1, fy = tt->aaMode == 7 ? tt->yFactor : 1;
    int32_t advance = int32_t((int64_t(SkelvTTMath_MulDiv(xppem, oox[n + 1] - oox[n], upem)) + 512) >> 10);
    x[n + 1] = sat(int64_t(x[n]) + roundPixel(advance, fx));
    y[n + 2] = roundPixel(y[n + 2], fy);
    int32_t height = int32_t((int64_t(SkelvTTMath_MulDiv(yppem, ooy[n + 3] - ooy[n + 2], upem)) + 512) >> 10);
    y[n + 3] = sat(int64_t(y[n + 2]) + roundPixel(height, fy));
    int32_t code = 0;
    if (el.instructionLength > 0 && el.instructionOffset + el.instructionLength <= r.range.length) {
        SkelvTTZone zone{x,
                         y,
                         ox,
                         oy,
                         oox,
                         ooy,
                         h->touch + b,
                         tt->contourEnd + el.firstContour,
                         int32_t(b),
                         n + kPhantoms,
                         el.contourCount,
                         n,
                         tt->onCurve + b};
        SkelvTTZone twilight = l.twilight;
        SkelvTTRenderInfo info{tt->aaMode, tt->xFactor, tt->yFactor, 0};
        tt->stackUsed = 1;
        h->g.useScaledOriginals = el.composite;
        code = SkelvTTInterp_RunGlyphProgram(&twilight, &zone, r.range.data + el.instructionOffset,
                                             el.instructionLength, &h->g, &info);
        h->g.useScaledOriginals = 0;
        l.runFlags |= info.runFlags;
        l.hadInstructions = true;
    }
    for (int i = 0; i < kPhantoms; ++i) el.phantomX[i] = x[n + i], el.phantomY[i] = y[n + i];
    return code;
}

// Grid-fits a simple element whose accumulated matrix scales or turns it (a scaled component):
// it is hinted at the size that matrix gives it, then its points return to font units x 64 for
// the placement to transform and scale.
int32_t hintScaledElement(Loader& l, Record& r, SkelvTTElement& el, const Matrix& accumulated) {
    SkelvTTState* tt = l.tt;
    SkelvTTGlobalState& g = tt->hinter->g;
    int32_t xppem = std::max(std::abs(accumulated.m00), std::abs(accumulated.m01));
    int32_t yppem = std::max(std::abs(accumulated.m10), std::abs(accumulated.m11));
    int32_t upem = SkelvFont::GetUnitsPerEm(l.font);
    AxisScale xs{}, ys{};
    xs.setup(xppem, upem);
    ys.setup(yppem, upem);
    uint32_t b = el.firstPoint, n = el.pointCount;
    int32_t* x = tt->x + b;
    int32_t* y = tt->y + b;
    const int32_t* oox = tt->hinter->oox + b;
    const int32_t* ooy = tt->hinter->ooy + b;
    for (uint32_t i = 0; i < n; ++i) x[i] = xs(oox[i]), y[i] = ys(ooy[i]);
    for (int i = 0; i < kPhantoms; ++i) el.phantomX[i] = xs(el.unitsX[i]), el.phantomY[i] = ys(el.unitsY[i]);
    // The program measures original distances at the element's own scale.
    int32_t engineX = g.xScale, engineY = g.yScale;
    g.xScale = xs.factor, g.yScale = ys.factor;
    int32_t code = hintElement(l, r, el, xppem, yppem);
    g.xScale = engineX, g.yScale = engineY;
    int32_t perUnitX = xs.factor / 64, perUnitY = ys.factor / 64;
    auto back = [](int32_t v, int32_t perUnit) { return perUnit ? SkelvFixed_Div(v, perUnit) : 0; };
    for (uint32_t i = 0; i < n; ++i) x[i] = back(x[i], perUnitX), y[i] = back(y[i], perUnitY);
    for (int i = 0; i < kPhantoms; ++i)
        el.phantomX[i] = back(el.phantomX[i], perUnitX), el.phantomY[i] = back(el.phantomY[i], perUnitY);
    return code;
}

// Stage 3: reads the element's record; a simple glyph is parsed, scaled and hinted here and is
// then ready, a composite goes on to read its components.
int32_t readElement(Loader& l, SkelvTTElement& el) {
    el.firstPoint = l.points;
    el.pointCount = 0;
    el.stage = kStageReady;
    uint64_t offset = 0, length = 0;
    if (int32_t code = locate(l, el.glyph, &offset, &length)) return code;
    Record& r = el.record;
    int32_t xMin = 0, yMax = 0, nc = 0;
    if (length != 0) {
        if (length < 10) return kSkelvTTPastRecord;
        if (offset + length > l.font->glyf->GetLength(l.font->glyf)) return kSkelvTTOutsideTable;
        r.range.data = SkelvScaler_TTGetFragment(kGlyf, offset, length, l.scaler);
        if (!r.range.data) return kSkelvTTNoFragment;
        r.range.length = length;
        nc = r.s16();
        xMin = r.s16();
        int32_t yMin = r.s16(), xMax = r.s16();
        yMax = r.s16();
        if (nc < -1) return kSkelvTTBadContourCount;
        if (xMin > xMax || yMin > yMax) return kSkelvTTBadLimit;
        if (nc == 0 && length > 10) return kSkelvTTTooManyContours;
    }
    int32_t code = 0;
    buildPhantoms(l, el.glyph, xMin, yMax, el, &code);
    if (code) return code;
    if (nc > 0) {
        if (int32_t simple = loadSimple(l, r, nc, el)) return simple;
        if (!l.hinted) return 0;
        return el.scaleFree ? hintElement(l, r, el, l.xppem, l.yppem) : hintScaledElement(l, r, el, el.accumulated);
    }
    if (nc == -1) {
        l.composite = true;
        el.composite = true;
        el.firstContour = l.contours;
        el.more = true;
        el.stage = kStageComponents;
    }
    return 0;
}

// Stage 2: the composite is fitted by its own metrics; a component that gives its metrics
// replaces them afterwards, so the composite takes that component's fitted advance.
int32_t finishComposite(Loader& l, SkelvTTElement& el) {
    el.stage = kStageReady;
    int32_t code = l.hinted && el.scaleFree && el.pointCount > 0 ? hintElement(l, el.record, el, l.xppem, l.yppem) : 0;
    if (el.haveMetrics) {
        el.phantomX[0] = el.metricsX[0], el.phantomX[1] = el.metricsX[1];
        el.phantomY[0] = el.metricsY[0], el.phantomY[1] = el.metricsY[1];
    }
    return code;
}

// Loads a glyph depth first without recursion: each element's stage says what it does next, and
// a component, once ready, is placed into its parent and freed. The top glyph's phantom points
// go to the loader.
int32_t SkelvTTEngine_LoadGlyph(Loader& l, uint32_t glyph, const Matrix& engine) {
    releaseAllElements(l);
    SkelvTTElement* el = takeElement(l);
    if (!el) return kSkelvTTNoElement;
    el->stage = kStageRead;
    el->glyph = glyph;
    el->accumulated = engine;
    el->scaleFree = true;
    int32_t code = 0;
    while (el && !code) {
        switch (el->stage) {
        case kStageRead: code = readElement(l, *el); break;
        case kStageComponents: {
            SkelvTTElement* child = nullptr;
            code = readComponent(l, *el, &child);
            if (child) el = child;
            break;
        }
        case kStageFinish: code = finishComposite(l, *el); break;
        default: {
            SkelvTTElement* parent = el->parent;
            if (parent) {
                code = placeComponent(l, *parent, *el);
            } else {
                std::memcpy(l.phantomX, el->phantomX, sizeof l.phantomX);
                std::memcpy(l.phantomY, el->phantomY, sizeof l.phantomY);
            }
            releaseElement(el);
            el = parent;
        }
        }
    }
    if (code) releaseAllElements(l);
    return code;
}

// The half of a + b rounded as the fixed-point division by 2.0 rounds it (half up when positive,
// toward zero when negative); a sum beyond 32 bits is halved toward zero.
int32_t mid(int32_t a, int32_t b) {
    int64_t sum = int64_t(a) + b;
    if (sum != int64_t(int32_t(sum))) return int32_t(sum / 2);
    return sum >= 0 ? int32_t((sum + 1) >> 1) : int32_t(sum / 2);
}

template <int N>
void segment(SkelvPathSink* sink, int32_t kind, int32_t* cur, const int32_t (&pts)[N]) {
    SkelvSegment s{};
    s.kind = kind;
    s.x0 = cur[0], s.y0 = cur[1];
    for (int i = 0; i < N; ++i) s.points[i] = pts[i];
    sink->handlers[kind - 1](sink, &s);
    cur[0] = s.points[N - 2], cur[1] = s.points[N - 1];
}

// Emits the contours (16.16 points) as move, line and quadratic segments.
void deliver(SkelvPathSink* sink, const int32_t* x, const int32_t* y, const uint8_t* on, const int32_t* ends,
             uint32_t contours) {
    int32_t cur[2] = {0, 0};
    int32_t first = 0;
    for (uint32_t c = 0; c < contours; ++c) {
        int32_t f = first, last = ends[c];
        first = last + 1;
        if (last <= f) continue;  // a contour of one point (or none) emits nothing
        int32_t mx = 0, my = 0, p = f;
        if (on[f]) {
            segment(sink, kSkelvMove, cur, {x[f], y[f]});
            mx = x[f], my = y[f];
            p = f + 1;
        } else if (on[last]) {
            segment(sink, kSkelvMove, cur, {x[last], y[last]});
            mx = x[last], my = y[last];
        } else {
            mx = mid(x[f], x[last]), my = mid(y[f], y[last]);
            segment(sink, kSkelvMove, cur, {mx, my});
        }
        for (; p <= last; ++p) {
            if (on[p]) {
                segment(sink, kSkelvLine, cur, {x[p], y[p]});
                continue;
            }
            if (p < last && on[p + 1]) {
                segment(sink, kSkelvQuadratic, cur, {x[p], y[p], x[p + 1], y[p + 1]});
                ++p;
            } else if (p < last) {
                segment(sink, kSkelvQuadratic, cur, {x[p], y[p], mid(x[p], x[p + 1]), mid(y[p], y[p + 1])});
            } else {
                segment(sink, kSkelvQuadratic, cur, {x[p], y[p], mx, my});
            }
        }
        if (on[f] && on[last]) segment(sink, kSkelvLine, cur, {x[f], y[f]});
    }
}

// The darkening of a stem of width w (per 1000 em) at size s.
int32_t SkelvScaler_TTDarkenAmount(int32_t s, int32_t w) {
    int32_t c = SkelvFixed_Mul(w, s);
    if (c < 500 * kOne) return SkelvFixed_Div(300 * kOne, s);
    if (c < 1000 * kOne) return SkelvFixed_Div(350 * kOne, s) - SkelvFixed_Mul(w, 6554);
    if (c < 1667 * kOne) return SkelvFixed_Div(250 * kOne, s);
    if (c >= 2333 * kOne) return 0;
    return SkelvFixed_Div(875 * kOne, s) - SkelvFixed_Mul(w, 0x6000);
}

// The point and contour counts of a maxp the engine can index.
bool maxpWithinLimits(const uint16_t* m) {
    if (m[kMaxPoints] > 0xFFF7 || m[kMaxCompositePoints] > 0xFFF7) return false;
    return m[kMaxContours] < 0x8000 && m[kMaxCompositeContours] < 0x8000;
}

void restoreSnapshot(SkelvTTHinter* h, const SkelvTTSnapshot& snap);

// The pointers the engine derived from the areas, once the areas are gone.
void forgetAreas(SkelvTTState* tt) {
    tt->x = tt->y = tt->contourEnd = nullptr;
    tt->onCurve = nullptr;
    tt->elements = nullptr;
    tt->hinter = nullptr;
}

// Every glyph starts from the state the CVT program left, whatever the last glyph's program did.
void startFromCvtResult(SkelvTTState* tt) {
    if (tt->hinter && tt->input.sizeArea && !tt->snapshots[0].stale && tt->snapshots[0].words)
        restoreSnapshot(tt->hinter, tt->snapshots[0]);
}

// The size set-up: the oversampling of the render mode, the engine's input, the font opened
// again and the per-size area allocated at the size the engine reports. 0, -1 (the font cannot
// be opened) or -4 (no memory).
int32_t SkelvScaler_TTSetupSize(SkelvScaler* s) {
    SkelvTTState* tt = &s->tt;
    SkelvTTEngineInput* in = &tt->input;
    tt->runFlags = 0;
    tt->aaMode = s->renderMode == 0 ? 0 : 7;
    tt->xFactor = s->renderMode == 1 ? 8 : s->renderMode == 2 ? 6 : 1;
    tt->yFactor = 1;
    in->pointSize = 72 * kOne, in->xResolution = in->yResolution = 1, in->pixelDiameter = 92682;
    in->getFragment = SkelvScaler_TTGetFragment;
    in->releaseFragment = SkelvScaler_TTReleaseFragment;
    in->client = s;
    if (!tt->engine) {
        SkelvError error = 0;
        tt->engine = SkelvAlloc(s->ops, &error, uint64_t(SkelvTTEngine_StateSize()), 0);
        if (!tt->engine) return -4;
        std::memset(tt->engine, 0, size_t(SkelvTTEngine_StateSize()));
    }
    in->stateBlock = tt->engine;
    // Both areas are sized anew by the engine for every size: storage, definitions, CVT,
    // programs and twilight zone start empty. Without them the engine refuses every glyph.
    SkelvFree(s->ops, in->glyphArea);
    SkelvFree(s->ops, in->sizeArea);
    in->glyphArea = in->sizeArea = nullptr;
    tt->glyphBytes = 0;
    forgetAreas(tt);
    if (SkelvTTEngine_OpenFont(in, &tt->output)) return -1;
    tt->transformDue = 1;
    tt->supersampled = 0;
    if (tt->output.sizeAreaSize > 0) {
        SkelvError error = 0;
        in->sizeArea = SkelvAlloc(s->ops, &error, tt->output.sizeAreaSize, 0);
        if (!in->sizeArea) return -4;
        std::memset(in->sizeArea, 0, tt->output.sizeAreaSize);
    }
    return 0;
}

// The per-glyph preparation: the glyph id checked, the size set up when the transform's linear
// part, the oversampling or the settings changed, the darkening amounts computed when the size or
// the darkening flag changed. False with the scaler's slot set.
bool SkelvScaler_TTPrepareGlyph(SkelvScaler* s, const SkelvTransform* t, int32_t oversampling, uint32_t glyphId) {
    SkelvTTState* tt = &s->tt;
    if (glyphId >= tt->maxp[kNumGlyphs]) {
        SkelvError_Set(&s->error, kGlyphBeyond);
        return false;
    }
    startFromCvtResult(tt);
    const int32_t linear[4] = {t->a, t->b, t->c, t->d};
    bool sizeChanged = tt->sizeStale || std::memcmp(linear, tt->lastLinear, sizeof linear) != 0 ||
                       tt->lastOversampling != oversampling;
    int32_t upem = SkelvFont::GetUnitsPerEm(s->font);
    if (sizeChanged) {
        std::memcpy(tt->lastLinear, linear, sizeof linear);
        tt->lastOversampling = oversampling;
        // A size that cannot be set up fails its glyph; the next glyph tries again (a font the
        // engine cannot open keeps failing until the transform or the settings change).
        if (SkelvScaler_TTSetupSize(s)) {
            SkelvError_Set(&s->error, kSizeSetupFailed);
            return false;
        }
        for (SkelvTTSnapshot& snap : tt->snapshots) snap.stale = 1;
        SkelvScaler_DecomposeTransform(s, t, oversampling);
        tt->sizeStale = 0;
    } else if (!(SkelvTTEngine_State(&tt->input) & 2)) {
        SkelvError_Set(&s->error, kSizeSetupFailed);
        return false;
    }
    int32_t darken = (s->renderFlags >> 1) & 1;
    if (!sizeChanged && darken == tt->darkenOn) return true;
    tt->darkenOn = darken;
    int32_t upem16 = upem * kOne, k = SkelvFixed_Div(1000 * kOne, upem16);
    int32_t size = s->sy, floored = size < 4 * kOne ? 4 * kOne : size;
    int32_t hx = s->boldX * kOne, hy = s->boldY * kOne;
    int32_t x = 0;
    if (hx > 0)
        x = SkelvFixed_Mul(std::max(hx, SkelvFixed_Div(upem16, floored)), k) / 2;
    else if (darken)
        x = SkelvScaler_TTDarkenAmount(floored, tt->stemWidth) / 2;
    int32_t yh = SkelvFixed_Mul(hy, k) / 2, yu = yh;
    if (hy == 0 && darken) yu = SkelvScaler_TTDarkenAmount(floored, 110 * kOne) / 2;
    tt->emboldenActive = x != 0;
    int32_t stem = SkelvFixed_Mul(x + tt->stemWidth, SkelvFixed_Div(size, 1000 * kOne));
    int32_t threshold = (SkelvFixed_Mul(255 * kOne, stem) / 2 + 0x8000) >> 16;
    tt->monoThreshold = threshold < 128 ? threshold : 128;
    tt->savedX = -SkelvFixed_Div(SkelvFixed_Mul(x, size), 1000 * kOne);
    tt->savedYHinted = SkelvFixed_Div(SkelvFixed_Mul(yh, size), 1000 * kOne);
    tt->savedYUnhinted = SkelvFixed_Div(SkelvFixed_Mul(yu, size), 1000 * kOne);
    return true;
}

// The darkening walk: every point moves along the control polygon by its edges' offsets.
struct SkelvTTEmboldenState {
    int32_t* x;
    int32_t* y;
    int32_t cx, cy;
    int64_t* area;
    int32_t cur = -1, prev = -1, prev2 = -1;
    int32_t offX = 0, offY = 0, offXPrev = 0, offYPrev = 0, offXPrev2 = 0;
    bool nearVertical = false, nearVerticalPrev = false, nearVerticalPrev2 = false;
    bool wholeY = false;
};

bool opposite(int32_t a, int32_t b) { return (a < 0 && b > 0) || (a > 0 && b < 0); }

// The offsets of the edge from a to b (16.16 points) and its share of the signed area.
void SkelvTTEmbolden_EdgeOffsets(SkelvTTEmboldenState& w, int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    w.offX = w.offY = 0;
    w.nearVertical = false;
    int64_t ex = int64_t(bx) - ax, ey = int64_t(by) - ay;
    if (ex == 0 && ey == 0) return;
    *w.area += int64_t(ax) * by - int64_t(ay) * bx;
    if (w.cx == 0 && w.cy == 0) return;
    int64_t aex = ex < 0 ? -ex : ex, aey = ey < 0 ? -ey : ey;
    if (aex > 2 * aey) {
        int32_t acy = w.cy < 0 ? -w.cy : w.cy;
        w.offY = ex >= 0 ? acy + w.cy : acy - w.cy;
    } else if (aey <= 2 * aex) {
        w.offX = ey >= 0 ? SkelvFixed_Mul(45875, w.cx) : SkelvFixed_Mul(-45874, w.cx);
    } else {
        w.offX = ey >= 0 ? w.cx : -w.cx;
        w.nearVertical = aey > 8 * aex;
    }
    if (w.wholeY) w.offY = w.offY / kOne * kOne;
}

// Moves the points named by cur, prev and prev2 by the edge's offsets.
void SkelvTTEmbolden_Apply(SkelvTTEmboldenState& w) {
    int32_t* x = w.x;
    int32_t* y = w.y;
    if (w.cur >= 0) {
        y[w.cur] = sat(int64_t(y[w.cur]) + w.offY), x[w.cur] = sat(int64_t(x[w.cur]) + w.offX);
        if (w.nearVertical && w.offXPrev != 0 && w.prev >= 0) {
            x[w.prev] = sat(int64_t(x[w.prev]) + w.offX - w.offXPrev);
            w.offXPrev = w.offX;
        }
    }
    if (w.prev < 0) return;
    if (w.offYPrev == 0)
        y[w.prev] = sat(int64_t(y[w.prev]) + w.offY);
    else if (w.offY != 0 && opposite(w.offY, w.offYPrev))
        y[w.prev] = sat(int64_t(y[w.prev]) + w.offY - w.offYPrev);
    if (w.offXPrev == 0) {
        x[w.prev] = sat(int64_t(x[w.prev]) + w.offX);
        return;
    }
    if (w.offX != 0 && opposite(w.offX, w.offXPrev)) {
        if (!w.nearVertical && !w.nearVerticalPrev) x[w.prev] = sat(int64_t(x[w.prev]) - w.offXPrev), w.offXPrev = 0;
        if (w.cur >= 0 && !w.nearVertical) w.offX /= 2, x[w.cur] = sat(int64_t(x[w.cur]) - w.offX);
        if (w.prev2 >= 0 && !w.nearVerticalPrev && !w.nearVerticalPrev2)
            x[w.prev2] = sat(int64_t(x[w.prev2]) - w.offXPrev2 / 2);
    }
}

// The walk moves on to the next vertex: the edge's offsets become the history.
void shiftHistory(SkelvTTEmboldenState& w, int32_t vertex) {
    w.prev2 = w.prev, w.prev = vertex;
    w.offXPrev2 = w.offXPrev, w.offXPrev = w.offX, w.offYPrev = w.offY;
    w.nearVerticalPrev2 = w.nearVerticalPrev, w.nearVerticalPrev = w.nearVertical;
}

int32_t mid(int32_t a, int32_t b);

// fitted: the glyph was hinted by its own instructions at the normal scale; its vertical offsets
// are then whole pixels (truncated), from the hinted amount.
void embolden(SkelvTTState* tt, int64_t* area, uint32_t contours, bool fitted) {
    SkelvTTEmboldenState w{tt->x, tt->y, tt->darkenX, fitted ? tt->darkenYHinted : tt->darkenYUnhinted, area};
    w.wholeY = fitted;
    const uint8_t* on = tt->onCurve;
    int32_t first = 0;
    for (uint32_t c = 0; c < contours; ++c) {
        int32_t f = first, l = tt->contourEnd[c];
        first = l + 1;
        if (l <= f) continue;
        w.prev = w.prev2 = -1;
        w.offXPrev = w.offYPrev = w.offXPrev2 = 0;
        w.nearVerticalPrev = w.nearVerticalPrev2 = false;
        int32_t sx, sy, start;
        enum { kStartFirst, kStartLast, kStartMiddle } kind;
        if (on[f]) {
            sx = w.x[f], sy = w.y[f], w.prev = f, start = f + 1, kind = kStartFirst;
        } else if (on[l]) {
            sx = w.x[l], sy = w.y[l], start = f, kind = kStartLast;  // the last point takes no start share
        } else {
            sx = mid(w.x[f], w.x[l]), sy = mid(w.y[f], w.y[l]), start = f, kind = kStartMiddle;
        }
        int32_t vx = sx, vy = sy;
        for (int32_t p = start; p <= l; ++p) {
            int32_t px = w.x[p], py = w.y[p];
            SkelvTTEmbolden_EdgeOffsets(w, vx, vy, px, py);
            w.cur = p;
            SkelvTTEmbolden_Apply(w);
            shiftHistory(w, p);
            vx = px, vy = py;
            if (!on[p] && p + 1 <= l && !on[p + 1]) {
                int32_t mx = mid(vx, w.x[p + 1]), my = mid(vy, w.y[p + 1]);
                SkelvTTEmbolden_EdgeOffsets(w, vx, vy, mx, my);
                w.cur = -1;
                SkelvTTEmbolden_Apply(w);
                shiftHistory(w, -1);
                vx = mx, vy = my;
            }
        }
        if (kind == kStartFirst) {
            SkelvTTEmbolden_EdgeOffsets(w, vx, vy, sx, sy);
            if (w.nearVertical) {
                w.x[l] = sat(int64_t(w.x[l]) + w.offX - w.offXPrev);
                w.x[f] = sat(int64_t(sx) + w.offX);
            } else {
                w.cur = -1, w.prev = l;
                SkelvTTEmbolden_Apply(w);
                int32_t mx = w.x[f] - sx, my = w.y[f] - sy;
                if (mx == 0)
                    w.x[f] = sat(int64_t(w.x[f]) + w.offX);
                else if (w.offX != 0 && opposite(mx, w.offX))
                    w.x[f] -= mx / 2;
                if (my == 0)
                    w.y[f] = sat(int64_t(w.y[f]) + w.offY);
                else if (w.offY != 0 && opposite(my, w.offY))
                    w.y[f] = sat(int64_t(sy) + w.offY);
            }
        } else if (kind == kStartMiddle) {
            SkelvTTEmbolden_EdgeOffsets(w, vx, vy, sx, sy);
            w.cur = -1, w.prev = l;
            SkelvTTEmbolden_Apply(w);
        }
    }
}

// After hinting in the anti-aliased modes the hinted x coordinates are fitted back onto the
// unhinted ones (least squares, scale limited to about 1/1.125..1.125, shift to one pixel): the
// glyph keeps its hinted structure and regains its width and place along the oversampled axis.
// A composite's reference is its placed components, so only its own instructions' moves are
// fitted back.
void refit(SkelvTTState* tt, uint32_t n) {
    bool alongX = tt->xFactor != 1;
    const int32_t* a = alongX ? tt->hinter->ox : tt->hinter->oy;
    int32_t* b = alongX ? tt->x : tt->y;
    int64_t sa = 0, sb = 0, saa = 0, sab = 0;
    int32_t lo = b[0], hi = b[0];
    for (uint32_t i = 0; i < n; ++i) {
        sa += a[i], sb += b[i], saa += int64_t(a[i]) * a[i], sab += int64_t(a[i]) * b[i];
        lo = std::min(lo, b[i]), hi = std::max(hi, b[i]);
    }
    int64_t count = n;
    int64_t c = (sab - sa * sb / count) >> 6;
    int64_t k1 = c == 0 ? 64 : (saa - sa * sa / count) / c;
    int64_t e = int64_t(hi) - lo;
    int64_t k2 = (e >> 6) == 0 ? 64 : (e + 64) / (e >> 6);
    int64_t u = std::min<int64_t>(k2, 72);
    int64_t k = k1 > u ? u : std::max<int64_t>(k1, 4096 / u);
    int64_t o = (sa - ((k * sb) >> 6)) / count;
    o = std::clamp<int64_t>(o, -64, 64);
    for (uint32_t i = 0; i < n; ++i) b[i] = sat(((int64_t(b[i]) * k) >> 6) + o);
}

void twilightZone(SkelvTTHinter* h, SkelvTTZone* z) {
    uint32_t n = h->twilightPoints;
    int32_t* t = h->twilight;
    *z = SkelvTTZone{t, t + n, t + 2 * n,   t + 3 * n, t + 4 * n, t + 5 * n, h->twilightTouch, &h->twilightEnd,
                     0, n,     n ? 1u : 0u, n,         nullptr};
}

// The bytes of one snapshot: storage, CVT, the twilight points' six coordinates, then the
// default and current graphics-state blocks.
uint64_t snapshotWords(const SkelvTTHinter* h) {
    return uint64_t(h->g.storageSize) + h->g.cvtCount + 6ull * h->twilightPoints;
}
uint64_t snapshotBytes(const SkelvTTHinter* h) { return 4 * snapshotWords(h) + 2 * sizeof(SkelvTTGraphics); }

void saveSnapshot(const SkelvTTHinter* h, SkelvTTSnapshot& snap) {
    const SkelvTTGlobalState& g = h->g;
    int32_t* w = snap.words;
    std::memcpy(w, g.storage, size_t(g.storageSize) * 4);
    std::memcpy(w + g.storageSize, g.cvt, size_t(g.cvtCount) * 4);
    std::memcpy(w + g.storageSize + g.cvtCount, h->twilight, size_t(h->twilightPoints) * 6 * 4);
    auto* blocks = reinterpret_cast<uint8_t*>(w + snapshotWords(h));
    std::memcpy(blocks, &g.defaults, sizeof g.defaults);
    std::memcpy(blocks + sizeof g.defaults, &g.current, sizeof g.current);
}

void restoreSnapshot(SkelvTTHinter* h, const SkelvTTSnapshot& snap) {
    SkelvTTGlobalState& g = h->g;
    const int32_t* w = snap.words;
    std::memcpy(g.storage, w, size_t(g.storageSize) * 4);
    std::memcpy(g.cvt, w + g.storageSize, size_t(g.cvtCount) * 4);
    std::memcpy(h->twilight, w + g.storageSize + g.cvtCount, size_t(h->twilightPoints) * 6 * 4);
    std::memset(h->twilightTouch, 0, h->twilightPoints);
    const auto* blocks = reinterpret_cast<const uint8_t*>(w + snapshotWords(h));
    std::memcpy(&g.defaults, blocks, sizeof g.defaults);
    std::memcpy(&g.current, blocks + sizeof g.defaults, sizeof g.current);
}

// Runs the font or the CVT program from empty storage, outside any glyph (its glyph zone holds
// no points).
int32_t runSizeProgram(SkelvTTHinter* h, SkelvTTState* tt, bool fontProgram) {
    SkelvTTGlobalState& g = h->g;
    std::memset(g.storage, 0, size_t(g.storageSize) * 4);
    SkelvTTZone twilight,
        none{h->ox, h->oy, h->ox, h->oy, h->oox, h->ooy, h->touch, tt->contourEnd, 0, 0, 0, 0, nullptr};
    twilightZone(h, &twilight);
    SkelvTTRenderInfo info{tt->aaMode, tt->xFactor, tt->yFactor, 0};
    tt->stackUsed = 1;
    int32_t result = fontProgram ? SkelvTTInterp_RunFontProgram(&twilight, &none, &g, &info)
                                 : SkelvTTInterp_RunCvtProgram(&twilight, &none, &g, &info);
    tt->runFlags |= info.runFlags;
    return result;
}

// Retry requests of a hinted load in the anti-aliased modes.
constexpr int32_t kRetryUnhinted = -20, kRetrySupersampled = -19;
// The load's flag word: the density limit in the low byte, the density test, hinting asked.
constexpr uint32_t kDensityLimit = 128, kDensityTest = 0x100, kHintingAsked = 0x200;
constexpr int32_t kDensestSize = 32 * kOne;  // larger sizes are never supersampled

// The run's density accumulator: the low byte of its flags.
constexpr uint32_t kDensityAccumulator = 0xFF;

// Whether the hinted glyph is too detailed for its size: the distance its contours travel
// along the oversampled axis, per pixel per em, added to what the run accumulated so far,
// against the square of the size.
bool tooDense(SkelvScaler* s, const Loader& l) {
    SkelvTTState* tt = &s->tt;
    const int32_t* v = tt->xFactor != 1 ? tt->x : tt->y;
    int64_t travel = 0;
    int32_t first = 0;
    for (uint32_t c = 0; c < l.contours; ++c) {
        int32_t f = first, last = tt->contourEnd[c];
        first = last + 1;
        if (last <= f) continue;
        for (int32_t p = f; p < last; ++p) travel += std::abs(int64_t(v[p + 1]) - v[p]);
        travel += std::abs(int64_t(v[f]) - v[last]);
    }
    int64_t ppem = std::max<int64_t>((std::max(l.xppem, l.yppem) + 0x8000) >> 16, 1);
    uint32_t density = uint32_t(std::min<int64_t>((travel / ppem + 2) / 4 + (tt->runFlags & kDensityAccumulator), 255));
    tt->runFlags = (tt->runFlags & ~kDensityAccumulator) | density;
    uint32_t size = uint32_t((int64_t(s->sy) + 0x8000) >> 16);
    uint32_t area = size < 6 ? 36 : size * size;
    return density * 256 / area > kDensityLimit;
}

}  // namespace

// The engine's state block: what it read from the font when it was opened, its transform and
// scales, the caller's areas it last derived its pointers from, and the loader of the glyph
// being fitted.
struct SkelvTTEngine {
    struct {
        uint32_t length, tag;
    } tables[7];  // loca, maxp, cvt, prep, glyf, fpgm, hdmx
    int32_t unitsPerEm, indexToLocFormat, integerPpem, ascender, descender;
    uint32_t maxpVersion;
    uint16_t maxp[14];
    int32_t state;
    bool hintingPossible, cvtProgramPending, fontProgramPending, programsCopied;
    Matrix matrix;  // the transform's 2x2 part
    const void* glyphAreaSeen;
    const void* sizeAreaSeen;
    Loader loader;  // the transform's scales; the glyph's points and contours once fitted
    uint32_t glyphId;
};

namespace {

constexpr int32_t kStateSize = 644;
static_assert(sizeof(SkelvTTEngine) <= kStateSize);
constexpr int32_t kFontOpened = 2, kTransformSet = 4, kGlyphSet = 8, kGridFitted = 16;
constexpr uint32_t kCvtTag = SkelvTag('c', 'v', 't', ' ');
constexpr uint32_t kFpgmTag = SkelvTag('f', 'p', 'g', 'm'), kPrepTag = SkelvTag('p', 'r', 'e', 'p');
constexpr int kCvtTable = 2, kPrepTable = 3, kFpgmTable = 5;
constexpr uint32_t kLargestTable = 0x7FFFFFF;  // larger cvt, fpgm or prep tables are taken as absent
constexpr uint32_t kHintingOff = 0x400, kHintedAcross = 0x800;
constexpr uint64_t kLargestGlyphArea = 512000;

// Carves an area into arrays, each on an 8-byte boundary.
struct Carver {
    uint64_t at = 0;
    uint64_t take(uint64_t bytes) {
        uint64_t start = at;
        at = (at + bytes + 7) & ~uint64_t(7);
        return start;
    }
};

// Where the arrays of the per-glyph area lie: the glyph zone's points (the last element's
// phantom points follow its outline points), contour ends, the element pool, the stack.
struct GlyphAreaLayout {
    uint32_t points, contours, elements, stack;
    uint64_t x, y, ox, oy, oox, ooy, onCurve, touch, contourEnd, pool, stackAt, size;
};

GlyphAreaLayout glyphAreaLayout(const uint16_t* m) {
    GlyphAreaLayout a{};
    a.points = uint32_t(std::max(m[kMaxPoints], m[kMaxCompositePoints])) + kPhantoms;
    a.contours = uint32_t(std::max(m[kMaxContours], m[kMaxCompositeContours])) + 1;
    a.elements = std::max<uint32_t>(2, m[kMaxComponentDepth] + 1u) + std::max<uint32_t>(3, m[kMaxComponentElements]);
    a.stack = std::max<uint32_t>(1, m[kMaxStackElements]);
    uint64_t room = uint64_t(a.points) + kPhantoms;
    Carver c;
    a.x = c.take(4 * room), a.y = c.take(4 * room);
    a.ox = c.take(4 * room), a.oy = c.take(4 * room), a.oox = c.take(4 * room), a.ooy = c.take(4 * room);
    a.onCurve = c.take(room), a.touch = c.take(room);
    a.contourEnd = c.take(4ull * a.contours);
    a.pool = c.take(sizeof(SkelvTTElement) * uint64_t(a.elements));
    a.stackAt = c.take(4ull * a.stack);
    a.size = c.at + 4;
    return a;
}

// Where the arrays of the per-size area lie: the interpreter's state, storage, definitions,
// CVT, the two programs, the twilight zone, and 1024 bytes to spare.
struct SizeAreaLayout {
    uint32_t cvtEntries, fpgmLength, prepLength;
    uint64_t storage, functions, idefs, cvt, fpgm, prep, twilight, twilightTouch, size;
};

SizeAreaLayout sizeAreaLayout(const SkelvTTEngine* e) {
    const uint16_t* m = e->maxp;
    auto length = [&](int table) { return e->tables[table].length > kLargestTable ? 0 : e->tables[table].length; };
    SizeAreaLayout a{};
    a.cvtEntries = length(kCvtTable) / 2;
    a.fpgmLength = length(kFpgmTable), a.prepLength = length(kPrepTable);
    uint64_t twilight = m[kMaxTwilightPoints];
    Carver c;
    c.take(sizeof(SkelvTTHinter));
    a.storage = c.take(4ull * m[kMaxStorage]);
    a.functions = c.take(sizeof(SkelvTTDef) * (m[kMaxFunctionDefs] + 1ull));
    a.idefs = c.take(sizeof(SkelvTTDef) * (m[kMaxInstructionDefs] + 1ull));
    a.cvt = c.take(4ull * a.cvtEntries);
    a.fpgm = c.take(a.fpgmLength), a.prep = c.take(a.prepLength);
    a.twilight = c.take(24 * twilight), a.twilightTouch = c.take(twilight + 1);
    a.size = c.at + 1024 + 4;
    return a;
}

// Points the scaler's TrueType record and the interpreter's state into the caller's two areas.
void deriveAreas(SkelvTTEngine* e, SkelvTTEngineInput* in, SkelvTTState* tt) {
    auto* ga = static_cast<uint8_t*>(in->glyphArea);
    auto* sa = static_cast<uint8_t*>(in->sizeArea);
    const GlyphAreaLayout gl = glyphAreaLayout(e->maxp);
    const SizeAreaLayout sl = sizeAreaLayout(e);
    auto ints = [](uint8_t* base, uint64_t at) { return reinterpret_cast<int32_t*>(base + at); };
    tt->x = ints(ga, gl.x), tt->y = ints(ga, gl.y);
    tt->onCurve = ga + gl.onCurve;
    tt->contourEnd = ints(ga, gl.contourEnd);
    tt->pointCapacity = gl.points, tt->contourCapacity = gl.contours;
    tt->elements = reinterpret_cast<SkelvTTElement*>(ga + gl.pool);
    tt->elementCount = gl.elements;
    auto* h = reinterpret_cast<SkelvTTHinter*>(sa);
    tt->hinter = h;
    h->ox = ints(ga, gl.ox), h->oy = ints(ga, gl.oy), h->oox = ints(ga, gl.oox), h->ooy = ints(ga, gl.ooy);
    h->touch = ga + gl.touch;
    SkelvTTGlobalState& g = h->g;
    g.stack = ints(ga, gl.stackAt), g.stackSize = gl.stack;
    g.storage = ints(sa, sl.storage), g.storageSize = e->maxp[kMaxStorage];
    g.functions = reinterpret_cast<SkelvTTDef*>(sa + sl.functions), g.functionCount = e->maxp[kMaxFunctionDefs];
    g.idefs = reinterpret_cast<SkelvTTDef*>(sa + sl.idefs), g.idefCapacity = e->maxp[kMaxInstructionDefs];
    g.cvt = ints(sa, sl.cvt), g.cvtCount = sl.cvtEntries;
    h->fpgm = sa + sl.fpgm, h->prep = sa + sl.prep;
    g.fontProgram = h->fpgm, g.cvtProgram = h->prep;
    h->twilightPoints = e->maxp[kMaxTwilightPoints];
    h->twilightEnd = int32_t(h->twilightPoints) - 1;
    h->twilight = ints(sa, sl.twilight), h->twilightTouch = sa + sl.twilightTouch;
    e->glyphAreaSeen = in->glyphArea, e->sizeAreaSeen = in->sizeArea;
}

// Copies a whole program table into the per-size area; a table that cannot be had is taken as
// absent (length 0).
uint32_t copyProgram(SkelvTTEngineInput* in, uint32_t tag, uint32_t length, uint8_t* into) {
    if (length == 0) return 0;
    const uint8_t* p = in->getFragment(tag, 0, length, in->client);
    if (!p) return 0;
    std::memcpy(into, p, length);
    in->releaseFragment(p, in->client);
    return length;
}

void hintingFailed(SkelvTTEngine* e, SkelvTTState* tt) {
    e->hintingPossible = false;
    tt->runFlags = (tt->runFlags & ~(kHintingOff | kHintedAcross)) | kHintingOff;
}

// The CVT program for the current scale's slot: run over a freshly scaled CVT, an empty twilight
// zone and empty storage when the slot is stale, its result kept; otherwise the kept result
// copied back. Returns the program's own result, or -4 (no snapshot memory), -1 (no snapshot),
// 0x1408 (no cvt table).
int32_t runOrRestoreCvtProgram(SkelvTTEngine* e, SkelvTTEngineInput* in, SkelvTTState* tt) {
    auto* s = static_cast<SkelvScaler*>(in->client);
    SkelvTTSnapshot& snap = tt->snapshots[tt->supersampled ? 1 : 0];
    SkelvTTHinter* h = tt->hinter;
    SkelvTTGlobalState& g = h->g;
    if (!snap.stale) {
        if (!snap.words) return -1;
        restoreSnapshot(h, snap);
        // A size whose programs failed stays unhinted at either scale.
        if (!snap.possible) hintingFailed(e, tt);
        return 0;
    }
    SkelvTTInterp_SetDefaults(&g, in->pixelDiameter);
    if (g.cvtCount) {
        const uint8_t* p = in->getFragment(kCvtTag, 0, e->tables[kCvtTable].length, in->client);
        if (!p) return kSkelvTTNoFragment;
        for (uint32_t i = 0; i < g.cvtCount; ++i)
            g.cvt[i] = SkelvFixed_Mul(int16_t(uint16_t(p[2 * i] << 8 | p[2 * i + 1])), g.cvtScale);
        in->releaseFragment(p, in->client);
    }
    std::memset(h->twilight, 0, size_t(h->twilightPoints) * 6 * 4);
    std::memset(h->twilightTouch, 0, h->twilightPoints);
    int32_t result = runSizeProgram(h, tt, false);
    SkelvFree(s->ops, snap.words);
    snap.bytes = snapshotBytes(h);
    SkelvError error = 0;
    snap.words = static_cast<int32_t*>(SkelvAlloc(s->ops, &error, snap.bytes, 0));
    if (!snap.words) return snap.bytes = 0, -4;
    saveSnapshot(h, snap);
    snap.stale = 0;
    snap.possible = result == 0;
    return result;
}

// The checks every call starts with; null with *code set when one fails.
SkelvTTEngine* engineOf(SkelvTTEngineInput* in, bool areas, int32_t needed, int32_t* code) {
    auto* e = static_cast<SkelvTTEngine*>(in->stateBlock);
    *code = !e                                           ? kSkelvTTNoStateBlock
            : !in->getFragment                           ? kSkelvTTNoGetFragment
            : !in->releaseFragment                       ? kSkelvTTNoReleaseFragment
            : areas && (!in->glyphArea || !in->sizeArea) ? kSkelvTTNoArea
            : (e->state & needed) != needed              ? kSkelvTTOutOfSequence
                                                         : 0;
    return *code ? nullptr : e;
}

}  // namespace

int32_t SkelvTTEngine_StateSize() { return kStateSize; }

int32_t SkelvTTEngine_State(const SkelvTTEngineInput* input) {
    return input->stateBlock ? static_cast<const SkelvTTEngine*>(input->stateBlock)->state : 0;
}

int32_t SkelvTTEngine_OpenFont(SkelvTTEngineInput* in, SkelvTTEngineOutput* out) {
    int32_t code = 0;
    SkelvTTEngine* e = engineOf(in, false, 0, &code);
    if (!e) return code;
    e = new (in->stateBlock) SkelvTTEngine{};
    auto* s = static_cast<SkelvScaler*>(in->client);
    SkelvFont* font = s->font;
    const struct {
        uint32_t tag;
        SkelvTable* table;
    } tables[7] = {{SkelvTag('l', 'o', 'c', 'a'), SkelvFont_GetLocaTable(font)},
                   {SkelvTag('m', 'a', 'x', 'p'), SkelvFont_GetMaxpTable(font)},
                   {kCvtTag, SkelvFont_GetCvtTable(font)},
                   {kPrepTag, SkelvFont_GetPrepTable(font)},
                   {kGlyf, SkelvFont_GetGlyfTable(font)},
                   {kFpgmTag, SkelvFont_GetFpgmTable(font)},
                   {SkelvTag('h', 'd', 'm', 'x'), SkelvFont_GetHdmxTable(font)}};
    for (int i = 0; i < 7; ++i) {
        uint64_t length = tables[i].table ? tables[i].table->GetLength(tables[i].table) : 0;
        e->tables[i] = {uint32_t(std::min<uint64_t>(length, UINT32_MAX)), tables[i].tag};
    }
    e->unitsPerEm = SkelvFont::GetUnitsPerEm(font);
    e->indexToLocFormat = font->indexToLocFormat;
    e->integerPpem = SkelvFont_ForcesIntegerPpem(font);
    e->ascender = font->ascender, e->descender = font->descender;
    if (e->unitsPerEm < 16 || e->unitsPerEm > 16384) return kSkelvTTBadUnitsPerEm;
    if (e->tables[1].length < kMaxpLength) return kSkelvTTOutsideTable;
    const uint8_t* p = in->getFragment(tables[1].tag, 0, kMaxpLength, in->client);
    if (!p) return kSkelvTTNoFragment;
    e->maxpVersion = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    for (int i = 0; i < 14; ++i) e->maxp[i] = uint16_t((p[4 + 2 * i] << 8) | p[5 + 2 * i]);
    in->releaseFragment(p, in->client);
    // A new per-glyph area is cleared whole: at most 512,000 bytes of it.
    if (!maxpWithinLimits(e->maxp) || glyphAreaLayout(e->maxp).size > kLargestGlyphArea) return kSkelvTTBadLimit;
    out->stateSize = uint32_t(kStateSize);
    out->glyphAreaSize = uint32_t(glyphAreaLayout(e->maxp).size);
    out->sizeAreaSize = uint32_t(sizeAreaLayout(e).size);
    e->state = kFontOpened;
    e->fontProgramPending = true;
    return 0;
}

int32_t SkelvTTEngine_SetTransform(SkelvTTEngineInput* in, SkelvTTEngineOutput*, SkelvTTState* info) {
    int32_t code = 0;
    SkelvTTEngine* e = engineOf(in, true, kFontOpened, &code);
    if (!e) return code;
    auto* s = static_cast<SkelvScaler*>(in->client);
    if (!e->programsCopied) new (in->sizeArea) SkelvTTHinter{};
    deriveAreas(e, in, info);
    SkelvTTHinter* h = info->hinter;
    SkelvTTGlobalState& g = h->g;
    e->hintingPossible = true;
    e->cvtProgramPending = true;
    if (!e->programsCopied) {
        const SizeAreaLayout sl = sizeAreaLayout(e);
        g.fontProgramLength = copyProgram(in, kFpgmTag, sl.fpgmLength, h->fpgm);
        g.cvtProgramLength = copyProgram(in, kPrepTag, sl.prepLength, h->prep);
        e->programsCopied = true;
    }
    // The translation row is applied after loading; a perspective column is folded into the 2x2
    // part. The point size (72) and resolutions (1) leave the matrix as it is.
    const int32_t(*m)[3] = in->matrix;
    Matrix t{m[0][0], m[0][1], m[1][0], m[1][1]};
    if ((m[0][2] != 0 || m[1][2] != 0) && m[2][2] != 0) {
        auto fold = [&](int32_t v, int32_t p, int32_t q) {
            return sat(int64_t(v) - SkelvTTMath_MulDiv(p, q, m[2][2]));
        };
        t = Matrix{fold(t.m00, m[0][2], m[2][0]), fold(t.m01, m[0][2], m[2][1]), fold(t.m10, m[1][2], m[2][0]),
                   fold(t.m11, m[1][2], m[2][1])};
    }
    e->matrix = t;
    auto larger = [](int32_t a, int32_t b) {
        return int32_t(std::min<int64_t>(std::max(std::abs(int64_t(a)), std::abs(int64_t(b))), INT32_MAX));
    };
    int32_t xppem = larger(t.m00, t.m01), yppem = larger(t.m10, t.m11);
    const int32_t matrixXppem = xppem, matrixYppem = yppem;
    if (e->integerPpem) xppem = (xppem + 0x8000) & ~0xFFFF, yppem = (yppem + 0x8000) & ~0xFFFF;
    Loader& l = e->loader;
    l = Loader{s, s->font, info, {}, {}};
    l.xs.setup(xppem, e->unitsPerEm);
    l.ys.setup(yppem, e->unitsPerEm);
    l.xppem = xppem, l.yppem = yppem;
    l.matrixXppem = matrixXppem, l.matrixYppem = matrixYppem;
    // What the programs are told of the size.
    g.ppem = int32_t((int64_t(std::max(xppem, yppem)) + 0x8000) >> 16);
    g.xScale = l.xs.factor, g.yScale = l.ys.factor;
    g.cvtScale = xppem >= yppem ? l.xs.factor : l.ys.factor;
    g.squarePixels = xppem == yppem;
    g.ratioX = xppem < yppem ? SkelvFixed_Div(xppem, yppem) : kOne;
    g.ratioY = xppem < yppem ? kOne : SkelvFixed_Div(yppem, xppem);
    g.rotated = m[0][0] != 0 && m[0][1] != 0;
    g.stretched = xppem != yppem;
    if (e->fontProgramPending) {
        SkelvTTInterp_SetDefaults(&g, in->pixelDiameter);
        if (runSizeProgram(h, info, true)) {
            hintingFailed(e, info);
            e->cvtProgramPending = false;
        }
        e->fontProgramPending = false;
    }
    e->state = kFontOpened | kTransformSet;
    return 0;
}

int32_t SkelvTTEngine_SetGlyph(SkelvTTEngineInput* in, SkelvTTEngineOutput*) {
    int32_t code = 0;
    SkelvTTEngine* e = engineOf(in, true, kFontOpened | kTransformSet, &code);
    if (!e) return code;
    if (in->glyphId >= e->maxp[kNumGlyphs]) return kSkelvTTGlyphOutOfRange;
    e->glyphId = in->glyphId;
    e->state = kFontOpened | kTransformSet | kGlyphSet;
    return 0;
}

int32_t SkelvTTEngine_GridFit(SkelvTTEngineInput* in, SkelvTTEngineOutput* out, SkelvTTState* tt, int32_t hinted) {
    int32_t code = 0;
    SkelvTTEngine* e = engineOf(in, true, kFontOpened | kTransformSet | kGlyphSet, &code);
    if (!e) return code;
    // The glyph run re-allocates the per-glyph area.
    if (in->glyphArea != e->glyphAreaSeen || in->sizeArea != e->sizeAreaSeen) deriveAreas(e, in, tt);
    auto* s = static_cast<SkelvScaler*>(in->client);
    Loader& l = e->loader;
    l.points = l.contours = 0;
    l.components = 0;
    l.composite = false;
    l.runFlags = 0;
    l.hadInstructions = false;
    bool hint = hinted != 0;
    if (hint && !e->hintingPossible) {
        hint = false;
        e->cvtProgramPending = false;
    } else if (hint && e->cvtProgramPending) {
        e->cvtProgramPending = false;
        if (int32_t result = runOrRestoreCvtProgram(e, in, tt)) {
            hintingFailed(e, tt);
            return result;
        }
    }
    tt->runFlags &= ~kHintedAcross;
    SkelvTTHinter* h = tt->hinter;
    // A CVT program may switch grid-fitting off for the whole size.
    if (hint && (h->g.defaults.instructControl & 1)) tt->runFlags |= kHintingOff;
    l.hinted = hint && e->hintingPossible && !(h->g.defaults.instructControl & 1);
    l.twilight = SkelvTTZone{};
    if (l.hinted) twilightZone(h, &l.twilight);
    code = SkelvTTEngine_LoadGlyph(l, e->glyphId, e->matrix);
    tt->runFlags |= l.runFlags;
    tt->hasInstructions = l.hadInstructions;
    bool aa = tt->aaMode == 7;
    if (!code && l.hinted && aa && (tt->loadFlags & kHintingAsked) && l.hadInstructions && !(l.runFlags & 0x800))
        code = kRetryUnhinted;
    if (!code && l.hinted && aa && l.points > 0) refit(tt, l.points);
    if (!code && (tt->loadFlags & kDensityTest) && s->sy <= kDensestSize && l.hinted && aa && tooDense(s, l))
        code = kRetrySupersampled;
    if (code) return code;
    out->advanceX = sat((int64_t(l.phantomX[1]) - l.phantomX[0]) * 1024);
    out->advanceY = sat((int64_t(l.phantomY[1]) - l.phantomY[0]) * 1024);
    out->verticalAdvanceX = sat((int64_t(l.phantomX[2]) - l.phantomX[3]) * 1024);
    out->verticalAdvanceY = sat((int64_t(l.phantomY[2]) - l.phantomY[3]) * 1024);
    e->state = kFontOpened | kTransformSet | kGlyphSet | kGridFitted;
    return 0;
}

namespace {

// Every glyph starts from a zeroed per-glyph area. A new area is zeroed whole; otherwise only
// what the glyphs since the last clearing wrote is (a small glyph uses a few hundred bytes of an
// area sized for the font's largest).
void clearGlyphArea(SkelvTTState* tt, bool fresh) {
    auto* area = static_cast<uint8_t*>(tt->input.glyphArea);
    if (fresh) {
        std::memset(area, 0, tt->glyphBytes);
    } else {
        const GlyphAreaLayout gl = glyphAreaLayout(static_cast<const SkelvTTEngine*>(tt->engine)->maxp);
        uint64_t points = std::min<uint64_t>(tt->pointsUsed, uint64_t(gl.points) + kPhantoms);
        for (uint64_t at : {gl.x, gl.y, gl.ox, gl.oy, gl.oox, gl.ooy}) std::memset(area + at, 0, 4 * points);
        std::memset(area + gl.onCurve, 0, points);
        std::memset(area + gl.touch, 0, points);
        std::memset(area + gl.contourEnd, 0, 4 * std::min(tt->contoursUsed, gl.contours));
        std::memset(area + gl.pool, 0, sizeof(SkelvTTElement) * std::min(tt->elementsUsed, gl.elements));
        if (tt->stackUsed) std::memset(area + gl.stackAt, 0, 4ull * gl.stack);
    }
    tt->pointsUsed = tt->contoursUsed = tt->elementsUsed = 0;
    tt->stackUsed = 0;
}

// One run of the engine for the glyph: the per-glyph area resized to what the engine asked for
// and zeroed, the transform set when a new one is due, the glyph set and fitted; a glyph whose
// instructions (or CVT program) fail is fitted again unhinted. 0, or the retry requests -19 and
// -20, or -4 (no memory, no table fragment, no glyph), -8 (the glyph cannot be loaded), -12 (no
// transform).
int32_t SkelvScaler_TTRunEngine(SkelvScaler* s, const SkelvTransform* t, int32_t supersample, bool hinting) {
    SkelvTTState* tt = &s->tt;
    SkelvTTEngineInput* in = &tt->input;
    tt->runFlags &= kHintingOff;
    uint64_t bytes = tt->output.glyphAreaSize;
    bool fresh = !in->glyphArea || tt->glyphBytes != bytes;
    if (fresh) {
        void* area = nullptr;
        if (in->glyphArea && s->ops && s->ops->Reallocate) {
            area = s->ops->Reallocate(s->ops, in->glyphArea, bytes);
        } else {
            SkelvFree(s->ops, in->glyphArea);
            in->glyphArea = nullptr;
            SkelvError error = 0;
            area = SkelvAlloc(s->ops, &error, bytes, 0);
        }
        if (!area) {
            SkelvFree(s->ops, in->glyphArea);
            in->glyphArea = nullptr;
            tt->glyphBytes = 0;
            return -4;
        }
        in->glyphArea = area;
        tt->glyphBytes = bytes;
    }
    clearGlyphArea(tt, fresh);
    if (tt->transformDue) {
        // The engine matrix is the upright part: X = sx x + sh y, Y = sy y; the origin is the
        // caller's.
        const int32_t m[3][3] = {
            {s->sx * supersample, 0, 0}, {s->sh * supersample, s->sy * supersample, 0}, {t->tx, t->ty, 1 << 30}};
        std::memcpy(in->matrix, m, sizeof m);
        in->pointSize = 72 * kOne, in->xResolution = in->yResolution = 1, in->pixelDiameter = 92682;
        if (SkelvTTEngine_SetTransform(in, &tt->output, tt)) return -12;
        tt->transformDue = 0;
    }
    if (SkelvTTEngine_SetGlyph(in, &tt->output)) return -4;
    int32_t code = SkelvTTEngine_GridFit(in, &tt->output, tt, hinting);
    if (code != 0 && code != kRetrySupersampled && code != kRetryUnhinted)
        code = SkelvTTEngine_GridFit(in, &tt->output, tt, 0);
    if (code == 0 || code == kRetrySupersampled || code == kRetryUnhinted) return code;
    return code == kSkelvTTNoFragment || code == -4 ? -4 : -8;
}

// The engine matrix over the points (16.16) and phantom points (26.6) of the fitted glyph, once
// divided by the ppems the points were scaled to and by a supersampling retry's factor; upright
// glyphs in monochrome are already where the scale put them.
void SkelvTTEngine_ApplyMatrix(const SkelvTTEngine* e, SkelvTTState* tt, int32_t* px, int32_t* py,
                               int32_t supersample) {
    const Matrix& m = e->matrix;
    bool axisAligned = m.m01 == 0 && m.m10 == 0 && m.m00 > 0 && m.m11 > 0;
    if (axisAligned && tt->aaMode != 7) return;
    const Loader& l = e->loader;
    int32_t factor = kOne / supersample;
    // The matrix's own size, not the whole-pixel one a font may have asked to be scaled at.
    SkelvTTMath_TransformPoints(l.points, tt->x, tt->y, m, l.matrixXppem, l.matrixYppem, factor, factor);
    SkelvTTMath_TransformPoints(kPhantoms, px, py, m, l.matrixXppem, l.matrixYppem, factor, factor);
}

// Moves the glyph so that its origin (phantom point n) lands on the caller's. A hinted glyph lands
// on whole pixels where the transform keeps its axes: both ways in monochrome, only vertically
// (upright) in the anti-aliased modes, whose columns keep fractions.
void SkelvTTEngine_PlaceOrigin(SkelvScaler* s, const SkelvTransform* t, uint32_t n, int32_t* px, int32_t* py,
                               bool hinted) {
    SkelvTTState* tt = &s->tt;
    bool aa = tt->aaMode == 7;
    int32_t xs = sat(int64_t(t->tx) - int64_t(px[0]) * 1024), ys = sat(int64_t(t->ty) - int64_t(py[0]) * 1024);
    auto whole = [](int32_t v) { return sat((int64_t(v) + 0x8000) & ~int64_t(0xFFFF)); };
    if (hinted && !aa && (t->a == 0 || t->b == 0)) xs = whole(xs), ys = whole(ys);
    if (hinted && aa && t->b == 0) ys = whole(ys);
    if (hinted && aa && t->a == 0) xs = whole(xs);
    if (xs == 0 && ys == 0) return;
    for (uint32_t i = 0; i < n; ++i) tt->x[i] = sat(int64_t(tt->x[i]) + xs), tt->y[i] = sat(int64_t(tt->y[i]) + ys);
    for (int i = 0; i < kPhantoms; ++i) px[i] = sat(int64_t(px[i]) + xs), py[i] = sat(int64_t(py[i]) + ys);
}

// Loads a glyph (hinted when the render flags ask and the size allows) and delivers it into sink;
// the advance (16.16) goes to advance. In the anti-aliased modes a hinted load may ask to be
// loaded again: unhinted when its instructions never hinted across the rows, or from the doubled
// transform when it is too detailed for its size (the points are halved again on the way out).
bool SkelvScaler_TTLoadGlyph(SkelvScaler* s, uint32_t glyphId, const SkelvTransform* t, SkelvPathSink* sink,
                             int32_t* advanceX, int32_t* advanceY) {
    SkelvTTState* tt = &s->tt;
    bool hinting = s->renderFlags & 1;
    tt->loadFlags = kDensityLimit | kDensityTest | (hinting ? kHintingAsked : 0);
    int32_t supersample = 1;
    tt->input.glyphId = glyphId;
    int32_t code = 0;
    for (;;) {
        code = SkelvScaler_TTRunEngine(s, t, supersample, hinting);
        if (code == kRetryUnhinted) {
            hinting = false;
            tt->loadFlags &= ~kHintingAsked;
            continue;
        }
        if (code == kRetrySupersampled) {
            tt->loadFlags = 0;
            supersample = tt->retryFactor;
            tt->supersampled = 1;
            tt->transformDue = 1;
            continue;
        }
        break;
    }
    if (supersample != 1) {
        // The next glyph is loaded at the normal scale.
        tt->transformDue = 1;
        tt->supersampled = 0;
    }
    if (code) {
        SkelvError_Set(&s->error, code == -8 ? kLoadFailed : code == -4 ? kRunFailed : kTransformFailed);
        return false;
    }
    auto* engineState = static_cast<SkelvTTEngine*>(tt->engine);
    const Loader& l = engineState->loader;
    uint32_t n = l.points;
    int32_t* x = tt->x;
    int32_t* y = tt->y;
    int32_t px[kPhantoms], py[kPhantoms];
    std::memcpy(px, l.phantomX, sizeof px);
    std::memcpy(py, l.phantomY, sizeof py);
    for (uint32_t i = 0; i < n; ++i) x[i] = sat(int64_t(x[i]) * 1024), y[i] = sat(int64_t(y[i]) * 1024);  // to 16.16
    // A glyph its own instructions fitted at the normal scale keeps whole-pixel heights.
    if (tt->emboldenActive) embolden(tt, &sink->area, l.contours, l.hinted && tt->hasInstructions && supersample == 1);
    auto forAll = [&](auto&& fn) {
        for (uint32_t i = 0; i < n; ++i) fn(x[i], y[i]);
        for (int i = 0; i < kPhantoms; ++i) fn(px[i], py[i]);
    };
    SkelvTTEngine_ApplyMatrix(engineState, tt, px, py, supersample);
    if (s->r01 == 0 && s->r10 == 0 && std::abs(s->r00) == kOne && std::abs(s->r11) == kOne) {
        // No turn, at most mirrored: the products by 1.0 and -1.0 are the values (negated, saturating).
        auto negate = [](int32_t v) { return v == INT32_MIN ? INT32_MAX : -v; };
        if (s->r00 < 0) forAll([&](int32_t& a, int32_t&) { a = negate(a); });
        if (s->r11 < 0) forAll([&](int32_t&, int32_t& b) { b = negate(b); });
    } else {
        forAll([&](int32_t& a, int32_t& b) {
            int32_t na = mulAdd(s->r00, a, s->r10, b);
            int32_t nb = mulAdd(s->r01, a, s->r11, b);
            a = na, b = nb;
        });
    }
    SkelvTTEngine_PlaceOrigin(s, t, n, px, py, l.hinted);
    deliver(sink, x, y, tt->onCurve, tt->contourEnd, l.contours);
    *advanceX = sat((int64_t(px[1]) - px[0]) * 1024);
    *advanceY = sat((int64_t(py[1]) - py[0]) * 1024);
    return s->error == 0;
}

}  // namespace

namespace {

// The 14 fields of a maxp of exactly 32 bytes, version 1.0; false with the scaler's slot set.
bool SkelvScaler_TTReadMaxp(SkelvScaler* s, SkelvFont* font) {
    SkelvTable* maxp = SkelvFont_GetMaxpTable(font);
    if (!maxp) {
        SkelvError_Set(&s->error, kNoMaxp);
        return false;
    }
    SkelvTableRange range{nullptr, kSkelvWholeLength, 0, nullptr};
    maxp->MapRange(maxp, &s->error, &range);
    if (s->error) return false;
    const uint8_t* p = range.data;
    if (range.length != kMaxpLength || !p || p[0] != 0 || p[1] != 1 || p[2] != 0 || p[3] != 0) {
        maxp->UnmapRange(maxp, &range);
        SkelvError_Set(&s->error, kBadMaxp);
        return false;
    }
    for (int i = 0; i < 14; ++i) s->tt.maxp[i] = uint16_t((p[4 + 2 * i] << 8) | p[5 + 2 * i]);
    maxp->UnmapRange(maxp, &range);
    return true;
}

}  // namespace

void SkelvScaler_TTInit(SkelvScaler* s, SkelvFont* font) {
    SkelvTTState* tt = &s->tt;
    int32_t w = SkelvFont_GetWeightClass(font);
    tt->stemWidth = (w >= 50 && w <= 350) ? 50 * kOne : (w >= 650 && w <= 950) ? 110 * kOne : 75 * kOne;
    tt->sizeStale = 1;
    tt->retryFactor = 2;
    SkelvScaler_TTReadMaxp(s, font);
}

void SkelvScaler_TTDestroy(SkelvScaler* s) {
    SkelvTTState* tt = &s->tt;
    SkelvFree(s->ops, tt->engine);
    SkelvFree(s->ops, tt->input.glyphArea);
    SkelvFree(s->ops, tt->input.sizeArea);
    for (SkelvTTSnapshot& snap : tt->snapshots) {
        SkelvFree(s->ops, snap.words);
        snap = SkelvTTSnapshot{};
    }
    tt->engine = tt->input.stateBlock = tt->input.glyphArea = tt->input.sizeArea = nullptr;
    tt->glyphBytes = 0;
    forgetAreas(tt);
    SkelvScaler_TTFreeFragments(s);
}

namespace {

void restoreDarkening(SkelvTTState* tt) {
    tt->darkenX = tt->savedX, tt->darkenYHinted = tt->savedYHinted, tt->darkenYUnhinted = tt->savedYUnhinted;
}

// Contours that run the other way round from the one the darkening assumes get it negated.
bool needsReversedDarkening(SkelvTTState* tt, const SkelvPathSink* sink) {
    if (!tt->emboldenActive || sink->area <= 0) return false;
    tt->darkenX = -tt->darkenX, tt->darkenYHinted = -tt->darkenYHinted, tt->darkenYUnhinted = -tt->darkenYUnhinted;
    return true;
}

}  // namespace

void SkelvScaler_TTGetOutline(SkelvScaler* s, uint32_t glyphId, const SkelvTransform* t, SkelvGlyphOutline* outline) {
    int32_t mode = s->outlineMode == 0 ? 1 : s->outlineMode;
    SkelvPathSink_PrepareOutline(&s->sink, outline, mode);
    int32_t advanceX = 0, advanceY = 0;
    if (!SkelvScaler_TTPrepareGlyph(s, t, 1, glyphId)) return;
    restoreDarkening(&s->tt);
    if (!SkelvScaler_TTLoadGlyph(s, glyphId, t, &s->sink, &advanceX, &advanceY)) return;
    if (needsReversedDarkening(&s->tt, &s->sink)) {
        SkelvPathSink_PrepareOutline(&s->sink, outline, mode);
        startFromCvtResult(&s->tt);
        if (!SkelvScaler_TTLoadGlyph(s, glyphId, t, &s->sink, &advanceX, &advanceY)) return;
    }
    SkelvPathSink_FinishOutline(&s->sink, s->outputOps, &s->error);
    outline->nextX = sat(int64_t(t->tx) + advanceX);
    outline->nextY = sat(int64_t(t->ty) + advanceY);
}

bool SkelvScaler_TTRenderGlyph(SkelvScaler* s, uint32_t glyphId, const SkelvTransform* t, int32_t oversampling,
                               int32_t* advanceX, int32_t* advanceY) {
    SkelvRasterizer_Reset(&s->rasterizer);
    SkelvTransform fraction = *t;
    fraction.tx = (t->tx & 0xFFFF) * oversampling;
    fraction.ty = t->ty & 0xFFFF;
    if (!SkelvScaler_TTPrepareGlyph(s, &fraction, oversampling, glyphId)) return false;
    restoreDarkening(&s->tt);
    if (!SkelvScaler_TTLoadGlyph(s, glyphId, &fraction, &s->rasterizer.sink, advanceX, advanceY)) return false;
    if (needsReversedDarkening(&s->tt, &s->rasterizer.sink)) {
        SkelvRasterizer_Reset(&s->rasterizer);
        startFromCvtResult(&s->tt);
        if (!SkelvScaler_TTLoadGlyph(s, glyphId, &fraction, &s->rasterizer.sink, advanceX, advanceY)) return false;
    }
    if (s->rasterizer.error) {
        SkelvError_Set(&s->error, s->rasterizer.error);
        return false;
    }
    SkelvRasterizer_Finish(&s->rasterizer);
    SkelvError_Set(&s->error, s->rasterizer.error);
    return s->error == 0;
}

int32_t SkelvScaler_TTMonoThreshold(const SkelvScaler* s) { return s->tt.monoThreshold; }

uint16_t SkelvScaler_TTGlyphCount(const SkelvScaler* s) { return s->tt.maxp[kNumGlyphs]; }

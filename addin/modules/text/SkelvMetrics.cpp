#include "modules/text/SkelvMetrics.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kHeaderNoTable = 0x001A1103, kHeaderVersion = 0x00211107, kReaderAlloc = 0x002C1201;
constexpr int32_t kLocationArgs = 0x00260F03, kLocationAlloc = 0x002D0F01, kLocationNull = 0x006A0F03;
constexpr int32_t kOriginNoTable = 0x00251A03, kOriginVersion = 0x002E1A07;
// clang-format on

constexpr uint64_t kLongMetricCountOffset = 34;

bool checkHeader(SkelvError* error, SkelvTable* header) {
    if (!header) {
        SkelvError_Set(error, kHeaderNoTable);
        return false;
    }
    if (header->ReadU16(header, error, 0) != 1) {
        SkelvError_Set(error, kHeaderVersion);
        return false;
    }
    return true;
}

}  // namespace

uint32_t SkelvHeader_GetLongMetricCount(SkelvHostOps*, SkelvError* error, SkelvTable* header) {
    if (!checkHeader(error, header)) return 0;
    return header->ReadU16(header, error, kLongMetricCountOffset);
}

void SkelvHeader_GetLineMetrics(SkelvHostOps*, SkelvError* error, SkelvTable* hhea, int32_t* ascender,
                                int32_t* descender, int32_t* lineGap) {
    *ascender = *descender = *lineGap = 0;
    if (!checkHeader(error, hhea)) return;
    *ascender = hhea->ReadS16(hhea, error, 4);
    *descender = hhea->ReadS16(hhea, error, 6);
    *lineGap = hhea->ReadS16(hhea, error, 8);
}

SkelvMetricsReader* SkelvMetricsReader_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* metrics,
                                              uint32_t longCount) {
    auto* r = static_cast<SkelvMetricsReader*>(SkelvAlloc(ops, error, sizeof(SkelvMetricsReader), kReaderAlloc));
    if (!r) return nullptr;
    std::memset(r, 0, sizeof(*r));
    r->ops = ops;
    r->reader = metrics;
    r->longCount = uint16_t(longCount);
    if (r->longCount != 0)
        r->lastAdvance = uint16_t(metrics->ReadU16(metrics, error, 4 * (uint64_t(r->longCount) - 1)));
    if (SkelvError_IsSet(error)) {
        SkelvFree(ops, r);
        return nullptr;
    }
    return r;
}

void SkelvMetricsReader_Destroy(SkelvMetricsReader* reader) {
    if (reader) SkelvFree(reader->ops, reader);
}

uint32_t SkelvMetricsReader_GetAdvance(SkelvError* error, SkelvMetricsReader* r, uint32_t glyph) {
    if (!r) return 0;
    if (glyph < r->longCount) return r->reader->ReadU16(r->reader, error, 4 * uint64_t(glyph));
    return r->lastAdvance;
}

int32_t SkelvMetricsReader_GetSideBearing(SkelvError* error, SkelvMetricsReader* r, uint32_t glyph) {
    if (!r) return 0;
    if (glyph < r->longCount) return r->reader->ReadS16(r->reader, error, 4 * uint64_t(glyph) + 2);
    return r->reader->ReadS16(r->reader, error, 4 * uint64_t(r->longCount) + 2 * uint64_t(glyph - r->longCount));
}

SkelvGlyphLocation* SkelvGlyphLocation_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* loca,
                                              SkelvTable* glyf) {
    if (!ops || !loca || !glyf) {
        SkelvError_Set(error, kLocationArgs);
        return nullptr;
    }
    auto* index = static_cast<SkelvGlyphLocation*>(SkelvAlloc(ops, error, sizeof(SkelvGlyphLocation), kLocationAlloc));
    if (!index) return nullptr;
    index->ops = ops;
    index->glyf = glyf;
    index->loca = loca;
    return index;
}

void SkelvGlyphLocation_Destroy(SkelvGlyphLocation* index) {
    if (index) SkelvFree(index->ops, index);
}

void SkelvGlyphLocation_GetBounds(SkelvError* error, SkelvGlyphLocation* index, int32_t longOffsets, uint32_t glyph,
                                  int32_t* xMin, int32_t* yMin, int32_t* xMax, int32_t* yMax) {
    *xMin = *yMin = *xMax = *yMax = 0;
    if (!index) {
        SkelvError_Set(error, kLocationNull);
        return;
    }
    SkelvTable* loca = index->loca;
    uint64_t start = 0, end = 0;
    if (longOffsets) {
        start = loca->ReadU32(loca, error, 4 * uint64_t(glyph));
        end = loca->ReadU32(loca, error, 4 * uint64_t(glyph) + 4);
    } else {
        start = 2 * uint64_t(loca->ReadU16(loca, error, 2 * uint64_t(glyph)));
        end = 2 * uint64_t(loca->ReadU16(loca, error, 2 * uint64_t(glyph) + 2));
    }
    if (SkelvError_IsSet(error) || end <= start) return;
    SkelvTable* glyf = index->glyf;
    *xMin = glyf->ReadS16(glyf, error, start + 2);
    *yMin = glyf->ReadS16(glyf, error, start + 4);
    *xMax = glyf->ReadS16(glyf, error, start + 6);
    *yMax = glyf->ReadS16(glyf, error, start + 8);
}

int32_t SkelvVerticalOrigin_Get(SkelvTable* vorg, SkelvError* error, uint32_t glyph) {
    if (!vorg) {
        SkelvError_Set(error, kOriginNoTable);
        return 0;
    }
    if (vorg->ReadU16(vorg, error, 0) != 1) SkelvError_Set(error, kOriginVersion);
    int32_t origin = vorg->ReadS16(vorg, error, 4);
    int32_t lo = 0, hi = int32_t(vorg->ReadU16(vorg, error, 6)) - 1;
    while (lo <= hi) {
        int32_t mid = lo + (hi - lo) / 2;
        uint32_t g = vorg->ReadU16(vorg, error, 8 + 4 * uint64_t(mid));
        if (glyph < g)
            hi = mid - 1;
        else if (glyph > g)
            lo = mid + 1;
        else
            return vorg->ReadS16(vorg, error, 8 + 4 * uint64_t(mid) + 2);
    }
    return origin;
}

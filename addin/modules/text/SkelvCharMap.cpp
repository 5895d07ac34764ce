#include "modules/text/SkelvCharMap.h"

#include "modules/text/SkelvTable.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kNoTable = 0x00320503, kMapAlloc = 0x003A0501, kBadVersion = 0x00480507;
constexpr int32_t kRecordsAlloc = 0x004E0501, kSubtableAlloc = 0x02230501, kBadFormat = 0x023B0504;
constexpr int32_t kSubtableShort = 0x02450506, kNoVariation = 0x02BA0503, kVariationNullMap = 0x03300503;
constexpr int32_t kVariationAlloc = 0x03380501, kVariationShort = 0x03500506;
// clang-format on

constexpr uint32_t kRecordsStart = 4;
constexpr uint32_t kRecordSize = 8;
constexpr int32_t kVariationFormat = 14;

uint32_t u8(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU8(t, e, o); }
uint32_t u16(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU16(t, e, o); }
int32_t s16(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadS16(t, e, o); }
uint32_t u24(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU24(t, e, o); }
uint32_t u32(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU32(t, e, o); }

uint32_t result(SkelvError* error, uint32_t glyph) { return SkelvError_IsSet(error) ? 0 : (glyph & 0xFFFF); }

// The search window of formats 4 and 12 for a code point.
void window(const SkelvCharMapSubtable* s, uint32_t c, int32_t* lo, int32_t* hi) {
    if (c <= 127)
        *lo = 0, *hi = s->asciiEnd;
    else if (c <= 255)
        *lo = s->asciiEnd, *hi = s->latinEnd;
    else
        *lo = s->latinEnd, *hi = s->count - 1;
}

uint32_t map0(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    if (c > 255) return 0;
    return result(e, u8(s->reader, e, 6 + c));
}

uint32_t map2(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    SkelvTable* t = s->reader;
    uint32_t b = c & 0xFF, h = (c >> 8) & 0xFF;
    if (c > 0xFFFF) return 0;
    uint32_t key = u16(t, e, 6 + 2 * b);
    if (key != 0 || h != 0) key = u16(t, e, 6 + 2 * h);
    uint64_t sub = 518 + uint64_t(key);
    uint32_t firstCode = u16(t, e, sub), entryCount = u16(t, e, sub + 2);
    int32_t idDelta = s16(t, e, sub + 4);
    uint32_t idRangeOffset = u16(t, e, sub + 6);
    if (b < firstCode || b >= firstCode + entryCount) return 0;
    uint32_t g = u16(t, e, sub + 6 + idRangeOffset + 2 * uint64_t(b - firstCode));
    if (g == 0) return 0;
    return result(e, uint32_t(int32_t(g) + idDelta));
}

uint32_t map4(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    SkelvTable* t = s->reader;
    if (c > 0xFFFF || s->count <= 0) return 0;
    int32_t lo = 0, hi = 0;
    window(s, c, &lo, &hi);
    uint64_t n = uint64_t(s->count);
    while (lo <= hi && !SkelvError_IsSet(e)) {
        int32_t mid = lo + (hi - lo) / 2;
        uint32_t end = u16(t, e, 14 + 2 * uint64_t(mid));
        uint32_t start = u16(t, e, 16 + 2 * n + 2 * uint64_t(mid));
        if (c < start)
            hi = mid - 1;
        else if (c > end)
            lo = mid + 1;
        else {
            int32_t idDelta = s16(t, e, 16 + 4 * n + 2 * uint64_t(mid));
            uint64_t rangePos = 16 + 6 * n + 2 * uint64_t(mid);
            uint32_t idRangeOffset = u16(t, e, rangePos);
            if (idRangeOffset == 0) return result(e, uint32_t(int32_t(c) + idDelta));
            uint32_t g = u16(t, e, rangePos + idRangeOffset + 2 * uint64_t(c - start));
            if (g == 0) return 0;
            return result(e, uint32_t(int32_t(g) + idDelta));
        }
    }
    return 0;
}

uint32_t map6(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    uint32_t first = uint32_t(s->count), count = uint32_t(s->asciiEnd);
    if (c < first || uint64_t(c) >= uint64_t(first) + count) return 0;
    return result(e, u16(s->reader, e, 10 + 2 * uint64_t(c - first)));
}

uint32_t searchGroups(SkelvTable* t, SkelvError* e, uint64_t base, int32_t lo, int32_t hi, uint32_t c) {
    while (lo <= hi && !SkelvError_IsSet(e)) {
        int32_t mid = lo + (hi - lo) / 2;
        uint64_t g = base + 12 * uint64_t(mid);
        uint32_t start = u32(t, e, g), end = u32(t, e, g + 4);
        if (c < start)
            hi = mid - 1;
        else if (c > end)
            lo = mid + 1;
        else
            return result(e, u32(t, e, g + 8) + (c - start));
    }
    return 0;
}

uint32_t map8(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    return searchGroups(s->reader, e, 8208, 0, s->asciiEnd - 1, c);
}

uint32_t map10(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    uint32_t first = uint32_t(s->count), count = uint32_t(s->asciiEnd);
    if (c < first || uint64_t(c) >= uint64_t(first) + count) return 0;
    return result(e, u16(s->reader, e, 20 + 2 * uint64_t(c - first)));
}

uint32_t map12(SkelvCharMapSubtable* s, SkelvError* e, uint32_t c) {
    int32_t lo = 0, hi = 0;
    window(s, c, &lo, &hi);
    return searchGroups(s->reader, e, 16, lo, hi, c);
}

// Sets asciiEnd and latinEnd from the sorted start codes (16-bit at base + step * i, or 32-bit).
void findWindows(SkelvCharMapSubtable* s, SkelvError* e, uint64_t base, uint64_t step, bool wide) {
    for (int32_t i = 0; i < s->count && !SkelvError_IsSet(e); ++i) {
        uint64_t at = base + step * uint64_t(i);
        uint32_t start = wide ? u32(s->reader, e, at) : u16(s->reader, e, at);
        if (start <= 127)
            s->asciiEnd = s->latinEnd = i;
        else if (start <= 255)
            s->latinEnd = i;
        else
            break;
    }
}

bool mapBytes(SkelvCharMap* map, SkelvError* error, uint32_t offset, uint64_t length, SkelvTableRange* range,
              SkelvTable** reader, int32_t shortCode) {
    range->offset = offset;
    range->length = length;
    map->reader->MapRange(map->reader, error, range);
    if (SkelvError_IsSet(error)) return false;
    if (range->length < length || !range->data) {
        SkelvError_Set(error, shortCode);
        return false;
    }
    *reader = SkelvTable_CreateOverMemory(map->ops, error, range->data, int64_t(range->length));
    return *reader != nullptr;
}

// ---- variation sequences ----

void enumerateVariations(SkelvVariationSubtable* v, SkelvError* e, SkelvCharMapSubtable* defaultSubtable, uint32_t c,
                         SkelvVariationCallback callback, void* context) {
    if (!defaultSubtable) {
        SkelvError_Set(e, kNoVariation);
        return;
    }
    SkelvTable* t = v->reader;
    uint32_t records = u32(t, e, 6);
    for (uint32_t i = 0; i < records && !SkelvError_IsSet(e); ++i) {
        uint64_t r = 10 + 11 * uint64_t(i);
        uint32_t selector = u24(t, e, r);
        uint32_t defaultOffset = u32(t, e, r + 3), nonDefaultOffset = u32(t, e, r + 7);
        if (SkelvError_IsSet(e)) return;
        if (defaultOffset != 0) {
            int64_t lo = 0, hi = int64_t(u32(t, e, defaultOffset)) - 1;
            while (lo <= hi && !SkelvError_IsSet(e)) {
                int64_t mid = lo + (hi - lo) / 2;
                uint64_t at = uint64_t(defaultOffset) + 4 + 4 * uint64_t(mid);
                uint32_t start = u24(t, e, at), extra = u8(t, e, at + 3);
                if (c < start)
                    hi = mid - 1;
                else if (c > start + extra)
                    lo = mid + 1;
                else {
                    uint32_t glyph = defaultSubtable->map(defaultSubtable, e, c);
                    if (!callback(selector, glyph, 1, context)) return;
                    break;
                }
            }
        }
        if (nonDefaultOffset != 0) {
            int64_t lo = 0, hi = int64_t(u32(t, e, nonDefaultOffset)) - 1;
            while (lo <= hi && !SkelvError_IsSet(e)) {
                int64_t mid = lo + (hi - lo) / 2;
                uint64_t at = uint64_t(nonDefaultOffset) + 4 + 5 * uint64_t(mid);
                uint32_t code = u24(t, e, at);
                if (c < code)
                    hi = mid - 1;
                else if (c > code)
                    lo = mid + 1;
                else {
                    if (!callback(selector, u16(t, e, at + 3), 0, context)) return;
                    break;
                }
            }
        }
    }
}

struct LookupContext {
    uint32_t selector;
    uint32_t glyph;
};

int32_t stopAtSelector(uint32_t selector, uint32_t glyph, int32_t, void* context) {
    auto* c = static_cast<LookupContext*>(context);
    if (selector != c->selector) return 1;
    c->glyph = glyph;
    return 0;
}

uint32_t lookupVariation(SkelvVariationSubtable* v, SkelvError* e, SkelvCharMapSubtable* defaultSubtable, uint32_t c,
                         uint32_t selector) {
    LookupContext context{selector, 0};
    enumerateVariations(v, e, defaultSubtable, c, stopAtSelector, &context);
    return context.glyph;
}

}  // namespace

SkelvCharMap* SkelvCharMap_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* cmap) {
    if (!ops || !cmap) {
        SkelvError_Set(error, kNoTable);
        return nullptr;
    }
    auto* map = static_cast<SkelvCharMap*>(SkelvAlloc(ops, error, sizeof(SkelvCharMap), kMapAlloc));
    if (!map) return nullptr;
    std::memset(map, 0, sizeof(*map));
    map->ops = ops;
    map->reader = cmap;
    uint32_t version = u16(cmap, error, 0), count = u16(cmap, error, 2);
    if (!SkelvError_IsSet(error) && (version != 0 || count == 0)) SkelvError_Set(error, kBadVersion);
    if (!SkelvError_IsSet(error)) {
        map->records =
            static_cast<SkelvCharMapRecord*>(SkelvAlloc(ops, error, sizeof(SkelvCharMapRecord) * count, kRecordsAlloc));
        map->recordCount = map->records ? int32_t(count) : 0;
    }
    for (int32_t i = 0; i < map->recordCount && !SkelvError_IsSet(error); ++i) {
        map->records[i].offset = u32(cmap, error, kRecordsStart + kRecordSize * uint64_t(i) + 4);
        map->records[i].format = int32_t(u16(cmap, error, map->records[i].offset));
    }
    if (SkelvError_IsSet(error)) {
        SkelvCharMap_Destroy(map);
        return nullptr;
    }
    return map;
}

void SkelvCharMap_Destroy(SkelvCharMap* map) {
    if (!map) return;
    SkelvFree(map->ops, map->records);
    SkelvFree(map->ops, map);
}

int32_t SkelvCharMap_FindSubtable(SkelvCharMap* map, SkelvError* error, int32_t platform, int32_t encoding) {
    if (!map) return -1;
    int32_t found = -1;
    for (int32_t i = 0; i < map->recordCount; ++i) {
        uint64_t record = kRecordsStart + kRecordSize * uint64_t(i);
        int32_t p = int32_t(u16(map->reader, error, record)), e = int32_t(u16(map->reader, error, record + 2));
        if (p == platform && e == encoding) found = i;
    }
    return SkelvError_IsSet(error) ? -1 : found;
}

SkelvCharMapSubtable* SkelvCharMap_CreateSubtable(SkelvCharMap* map, SkelvError* error, int32_t record) {
    if (!map || record < 0 || record >= map->recordCount) return nullptr;
    auto* s =
        static_cast<SkelvCharMapSubtable*>(SkelvAlloc(map->ops, error, sizeof(SkelvCharMapSubtable), kSubtableAlloc));
    if (!s) return nullptr;
    std::memset(s, 0, sizeof(*s));
    uint32_t offset = map->records[record].offset;
    int32_t format = map->records[record].format;
    uint64_t length = 0;
    switch (format) {
    case 0: s->map = map0; break;
    case 2: s->map = map2; break;
    case 4: s->map = map4; break;
    case 6: s->map = map6; break;
    case 8: s->map = map8; break;
    case 10: s->map = map10; break;
    case 12: s->map = map12; break;
    default: SkelvError_Set(error, kBadFormat);
    }
    if (s->map) {
        bool wide = format >= 8;
        length = wide ? u32(map->reader, error, uint64_t(offset) + 4) : u16(map->reader, error, uint64_t(offset) + 2);
    }
    if (!SkelvError_IsSet(error) && s->map && length != 0 &&
        mapBytes(map, error, offset, length, &s->range, &s->reader, kSubtableShort)) {
        SkelvTable* t = s->reader;
        switch (format) {
        case 4:
            s->count = int32_t(u16(t, error, 6) / 2);
            findWindows(s, error, 16 + 2 * uint64_t(s->count), 2, false);
            break;
        case 12:
            s->count = int32_t(u32(t, error, 12) & 0x7FFFFFFF);
            findWindows(s, error, 16, 12, true);
            break;
        case 6:
            s->count = int32_t(u16(t, error, 6));
            s->asciiEnd = int32_t(u16(t, error, 8));
            break;
        case 8: s->asciiEnd = int32_t(u32(t, error, 8204) & 0x7FFFFFFF); break;
        case 10:
            s->count = int32_t(u32(t, error, 12) & 0x7FFFFFFF);
            s->asciiEnd = int32_t(u32(t, error, 16) & 0x7FFFFFFF);
            break;
        default: break;
        }
    }
    if (SkelvError_IsSet(error) || !s->reader) {
        SkelvCharMap_DestroySubtable(map, s);
        return nullptr;
    }
    return s;
}

void SkelvCharMap_DestroySubtable(SkelvCharMap* map, SkelvCharMapSubtable* subtable) {
    if (!map || !subtable) return;
    if (subtable->reader) subtable->reader->Release(subtable->reader);
    if (subtable->range.owner) map->reader->UnmapRange(map->reader, &subtable->range);
    SkelvFree(map->ops, subtable);
}

SkelvVariationSubtable* SkelvCharMap_CreateVariationSubtable(SkelvCharMap* map, SkelvError* error, int32_t record) {
    if (!map) {
        SkelvError_Set(error, kVariationNullMap);
        return nullptr;
    }
    if (record < 0 || record >= map->recordCount || map->records[record].format != kVariationFormat) return nullptr;
    auto* v = static_cast<SkelvVariationSubtable*>(
        SkelvAlloc(map->ops, error, sizeof(SkelvVariationSubtable), kVariationAlloc));
    if (!v) return nullptr;
    std::memset(v, 0, sizeof(*v));
    v->lookup = lookupVariation;
    v->enumerate = enumerateVariations;
    uint32_t offset = map->records[record].offset;
    uint64_t length = u32(map->reader, error, uint64_t(offset) + 2);
    if (SkelvError_IsSet(error) || !mapBytes(map, error, offset, length, &v->range, &v->reader, kVariationShort)) {
        SkelvCharMap_DestroyVariationSubtable(map, v);
        return nullptr;
    }
    return v;
}

void SkelvCharMap_DestroyVariationSubtable(SkelvCharMap* map, SkelvVariationSubtable* subtable) {
    if (!map || !subtable) return;
    if (subtable->reader) subtable->reader->Release(subtable->reader);
    if (subtable->range.owner) map->reader->UnmapRange(map->reader, &subtable->range);
    SkelvFree(map->ops, subtable);
}

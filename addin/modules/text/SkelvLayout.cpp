#include "modules/text/SkelvLayout.h"

#include "modules/text/SkelvFont.h"

#include <cstring>

namespace {

// clang-format off
constexpr int32_t kBaseNoReader = 0x001A0403, kBaseVersion = 0x00210407, kBaseNoCoordinate = 0x00810407;
constexpr int32_t kBaseFormat = 0x004F0407;
constexpr int32_t kClassCacheAlloc = 0x02E51401, kCaretFormat = 0x08C01404;
constexpr int32_t kCoverageFormat = 0x02951404, kClassFormat = 0x02C81404;
constexpr int32_t kSelectArgs = 0x016D1403, kSelectAlloc = 0x01741401, kFeatureArrayAlloc = 0x01211401;
constexpr int32_t kIndicesAlloc = 0x009A1401, kVerticalCount = 0x01511407, kVerticalGrow = 0x01581401;
constexpr int32_t kBuildArgs = 0x01B01403, kBuildAlloc = 0x01B71401, kWorkAlloc = 0x01DD1401;
constexpr int32_t kResultAlloc = 0x01FD1401, kHasAnyArgs = 0x02231403, kHasLookupsArgs = 0x03790603;
constexpr int32_t kKernVersion = 0x004B1307, kKerningIndexAlloc = 0x005B1301,
                  kKerningSubtablesAlloc = 0x00631301, kSelectionLimit = 0x01221402;
// clang-format on

constexpr uint32_t kDFLT = SkelvTag('D', 'F', 'L', 'T');
constexpr uint32_t kDflt = SkelvTag('d', 'f', 'l', 't');
constexpr uint32_t kVert = SkelvTag('v', 'e', 'r', 't');

uint32_t u16(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU16(t, e, o); }
int32_t s16(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadS16(t, e, o); }
uint32_t u32(SkelvTable* t, SkelvError* e, uint64_t o) { return t->ReadU32(t, e, o); }

// Puts values in ascending order in place (heap sort: no allocation, n log n on hostile counts).
void sortIndices(uint16_t* v, uint32_t n) {
    auto sift = [v](uint32_t root, uint32_t size) {
        for (uint32_t child; (child = 2 * root + 1) < size; root = child) {
            if (child + 1 < size && v[child + 1] > v[child]) ++child;
            if (v[root] >= v[child]) return;
            uint16_t t = v[root];
            v[root] = v[child];
            v[child] = t;
        }
    };
    for (uint32_t i = n / 2; i-- > 0;) sift(i, n);
    for (uint32_t end = n; end-- > 1;) {
        uint16_t t = v[0];
        v[0] = v[end];
        v[end] = t;
        sift(0, end);
    }
}

// One selection copies at most this many lookup indices: a language system may list 65535
// features that each name 65535 lookups, which would otherwise take gigabytes.
constexpr uint64_t kSelectionIndexLimit = 1u << 20;

// Fills one feature entry from its record in the feature list.
bool fillFeature(SkelvHostOps* ops, SkelvError* error, SkelvTable* table, uint32_t featureList, uint32_t index,
                 SkelvLayoutFeature* entry, uint64_t* copied) {
    std::memset(entry, 0, sizeof(*entry));
    if (index >= u16(table, error, featureList)) return true;
    uint64_t record = featureList + 2 + 6ull * index;
    entry->tag = u32(table, error, record);
    uint64_t feature = featureList + uint64_t(u16(table, error, record + 4));
    uint32_t count = u16(table, error, feature + 2);
    if (count == 0 || SkelvError_IsSet(error)) return true;
    if (*copied + count > kSelectionIndexLimit) {
        SkelvError_Set(error, kSelectionLimit);
        return true;
    }
    *copied += count;
    auto* indices = static_cast<uint16_t*>(SkelvAlloc(ops, error, count * 2ull, kIndicesAlloc));
    if (!indices) return false;
    bool sorted = true;
    for (uint32_t k = 0; k < count; ++k) {
        indices[k] = uint16_t(u16(table, error, feature + 4 + 2ull * k));
        if (k && indices[k] < indices[k - 1]) sorted = false;
        if (SkelvError_IsSet(error)) {
            count = k;
            break;
        }
    }
    if (!sorted) sortIndices(indices, count);
    entry->lookupCount = uint16_t(count);
    entry->lookupIndices = indices;
    return true;
}

// Stable merge sort of (lookup index, wanted position) pairs by lookup index.
bool sortWork(SkelvHostOps* ops, SkelvError* error, int32_t* work, int32_t n) {
    if (n <= 64) {
        for (int32_t k = 1; k < n; ++k) {
            int32_t a = work[2 * k], b = work[2 * k + 1], j = k;
            for (; j > 0 && work[2 * (j - 1)] > a; --j) {
                work[2 * j] = work[2 * (j - 1)];
                work[2 * j + 1] = work[2 * (j - 1) + 1];
            }
            work[2 * j] = a;
            work[2 * j + 1] = b;
        }
        return true;
    }
    auto* temp = static_cast<int32_t*>(SkelvAlloc(ops, error, uint64_t(n) * 8, kWorkAlloc));
    if (!temp) return false;
    int32_t* from = work;
    int32_t* to = temp;
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            int32_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            int32_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi) {
                int32_t src = from[2 * j] < from[2 * i] ? j++ : i++;
                to[2 * k] = from[2 * src], to[2 * k + 1] = from[2 * src + 1], ++k;
            }
            while (i < mid) to[2 * k] = from[2 * i], to[2 * k + 1] = from[2 * i + 1], ++k, ++i;
            while (j < hi) to[2 * k] = from[2 * j], to[2 * k + 1] = from[2 * j + 1], ++k, ++j;
        }
        int32_t* t = from;
        from = to;
        to = t;
    }
    if (from != work) std::memcpy(work, from, size_t(n) * 8);
    SkelvFree(ops, temp);
    return true;
}

SkelvFont* fontOf(SkelvFont* font) { return font; }

}  // namespace

int32_t SkelvBase_GetCoordinate(SkelvHostOps*, SkelvError* error, SkelvTable* base, uint32_t scriptTag,
                                uint32_t baselineTag, int32_t axis, int32_t* coordinate) {
    if (!base) {
        SkelvError_Set(error, kBaseNoReader);
        return 0;
    }
    if (u16(base, error, 0) != 1) {
        SkelvError_Set(error, kBaseVersion);
        return 0;
    }
    uint32_t axisOffset = u16(base, error, axis ? 6 : 4);
    if (!axisOffset) return 0;
    uint32_t tagListOffset = u16(base, error, axisOffset);
    if (!tagListOffset) return 0;
    uint64_t tagList = uint64_t(axisOffset) + tagListOffset;
    uint32_t tagCount = u16(base, error, tagList);
    int32_t k = -1;
    for (uint32_t i = 0; i < tagCount && !SkelvError_IsSet(error); ++i)
        if (u32(base, error, tagList + 2 + 4ull * i) == baselineTag) {
            k = int32_t(i);
            break;
        }
    if (k < 0) return 0;
    uint32_t scriptListOffset = u16(base, error, axisOffset + 2ull);
    if (!scriptListOffset) return 0;
    uint64_t scriptList = uint64_t(axisOffset) + scriptListOffset;
    uint32_t scriptCount = u16(base, error, scriptList);
    uint64_t chosen = 0;
    bool found = false;
    if (scriptTag == kDFLT) {
        if (scriptCount) chosen = scriptList + 2, found = true;
    } else {
        uint64_t fallback = 0;
        bool hasFallback = false;
        for (uint32_t i = 0; i < scriptCount && !SkelvError_IsSet(error); ++i) {
            uint64_t record = scriptList + 2 + 6ull * i;
            uint32_t t = u32(base, error, record);
            if (t == scriptTag) {
                chosen = record, found = true;
                break;
            }
            if (t == kDFLT) fallback = record, hasFallback = true;
        }
        if (!found && hasFallback) chosen = fallback, found = true;
    }
    if (!found) return 0;
    uint64_t script = scriptList + u16(base, error, chosen + 4);
    uint32_t valuesOffset = u16(base, error, script);
    if (!valuesOffset) return 0;
    uint64_t values = script + valuesOffset;
    uint32_t coordOffset = u16(base, error, values + 4 + 2ull * uint32_t(k));
    if (!coordOffset) {
        SkelvError_Set(error, kBaseNoCoordinate);
        return 0;
    }
    uint64_t coord = values + coordOffset;
    uint32_t format = u16(base, error, coord);
    if (format < 1 || format > 3) {
        SkelvError_Set(error, kBaseFormat);
        if (coordinate) *coordinate = 0;
        return 1;
    }
    if (coordinate) *coordinate = s16(base, error, coord + 2);
    return 1;
}

SkelvGlyphClassCache* SkelvGlyphClassCache_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* gdef) {
    if (!gdef) return nullptr;
    uint32_t classDef = u16(gdef, error, 4);
    if (!classDef || SkelvError_IsSet(error)) return nullptr;
    if (u16(gdef, error, classDef) != 2 || u16(gdef, error, classDef + 2ull) == 0) return nullptr;
    if (SkelvError_IsSet(error)) return nullptr;
    auto* cache =
        static_cast<SkelvGlyphClassCache*>(SkelvAlloc(ops, error, sizeof(SkelvGlyphClassCache), kClassCacheAlloc));
    if (!cache) return nullptr;
    cache->ops = ops;
    cache->firstStart = int32_t(u16(gdef, error, classDef + 4ull));
    cache->firstEnd = int32_t(u16(gdef, error, classDef + 6ull));
    cache->firstClass = int32_t(u16(gdef, error, classDef + 8ull));
    return cache;
}

void SkelvGlyphClassCache_Destroy(SkelvGlyphClassCache* cache) {
    if (cache) SkelvFree(cache->ops, cache);
}

uint32_t SkelvGlyphClass_Get(SkelvTable* gdef, const SkelvGlyphClassCache* cache, SkelvError* error, uint32_t glyph) {
    if (!gdef) return 0;
    if (cache && int32_t(glyph) >= cache->firstStart && int32_t(glyph) <= cache->firstEnd)
        return uint32_t(cache->firstClass);
    uint32_t classDef = u16(gdef, error, 4);
    return classDef ? SkelvLayout_ClassOf(gdef, error, glyph, classDef) : 0;
}

int32_t SkelvFont_GetLigatureCarets(SkelvError* error, SkelvFont* font, uint32_t glyph, int32_t* carets,
                                    int32_t capacity) {
    SkelvTable* gdef = font ? font->GDEF : nullptr;
    if (!gdef || SkelvError_IsSet(error)) return 0;
    uint32_t list = u16(gdef, error, 8);
    if (!list || u16(gdef, error, list + 2ull) == 0 || SkelvError_IsSet(error)) return 0;
    uint32_t index = SkelvLayout_CoverageIndex(gdef, error, glyph, list + u16(gdef, error, list));
    if (index == 0xFFFF) return 0;
    uint64_t table = list + uint64_t(u16(gdef, error, list + 4 + 2ull * index));
    int32_t n = int32_t(u16(gdef, error, table));
    if (capacity < n) return n;
    for (int32_t i = 0; i < n; ++i) {
        uint64_t caret = table + u16(gdef, error, table + 2 + 2ull * uint32_t(i));
        uint32_t format = u16(gdef, error, caret);
        if (format == 1 || format == 3) {
            carets[i] = int32_t(u16(gdef, error, caret + 2));
        } else {
            if (format == 2) SkelvError_Set(error, kCaretFormat);
            carets[i] = 0;
        }
    }
    return SkelvError_IsSet(error) ? -1 : n;
}

namespace {

// Fields through the table's reader.
struct ReaderFields {
    SkelvTable* table;
    SkelvError* error;
    uint32_t operator()(uint64_t o) const { return table->ReadU16(table, error, o); }
};

// Fields of mapped bytes; one outside them goes through the reader for its error.
struct MappedFields {
    SkelvTable* table;
    SkelvError* error;
    const uint8_t* data;
    uint64_t length;
    uint32_t operator()(uint64_t o) const {
        if (o < length && length - o >= 2) [[likely]]
            return (uint32_t(data[o]) << 8) | data[o + 1];
        return table->ReadU16(table, error, o);
    }
};

template <class Fields>
uint32_t coverageIndex(const Fields& u16, SkelvError* error, uint32_t glyph, uint32_t coverageOffset) {
    uint64_t c = coverageOffset;
    uint32_t format = u16(c);
    if (format == 1) {
        int32_t lo = 0, hi = int32_t(u16(c + 2)) - 1;
        while (lo <= hi) {
            int32_t mid = (lo + hi) / 2;
            uint32_t g = u16(c + 4 + 2ull * uint32_t(mid));
            if (SkelvError_IsSet(error)) return 0xFFFF;
            if (g == glyph) return uint32_t(mid);
            if (g < glyph)
                lo = mid + 1;
            else
                hi = mid - 1;
        }
        return 0xFFFF;
    }
    if (format == 2) {
        int32_t lo = 0, hi = int32_t(u16(c + 2)) - 1;
        while (lo <= hi) {
            int32_t mid = (lo + hi) / 2;
            uint64_t r = c + 4 + 6ull * uint32_t(mid);
            uint32_t start = u16(r), end = u16(r + 2);
            if (SkelvError_IsSet(error)) return 0xFFFF;
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return (u16(r + 4) + glyph - start) & 0xFFFF;
        }
        return 0xFFFF;
    }
    SkelvError_Set(error, kCoverageFormat);
    return 0xFFFF;
}

template <class Fields>
uint32_t classOf(const Fields& u16, SkelvError* error, uint32_t glyph, uint32_t classDefOffset) {
    uint64_t c = classDefOffset;
    uint32_t format = u16(c);
    if (format == 1) {
        uint32_t start = u16(c + 2), count = u16(c + 4);
        if (glyph >= start && glyph < start + count) return u16(c + 6 + 2ull * (glyph - start));
        return 0;
    }
    if (format == 2) {
        int32_t lo = 0, hi = int32_t(u16(c + 2)) - 1;
        while (lo <= hi) {
            int32_t mid = (lo + hi) / 2;
            uint64_t r = c + 4 + 6ull * uint32_t(mid);
            uint32_t start = u16(r), end = u16(r + 2);
            if (SkelvError_IsSet(error)) return 0;
            if (glyph < start)
                hi = mid - 1;
            else if (glyph > end)
                lo = mid + 1;
            else
                return u16(r + 4);
        }
        return 0;
    }
    SkelvError_Set(error, kClassFormat);
    return 0;
}

}  // namespace

uint32_t SkelvLayout_CoverageIndex(SkelvTable* table, SkelvError* error, uint32_t glyph, uint32_t coverageOffset) {
    return coverageIndex(ReaderFields{table, error}, error, glyph, coverageOffset);
}

uint32_t SkelvLayout_ClassOf(SkelvTable* table, SkelvError* error, uint32_t glyph, uint32_t classDefOffset) {
    return classOf(ReaderFields{table, error}, error, glyph, classDefOffset);
}

uint32_t SkelvLayout_MappedCoverageIndex(SkelvTable* table, const uint8_t* data, uint64_t length, SkelvError* error,
                                         uint32_t glyph, uint32_t coverageOffset) {
    return coverageIndex(MappedFields{table, error, data, length}, error, glyph, coverageOffset);
}

uint32_t SkelvLayout_MappedClassOf(SkelvTable* table, const uint8_t* data, uint64_t length, SkelvError* error,
                                   uint32_t glyph, uint32_t classDefOffset) {
    return classOf(MappedFields{table, error, data, length}, error, glyph, classDefOffset);
}

SkelvLayoutFeatures* SkelvLayoutFeatures_Select(SkelvHostOps* ops, SkelvError* error, SkelvTable* table,
                                                uint32_t scriptTag, uint32_t languageTag, int32_t addVertical) {
    if (!ops || !table) {
        SkelvError_Set(error, kSelectArgs);
        return nullptr;
    }
    auto* sel = static_cast<SkelvLayoutFeatures*>(SkelvAlloc(ops, error, sizeof(SkelvLayoutFeatures), kSelectAlloc));
    if (!sel) return nullptr;
    std::memset(sel, 0, sizeof(*sel));
    sel->ops = ops;
    sel->scriptTag = scriptTag;
    sel->languageTag = languageTag;
    uint32_t scriptList = u16(table, error, 4);
    uint32_t featureList = u16(table, error, 6);
    sel->lookupListOffset = u16(table, error, 8);

    uint64_t langSys = 0;
    uint32_t scriptCount = scriptList ? u16(table, error, scriptList) : 0;
    uint64_t script = 0;
    bool haveScript = false, haveFallback = false;
    uint64_t fallback = 0;
    for (uint32_t i = 0; i < scriptCount && !SkelvError_IsSet(error); ++i) {
        uint64_t record = scriptList + 2 + 6ull * i;
        uint32_t t = u32(table, error, record);
        uint64_t at = scriptList + uint64_t(u16(table, error, record + 4));
        if (t == scriptTag) {
            script = at, haveScript = true;
            break;
        }
        if (t == kDFLT && !haveFallback) fallback = at, haveFallback = true;
    }
    if (!haveScript && haveFallback) script = fallback, haveScript = true;
    if (haveScript) {
        uint32_t def = u16(table, error, script);
        if (def) langSys = script + def;
        if (languageTag != kDflt) {
            uint32_t n = u16(table, error, script + 2);
            for (uint32_t i = 0; i < n && !SkelvError_IsSet(error); ++i) {
                uint64_t record = script + 4 + 6ull * i;
                if (u32(table, error, record) == languageTag) {
                    langSys = script + u16(table, error, record + 4);
                    break;
                }
            }
        }
    }
    uint32_t count = langSys ? u16(table, error, langSys + 4) : 0;
    if (SkelvError_IsSet(error)) return sel;
    if (count) {
        sel->features = static_cast<SkelvLayoutFeature*>(
            SkelvAlloc(ops, error, count * uint64_t(sizeof(SkelvLayoutFeature)), kFeatureArrayAlloc));
        if (!sel->features) return sel;
        std::memset(sel->features, 0, count * sizeof(SkelvLayoutFeature));
        uint64_t copied = 0;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index = u16(table, error, langSys + 6 + 2ull * i);
            if (!fillFeature(ops, error, table, featureList, index, &sel->features[i], &copied)) {
                sel->featureCount = uint16_t(i);
                return sel;
            }
            sel->featureCount = uint16_t(i + 1);
        }
    }
    if (addVertical && featureList) {
        for (uint32_t i = 0; i < sel->featureCount; ++i)
            if (sel->features[i].tag == kVert) return sel;
        uint32_t n = u16(table, error, featureList);
        for (uint32_t i = 0; i < n && !SkelvError_IsSet(error); ++i) {
            if (u32(table, error, featureList + 2 + 6ull * i) != kVert) continue;
            if (sel->featureCount == 0xFFFF) {
                SkelvError_Set(error, kVerticalCount);
                return sel;
            }
            auto* grown = static_cast<SkelvLayoutFeature*>(
                ops->Reallocate(ops, sel->features, (sel->featureCount + 1ull) * sizeof(SkelvLayoutFeature)));
            if (!grown) {
                SkelvError_Set(error, kVerticalGrow);
                for (uint32_t k = 0; k < sel->featureCount; ++k) SkelvFree(ops, sel->features[k].lookupIndices);
                SkelvFree(ops, sel->features);
                sel->features = nullptr;
                sel->featureCount = 0;
                return sel;
            }
            sel->features = grown;
            uint64_t copied = 0;
            for (uint32_t k = 0; k < sel->featureCount; ++k) copied += sel->features[k].lookupCount;
            if (fillFeature(ops, error, table, featureList, i, &sel->features[sel->featureCount], &copied))
                ++sel->featureCount;
            break;
        }
    }
    return sel;
}

void SkelvLayoutFeatures_Destroy(SkelvLayoutFeatures* features) {
    if (!features) return;
    for (uint32_t i = 0; i < features->featureCount; ++i) SkelvFree(features->ops, features->features[i].lookupIndices);
    SkelvFree(features->ops, features->features);
    SkelvFree(features->ops, features);
}

SkelvLayoutLookups* SkelvLayoutLookups_Build(SkelvHostOps* ops, SkelvError* error, SkelvTable* table,
                                             const SkelvLayoutFeatures* features, const uint32_t* wantedTags,
                                             int32_t tagCount) {
    if (!ops || !table || !features || (!wantedTags && tagCount > 0)) {
        SkelvError_Set(error, kBuildArgs);
        return nullptr;
    }
    auto* out = static_cast<SkelvLayoutLookups*>(SkelvAlloc(ops, error, sizeof(SkelvLayoutLookups), kBuildAlloc));
    if (!out) return nullptr;
    std::memset(out, 0, sizeof(*out));
    out->ops = ops;
    // Work list: (lookup index, wanted position) pairs.
    int32_t total = 0;
    for (int32_t w = 0; w < tagCount; ++w) {
        if (!wantedTags[w]) continue;
        for (uint32_t f = 0; f < features->featureCount; ++f)
            if (features->features[f].tag == wantedTags[w]) {
                total += features->features[f].lookupCount;
                break;
            }
    }
    if (total == 0) return out;
    auto* work = static_cast<int32_t*>(SkelvAlloc(ops, error, uint64_t(total) * 8, kWorkAlloc));
    if (!work) {
        SkelvFree(ops, out);
        return nullptr;
    }
    int32_t n = 0, sources = 0;
    for (int32_t w = 0; w < tagCount; ++w) {
        if (!wantedTags[w]) continue;
        for (uint32_t f = 0; f < features->featureCount; ++f) {
            const SkelvLayoutFeature& feature = features->features[f];
            if (feature.tag != wantedTags[w]) continue;
            if (feature.lookupCount) ++sources;
            for (uint32_t k = 0; k < feature.lookupCount; ++k) {
                work[2 * n] = feature.lookupIndices[k];
                work[2 * n + 1] = w;
                ++n;
            }
            break;
        }
    }
    if (sources > 1 && !sortWork(ops, error, work, n)) {
        SkelvFree(ops, work);
        SkelvFree(ops, out);
        return nullptr;
    }
    out->lookupOffsets = static_cast<int32_t*>(SkelvAlloc(ops, error, uint64_t(n) * 4, kResultAlloc));
    out->featureIndices =
        out->lookupOffsets ? static_cast<int32_t*>(SkelvAlloc(ops, error, uint64_t(n) * 4, kResultAlloc)) : nullptr;
    if (!out->featureIndices) {
        SkelvFree(ops, work);
        SkelvLayoutLookups_Destroy(out);
        return nullptr;
    }
    uint64_t list = features->lookupListOffset;
    for (int32_t k = 0; k < n; ++k) {
        out->lookupOffsets[k] = int32_t(list + u16(table, error, list + 2 + 2ull * uint32_t(work[2 * k])));
        out->featureIndices[k] = work[2 * k + 1];
    }
    out->count = n;
    SkelvFree(ops, work);
    return out;
}

void SkelvLayoutLookups_Destroy(SkelvLayoutLookups* lookups) {
    if (!lookups) return;
    SkelvFree(lookups->ops, lookups->lookupOffsets);
    SkelvFree(lookups->ops, lookups->featureIndices);
    SkelvFree(lookups->ops, lookups);
}

int32_t SkelvLayoutLookups_HasAny(SkelvHostOps*, SkelvError* error, const SkelvLayoutLookups* lookups) {
    if (!lookups) {
        SkelvError_Set(error, kHasAnyArgs);
        return 0;
    }
    return lookups->count != 0 ? 1 : 0;
}

int32_t SkelvFont_HasLookupsFor(SkelvFont* font, SkelvError* error, uint32_t tableTag, uint32_t scriptTag,
                                uint32_t languageTag, const uint32_t* wantedTags, int32_t tagCount) {
    constexpr uint32_t kGSUB = SkelvTag('G', 'S', 'U', 'B'), kGPOS = SkelvTag('G', 'P', 'O', 'S');
    if (!font || (tableTag != kGSUB && tableTag != kGPOS) || tagCount <= 0 || !wantedTags) {
        SkelvError_Set(error, kHasLookupsArgs);
        return 0;
    }
    SkelvTable* table = tableTag == kGSUB ? font->GSUB : font->GPOS;
    if (!table) return 0;
    int32_t addVertical = 0;
    if (tableTag == kGSUB && font->glyphLocation)
        for (int32_t i = 0; i < tagCount; ++i)
            if (wantedTags[i] == kVert) addVertical = 1;
    SkelvLayoutFeatures* sel = SkelvLayoutFeatures_Select(font->ops, error, table, scriptTag, languageTag, addVertical);
    SkelvLayoutLookups* lookups = sel && !SkelvError_IsSet(error)
                                      ? SkelvLayoutLookups_Build(font->ops, error, table, sel, wantedTags, tagCount)
                                      : nullptr;
    int32_t answer = lookups ? SkelvLayoutLookups_HasAny(font->ops, error, lookups) : 0;
    SkelvLayoutLookups_Destroy(lookups);
    SkelvLayoutFeatures_Destroy(sel);
    return answer;
}

int32_t SkelvFont_SupportsScript(SkelvError* error, SkelvFont* font, int32_t substitution, uint32_t scriptTag) {
    SkelvTable* table = font ? (substitution ? font->GSUB : font->GPOS) : nullptr;
    if (!table) return 0;
    uint32_t list = u16(table, error, 4);
    if (!list) return 0;
    uint32_t n = u16(table, error, list);
    for (uint32_t i = 0; i < n && !SkelvError_IsSet(error); ++i) {
        uint64_t record = list + 2 + 6ull * i;
        if (u32(table, error, record) == scriptTag && u16(table, error, record + 4) != 0) return 1;
    }
    return 0;
}

SkelvKerning* SkelvKerning_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* kern) {
    if (!kern) return nullptr;
    uint32_t version = u32(kern, error, 0);
    bool newer = version == 0x00010000;
    if (!newer && version > 0xFFFF) {
        SkelvError_Set(error, kKernVersion);
        return nullptr;
    }
    uint32_t count = newer ? u32(kern, error, 4) : (version & 0xFFFF);
    uint64_t c = newer ? 8 : 4;
    if (count == 0 || SkelvError_IsSet(error)) return nullptr;
    // A count beyond what the table could hold is cut to it, so the record array stays small.
    uint64_t length = kern->GetLength(kern);
    if (count > length / 6) count = uint32_t(length / 6);
    auto* k = static_cast<SkelvKerning*>(SkelvAlloc(ops, error, sizeof(SkelvKerning), kKerningIndexAlloc));
    if (!k) return nullptr;
    k->ops = ops;
    k->kern = kern;
    k->subtables = count ? static_cast<SkelvKerningSubtable*>(SkelvAlloc(
                               ops, error, count * uint64_t(sizeof(SkelvKerningSubtable)), kKerningSubtablesAlloc))
                         : nullptr;
    if (!k->subtables) {
        SkelvFree(ops, k);
        return nullptr;
    }
    int32_t used = 0;
    for (uint32_t i = 0; i < count && !SkelvError_IsSet(error); ++i) {
        SkelvKerningSubtable& s = k->subtables[i];
        std::memset(&s, 0, sizeof(s));
        s.offset = int32_t(c);
        uint64_t length32;
        uint32_t coverage, format;
        bool use;
        if (newer) {
            length32 = u32(kern, error, c);
            coverage = u16(kern, error, c + 4);
            uint32_t tuple = u16(kern, error, c + 6);
            format = coverage & 0xFF;
            use = !(coverage & 0xC000) && tuple == 0;
            s.dataOffset = int32_t(c + 8);
        } else {
            length32 = u16(kern, error, c + 2);
            coverage = u16(kern, error, c + 4);
            format = coverage >> 8;
            use = (coverage & 7) == 1;
            s.dataOffset = int32_t(c + 6);
        }
        s.format = int32_t(format);
        if (use && format == 0) {
            s.lastPair = int32_t(u16(kern, error, uint64_t(s.dataOffset))) - 1;
        } else if (use && format == 2) {
            s.lastPair = -1;
        } else {
            s.dataOffset = 0;
        }
        if (s.dataOffset) ++used;
        c += length32;
        if (length32 == 0 || c > length) {
            k->subtableCount = int32_t(i + 1);
            break;
        }
        k->subtableCount = int32_t(i + 1);
    }
    if (!used || SkelvError_IsSet(error)) {
        SkelvKerning_Destroy(k);
        return nullptr;
    }
    return k;
}

void SkelvKerning_Destroy(SkelvKerning* kerning) {
    if (!kerning) return;
    SkelvFree(kerning->ops, kerning->subtables);
    SkelvFree(kerning->ops, kerning);
}

int32_t SkelvFont_GetKerning(SkelvError* error, SkelvFont* font, uint32_t left, uint32_t right, int32_t* value,
                             int32_t* second) {
    if (second) *second = 0;
    int32_t total = 0;
    auto* k = font ? static_cast<SkelvKerning*>(fontOf(font)->kerning) : nullptr;
    if (k) {
        SkelvTable* t = k->kern;
        uint32_t key = (left << 16) | (right & 0xFFFF);
        for (int32_t i = 0; i < k->subtableCount; ++i) {
            const SkelvKerningSubtable& s = k->subtables[i];
            if (!s.dataOffset) continue;
            if (s.format == 0) {
                uint64_t pairs = uint64_t(s.dataOffset) + 8;
                int32_t lo = 0, hi = s.lastPair;
                while (lo <= hi) {
                    int32_t mid = lo + (hi - lo) / 2;
                    uint32_t k2 = u32(t, error, pairs + 6ull * uint32_t(mid));
                    if (SkelvError_IsSet(error)) break;
                    if (k2 == key) {
                        total += s16(t, error, pairs + 6ull * uint32_t(mid) + 4);
                        break;
                    }
                    if (k2 < key)
                        lo = mid + 1;
                    else
                        hi = mid - 1;
                }
            } else if (s.format == 2) {
                uint64_t leftTable = uint64_t(s.offset) + u16(t, error, uint64_t(s.dataOffset) + 2);
                uint64_t rightTable = uint64_t(s.offset) + u16(t, error, uint64_t(s.dataOffset) + 4);
                uint32_t lf = u16(t, error, leftTable), ln = u16(t, error, leftTable + 2);
                uint32_t rf = u16(t, error, rightTable), rn = u16(t, error, rightTable + 2);
                if (left >= lf && left < lf + ln && right >= rf && right < rf + rn) {
                    uint32_t lv = u16(t, error, leftTable + 4 + 2ull * (left - lf));
                    uint32_t rv = u16(t, error, rightTable + 4 + 2ull * (right - rf));
                    total += s16(t, error, uint64_t(s.offset) + lv + rv);
                }
            }
        }
    }
    if (value) *value = total;
    return total;
}

#include "modules/text/SkelvUnicode.h"

#include <array>
#include <cstddef>

namespace {

#include "modules/text/SkelvCaseMapping.inc"
#include "modules/text/SkelvClusterBreaks.inc"
#include "modules/text/SkelvComposition.inc"
#include "modules/text/SkelvEastAsianWidth.inc"
#include "modules/text/SkelvJoiningTypes.inc"
#include "modules/text/SkelvUnicodeTables.inc"

constexpr uint32_t kCodePointMask = 0x1FFFFF;
constexpr int32_t kLastCodePoint = 0x10FFFF;
constexpr int32_t kHangulFirst = 0xAC00, kHangulLast = 0xD7A3, kHangulTrailing = 28;
constexpr int32_t kLineBreakH2 = 21, kLineBreakH3 = 22;

// A range table with its start windows for code points below 128 and below 256.
struct RangeTable {
    const uint32_t* entries;
    int32_t count;
    int32_t index128;  // the entry covering 128
    int32_t index256;  // the entry covering 256
};

template <int N>
constexpr int32_t covering(const uint32_t (&t)[N], uint32_t cp) {
    int32_t i = 0;
    while (i + 1 < N && (t[i + 1] & kCodePointMask) <= cp) ++i;
    return i;
}

template <int N>
constexpr RangeTable table(const uint32_t (&t)[N]) {
    return {t, N, covering(t, 128), covering(t, 256)};
}

constexpr RangeTable kNonspacing = table(kSkelvNonspacingMarks);
constexpr RangeTable kScripts = table(kSkelvScripts);
constexpr RangeTable kLineWord = table(kSkelvLineWordBreak);
constexpr RangeTable kBidi = table(kSkelvBidiClasses);
constexpr RangeTable kWhite = table(kSkelvWhiteSpace);
constexpr RangeTable kIgnorable = table(kSkelvDefaultIgnorable);
constexpr RangeTable kJoining = table(kSkelvJoiningTypes);
constexpr RangeTable kClusters = table(kSkelvClusterBreaks);
constexpr RangeTable kEastAsianWidth = table(kSkelvEastAsianWidths);

uint32_t search(const RangeTable& t, int32_t cp) {
    return SkelvUnicode_SearchRanges(t.entries, t.index128, t.index256, t.count, cp);
}

// Text asks a property of every character: below U+1800 (the alphabets up to Khmer) each table's
// entries come from an array filled once from its ranges, on its first use.
constexpr int32_t kDirectLimit = 0x1800;
struct DirectEntries {
    uint32_t entries[kDirectLimit];
};

template <const RangeTable& T>
uint32_t lookup(int32_t cp) {
    static const DirectEntries direct = [] {
        DirectEntries d{};
        for (int32_t c = 0; c < kDirectLimit; ++c) d.entries[c] = search(T, c);
        return d;
    }();
    return cp >= 0 && cp < kDirectLimit ? direct.entries[cp] : search(T, cp);
}

}  // namespace

uint32_t SkelvUnicode_SearchRanges(const uint32_t* table, int32_t index128, int32_t index256, int32_t count,
                                   int32_t codePoint) {
    if (codePoint < 0 || codePoint > kLastCodePoint || count < 2) return 0;
    int32_t lo = 0, hi = count - 1;
    if (codePoint < 128)
        hi = index128 + 1;
    else if (codePoint < 256)
        lo = index128, hi = index256 + 1;
    else
        lo = index256;
    if (hi > count - 1) hi = count - 1;
    uint32_t cp = uint32_t(codePoint);
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (cp < (table[mid] & kCodePointMask)) {
            hi = mid;
        } else {
            lo = mid + 1;
            if (cp < (table[mid + 1] & kCodePointMask)) return table[mid];
        }
    }
    return 0;
}

uint32_t SkelvUnicode_SearchKeyed(const uint32_t* table, int32_t count, uint32_t keyMask, uint32_t key,
                                  uint32_t fallback) {
    int32_t lo = 0, hi = count - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        uint32_t k = table[mid] & keyMask;
        if (k == key) return table[mid];
        if (k < key)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return fallback;
}

int32_t SkelvUnicode_IsNonspacingMark(int32_t cp) { return int32_t(lookup<kNonspacing>(cp) >> 26); }
int32_t SkelvUnicode_GetScript(int32_t cp) { return int32_t((lookup<kScripts>(cp) >> 21) & 0xFF); }

int32_t SkelvUnicode_GetLineBreak(int32_t cp) {
    int32_t value = int32_t(lookup<kLineWord>(cp) >> 26);
    if (value == kLineBreakH2 && cp >= kHangulFirst && cp <= kHangulLast)
        return (cp - kHangulFirst) % kHangulTrailing == 0 ? kLineBreakH2 : kLineBreakH3;
    return value;
}

int32_t SkelvUnicode_GetWordBreak(int32_t cp) { return int32_t((lookup<kLineWord>(cp) >> 21) & 0x1F); }
namespace {

constexpr int32_t kBmpEnd = 0x10000;
constexpr uint32_t kBidiClassShift = 21, kBidiClassMask = 0x7F;
constexpr uint8_t kHasBracketPair = 0x80;  // above every class

// The levels ask for the class and the bracket pair of every character: those of the basic plane
// come from a table filled once from the ranges (each range's class up to the next range's
// start), with a bit for the characters that have a bracket entry to search.
const std::array<uint8_t, kBmpEnd>& bmpBidiClasses() {
    static const std::array<uint8_t, kBmpEnd> classes = [] {
        std::array<uint8_t, kBmpEnd> out{};
        for (int32_t k = 0; k + 1 < kBidi.count; ++k) {
            uint32_t start = kBidi.entries[k] & kCodePointMask, next = kBidi.entries[k + 1] & kCodePointMask;
            for (uint32_t cp = start; cp < next && cp < uint32_t(kBmpEnd); ++cp)
                out[cp] = uint8_t((kBidi.entries[k] >> kBidiClassShift) & kBidiClassMask);
        }
        for (uint32_t entry : kSkelvBracketPairs) {
            uint32_t cp = entry & kCodePointMask;
            if (cp < uint32_t(kBmpEnd)) out[cp] |= kHasBracketPair;
        }
        return out;
    }();
    return classes;
}

}  // namespace

int32_t SkelvUnicode_GetBidiClass(int32_t cp) {
    if (cp >= 0 && cp < kBmpEnd) return bmpBidiClasses()[size_t(cp)] & kBidiClassMask;
    return int32_t((lookup<kBidi>(cp) >> kBidiClassShift) & kBidiClassMask);
}
int32_t SkelvUnicode_GetClusterBreak(int32_t cp) {
    int32_t value = int32_t((lookup<kClusters>(cp) >> 21) & 0xF);
    if (value == 8 && cp >= kHangulFirst && cp <= kHangulLast && (cp - kHangulFirst) % kHangulTrailing != 0) value = 9;
    return value;
}
int32_t SkelvUnicode_GetEastAsianWidth(int32_t cp) { return int32_t((lookup<kEastAsianWidth>(cp) >> 21) & 0xFF); }
int32_t SkelvUnicode_GetJoiningType(int32_t cp) { return int32_t((lookup<kJoining>(cp) >> 21) & 0x7F); }
int32_t SkelvUnicode_IsWhiteSpace(int32_t cp) { return int32_t((lookup<kWhite>(cp) >> 21) & 1); }
int32_t SkelvUnicode_IsDefaultIgnorable(int32_t cp) { return ((lookup<kIgnorable>(cp) >> 21) & 3) == 1 ? 1 : 0; }
int32_t SkelvUnicode_IsVariationSelector(int32_t cp) { return ((lookup<kIgnorable>(cp) >> 21) & 3) == 3 ? 1 : 0; }

namespace {

// Hangul jamo and syllables, composed by arithmetic.
constexpr int32_t kJamoLFirst = 0x1100, kJamoLCount = 19;
constexpr int32_t kJamoVFirst = 0x1161, kJamoVCount = 21;
// U+11A7 is the index base of the trailing jamo, not one of them (it is a vowel): composing it
// would drop a character, so the trailing range starts one above.
constexpr int32_t kJamoTBase = 0x11A7, kJamoTLast = 0x11C2;
constexpr uint32_t kTrieChildCount = 16, kTrieNode = 0x8000, kTrieNone = 0xFFFF;

bool isL(int32_t c) { return c >= kJamoLFirst && c < kJamoLFirst + kJamoLCount; }
bool isV(int32_t c) { return c >= kJamoVFirst && c < kJamoVFirst + kJamoVCount; }
bool isT(int32_t c) { return c > kJamoTBase && c <= kJamoTLast; }
bool isLV(int32_t c) { return c >= kHangulFirst && c <= kHangulLast && (c - kHangulFirst) % kHangulTrailing == 0; }
int32_t composeLV(int32_t l, int32_t v) {
    return kHangulFirst + ((l - kJamoLFirst) * kJamoVCount + (v - kJamoVFirst)) * kHangulTrailing;
}

int32_t composeTrie(const int32_t* cps, int32_t count) {
    constexpr uint32_t kWords = sizeof kSkelvComposition / sizeof kSkelvComposition[0];
    uint32_t node = kSkelvCompositionRoot;
    for (int32_t i = 0; i < count; ++i) {
        if (cps[i] < 0 || cps[i] > 0xFFFF || node >= kWords) return -1;
        uint32_t header = kSkelvComposition[node];
        uint32_t children = header >> kTrieChildCount;
        if (node + children >= kWords) return -1;
        const uint32_t* child = nullptr;
        for (uint32_t k = 1; k <= children; ++k)
            if ((kSkelvComposition[node + k] >> 16) == uint32_t(cps[i])) {
                child = &kSkelvComposition[node + k];
                break;
            }
        if (!child) return -1;
        if (*child & kTrieNode) {
            node = *child & (kTrieNode - 1);
            continue;
        }
        return i == count - 1 ? int32_t(*child & 0xFFFF) : -1;
    }
    uint32_t stored = kSkelvComposition[node] & 0xFFFF;
    return stored == kTrieNone ? -1 : int32_t(stored);
}

}  // namespace

int32_t SkelvUnicode_Compose(const int32_t* cps, int32_t count) {
    if (!cps || count <= 0) return -1;
    int32_t composed = composeTrie(cps, count);
    if (composed >= 0) return composed;
    if (count == 2 && isL(cps[0]) && isV(cps[1])) return composeLV(cps[0], cps[1]);
    if (count == 2 && isLV(cps[0]) && isT(cps[1])) return cps[0] + (cps[1] - kJamoTBase);
    if (count == 3 && isL(cps[0]) && isV(cps[1]) && isT(cps[2]))
        return composeLV(cps[0], cps[1]) + (cps[2] - kJamoTBase);
    return -1;
}

namespace {

constexpr int32_t kTurkicCasing = 1, kCapitalSharpS = 2;

template <size_t N, size_t W>
const uint32_t* findCase(const uint32_t (&table)[N][W], int32_t cp) {
    size_t lo = 0, hi = N;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (table[mid][0] < uint32_t(cp))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < N && table[lo][0] == uint32_t(cp) ? table[lo] : nullptr;
}

// upper: 1 for the uppercase mapping, 0 for the lowercase one.
int32_t mapCase(int32_t cp, int32_t flags, int32_t* out, bool upper) {
    if (!out) return 0;
    out[0] = cp;
    if (flags & kTurkicCasing) {
        if (upper && cp == 'i') return out[0] = 0x130, 1;
        if (!upper && cp == 'I') return out[0] = 0x131, 1;
        if (!upper && cp == 0x130) return out[0] = 'i', 1;
    }
    if ((flags & kCapitalSharpS) && upper && cp == 0xDF) return out[0] = 0x1E9E, 1;
    if (cp < 0 || cp > kLastCodePoint) return 1;
    if (const uint32_t* full = findCase(kSkelvCaseFull, cp)) {
        const uint32_t* part = upper ? full + 1 : full + 5;
        for (uint32_t k = 0; k < part[0]; ++k) out[k] = int32_t(part[1 + k]);
        return int32_t(part[0]);
    }
    if (const uint32_t* simple = findCase(kSkelvCaseSimple, cp)) {
        uint32_t mapped = simple[upper ? 1 : 2];
        if (mapped) out[0] = int32_t(mapped);
    }
    return 1;
}

}  // namespace

int32_t SkelvUnicode_ToUpper(int32_t cp, int32_t flags, int32_t* out) { return mapCase(cp, flags, out, true); }
int32_t SkelvUnicode_ToLower(int32_t cp, int32_t flags, int32_t* out) { return mapCase(cp, flags, out, false); }

int32_t SkelvUnicode_GetMirror(int32_t cp) {
    if (cp < 0 || cp > 0xFFFF) return cp;
    int32_t lo = 0, hi = int32_t(sizeof kSkelvMirrorNeighbours / sizeof kSkelvMirrorNeighbours[0]) - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        int32_t c = kSkelvMirrorNeighbours[mid];
        if (cp == c) return c + 1;
        if (cp == c + 1) return c;
        if (cp < c)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    uint32_t pair = SkelvUnicode_SearchKeyed(kSkelvMirrorPairs, sizeof kSkelvMirrorPairs / sizeof kSkelvMirrorPairs[0],
                                             0xFFFF, uint32_t(cp), 0);
    return pair ? int32_t(pair >> 16) : cp;
}

int32_t SkelvUnicode_GetBracketPair(int32_t cp) {
    if (cp < 0 || cp > kLastCodePoint) return 0;
    if (cp < kBmpEnd && !(bmpBidiClasses()[size_t(cp)] & kHasBracketPair)) return 0;
    uint32_t entry = SkelvUnicode_SearchKeyed(
        kSkelvBracketPairs, sizeof kSkelvBracketPairs / sizeof kSkelvBracketPairs[0], kCodePointMask, uint32_t(cp), 0);
    return int32_t((entry >> 21) & 0xFF);
}

int32_t SkelvUtf16_Next(const uint16_t* units, int32_t* position, int32_t end) {
    int32_t at = *position;
    if (at >= end) return -1;
    uint32_t u = units[at];
    if (u < 0xD800 || u > 0xDFFF) {
        *position = at + 1;
        return int32_t(u);
    }
    if (u <= 0xDBFF && at + 1 < end && units[at + 1] >= 0xDC00 && units[at + 1] <= 0xDFFF) {
        *position = at + 2;
        return 0x10000 + int32_t(((u & 0x3FF) << 10) + (units[at + 1] & 0x3FF));
    }
    ++at;
    while (at < end && units[at] >= 0xDC00 && units[at] <= 0xDFFF) ++at;
    *position = at;
    return -2;
}

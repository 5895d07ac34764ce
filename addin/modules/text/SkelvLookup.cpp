#include "modules/text/SkelvLookup.h"

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLookupDigest.h"
#include "modules/text/SkelvNameTable.h"
#include "modules/text/SkelvTable.h"

#include <cstring>
#include <string_view>

namespace {

// clang-format off
constexpr int32_t kEngineArgs = 0x08461403, kUnsupported = 0x081B1404, kMarkSetFormat = 0x031D1407;
constexpr int32_t kPositionsAlloc = 0x040A1401, kEmptySequence = 0x037A1407, kSequenceAlloc = 0x038E1401;
constexpr int32_t kContextZero = 0x06401407, kChainZero = 0x068D1407, kCoverageZero = 0x070B1407;
constexpr int32_t kNestedIndex = 0x05D61407, kClassMemoAlloc = 0x00111501, kSelectionsAlloc = 0x00121501;
constexpr int32_t kBudget = 0x08501402, kGrowth = 0x03901402, kNesting = 0x05E01402;
// clang-format on

// Context lookups nest at most this deep; each application has a work budget and the run may
// grow to at most 64 times its length (plus 64), so a hostile font cannot hang or exhaust memory.
constexpr int32_t kMaxNesting = 32;

uint32_t u16(SkelvLayoutMatch* m, uint64_t o) { return SkelvLayout_U16(m, o); }
uint32_t u32(SkelvLayoutMatch* m, uint64_t o) { return SkelvLayout_U32(m, o); }

uint32_t glyphAt(SkelvLayoutMatch* m, int32_t i) { return uint32_t(m->run->elements[i].code) & 0xFFFF; }

}  // namespace

bool SkelvLayout_Spend(SkelvLayoutMatch* m, int64_t work) {
    if (!m->budget) return true;
    if (*m->budget <= 0) return false;
    *m->budget -= work;
    if (*m->budget <= 0) {
        SkelvError_Set(m->error, kBudget);
        return false;
    }
    return true;
}

uint32_t SkelvLayout_MatchClassOf(SkelvLayoutMatch* m, uint32_t glyph, uint32_t classDef) {
    SkelvLayoutClassMemo* memo = m->classMemo;
    if (!memo || glyph > 0xFFFF || SkelvError_IsSet(m->error))
        return SkelvLayout_MappedClassOf(m->table, m->tableBytes, m->tableLength, m->error, glyph, classDef);
    const uint64_t key = ((uint64_t(classDef) << 16) | (glyph & 0xFFFF)) + 1;
    const uint32_t slot = uint32_t((key * 0x9E3779B97F4A7C15ull) >> 56) % SkelvLayoutClassMemo::kSlots;
    if (memo->keys[slot] == key) return memo->classes[slot];
    const uint32_t cls = SkelvLayout_MappedClassOf(m->table, m->tableBytes, m->tableLength, m->error, glyph, classDef);
    // Only a class read without error is kept: a miss raises its error again.
    if (!SkelvError_IsSet(m->error)) {
        memo->keys[slot] = key;
        memo->classes[slot] = uint16_t(cls);
    }
    return cls;
}

namespace {

// Work of one step, taken at every position and subtable: inline while the budget lasts, the
// full check (and its error) only near its end.
inline bool spend(SkelvLayoutMatch* m, int64_t work) {
    if (m->budget && *m->budget > work) [[likely]] {
        *m->budget -= work;
        return true;
    }
    return SkelvLayout_Spend(m, work);
}

SkelvLayoutResult none() { return {0, 0, 0}; }

// Positions matched by a rule: up to 64 on the stack, more from the host.
struct Positions {
    int32_t local[64];
    int32_t* data = local;
    SkelvHostOps* ops = nullptr;
    bool Reserve(SkelvLayoutMatch* m, int32_t n) {
        if (n <= 64) return true;
        data = static_cast<int32_t*>(SkelvAlloc(m->ops, m->error, uint64_t(n) * 4, kPositionsAlloc));
        ops = m->ops;
        return data != nullptr;
    }
    ~Positions() {
        if (data != local) SkelvFree(ops, data);
    }
};

// The next element after i (below limit) the lookup does not skip, or -1.
int32_t nextUnskipped(SkelvLayoutMatch* m, int32_t i, int32_t limit) {
    for (int32_t k = i + 1; k < limit; ++k) {
        if (!spend(m, 1)) return -1;
        if (!SkelvLayout_IsSkipped(m, k)) return k;
    }
    return -1;
}

// The element before i (not below floor) the lookup does not skip, or -1.
int32_t previousUnskipped(SkelvLayoutMatch* m, int32_t i, int32_t floor) {
    for (int32_t k = i - 1; k >= floor; --k) {
        if (!spend(m, 1)) return -1;
        if (!SkelvLayout_IsSkipped(m, k)) return k;
    }
    return -1;
}

enum class Test { Glyph, Class, Coverage };

// Whether element e carries value v under the test (class definition or coverage at `where`).
bool matches(SkelvLayoutMatch* m, int32_t e, Test test, uint32_t v, uint32_t where) {
    uint32_t g = glyphAt(m, e);
    switch (test) {
    case Test::Glyph: return g == v;
    case Test::Class: return SkelvLayout_MatchClassOf(m, g, where) == v;
    case Test::Coverage:
        return SkelvLayout_MappedCoverageIndex(m->table, m->tableBytes, m->tableLength, m->error, g, where) != 0xFFFF;
    }
    return false;
}

bool isMark(SkelvLayoutMatch* m, int32_t e) {
    return SkelvGlyphClass_Get(m->glyphDefinitions, m->classCache, m->error, glyphAt(m, e)) == 3;
}

// Chained rule parts as offsets of their value lists (each 16-bit values, read with `test`).
struct RuleParts {
    uint64_t backtrack;
    uint32_t backtrackCount;
    uint64_t input;  // the values of inputs 2..g
    uint32_t inputCount;
    uint64_t lookahead;
    uint32_t lookaheadCount;
    uint64_t records;
    uint32_t recordCount;
};

// Matches one rule at the position: backtrack, input, lookahead; then the condition and the
// nested lookups. Values are glyphs, classes (in the three class definitions) or coverages.
bool applyRule(SkelvLayoutMatch* m, const RuleParts& r, Test test, const uint32_t classDefs[3],
               SkelvLayoutResult* result) {
    uint64_t base = m->subtable;
    Positions positions;
    if (!positions.Reserve(m, int32_t(r.inputCount))) return false;
    int32_t p = m->position;
    // Input (the first one is the position itself, except for coverage rules which test it too).
    positions.data[0] = p;
    int32_t last = p;
    uint32_t from = test == Test::Coverage ? 1 : 0;
    if (test == Test::Coverage && !matches(m, p, test, 0, uint32_t(base + u16(m, r.input)))) return false;
    for (uint32_t k = 1; k < r.inputCount; ++k) {
        int32_t e = nextUnskipped(m, last, m->end);
        if (e < 0) return false;
        uint32_t v = u16(m, r.input + 2ull * (k - 1 + from));
        bool ok =
            test == Test::Coverage ? matches(m, e, test, 0, uint32_t(base + v)) : matches(m, e, test, v, classDefs[1]);
        if (!ok) return false;
        positions.data[k] = e;
        last = e;
    }
    // Backtrack, nearest first.
    int32_t back = p;
    for (uint32_t k = 0; k < r.backtrackCount; ++k) {
        back = previousUnskipped(m, back, m->contextStart);
        if (back < 0) return false;
        uint32_t v = u16(m, r.backtrack + 2ull * k);
        bool ok = test == Test::Coverage ? matches(m, back, test, 0, uint32_t(base + v))
                                         : matches(m, back, test, v, classDefs[0]);
        if (!ok) return false;
    }
    // Coverage rules ask before their lookahead; the others after it.
    if (test == Test::Coverage && !SkelvLayout_Accept(m, positions.data, int32_t(r.inputCount))) return false;
    int32_t ahead = last;
    for (uint32_t k = 0; k < r.lookaheadCount; ++k) {
        ahead = nextUnskipped(m, ahead, m->contextEnd);
        if (ahead < 0) return false;
        uint32_t v = u16(m, r.lookahead + 2ull * k);
        bool ok = test == Test::Coverage ? matches(m, ahead, test, 0, uint32_t(base + v))
                                         : matches(m, ahead, test, v, classDefs[2]);
        if (!ok) return false;
    }
    if (test != Test::Coverage && !SkelvLayout_Accept(m, positions.data, int32_t(r.inputCount))) return false;
    *result = SkelvLayout_ApplyNested(m, r.recordCount, r.records, positions.data, int32_t(r.inputCount));
    return true;
}

// A match state for a lookup at `offset`: its flags and mark filtering set replace the copy's.
void loadLookup(SkelvLayoutMatch* m, uint64_t offset, uint32_t* type, uint32_t* subtables) {
    *type = u16(m, offset);
    m->lookupFlags = uint16_t(u16(m, offset + 2));
    *subtables = u16(m, offset + 4);
    m->markFilteringSet = (m->lookupFlags & 0x10) ? uint16_t(u16(m, offset + 6 + 2ull * *subtables)) : 0xFFFF;
}

// Tries the lookup's subtables at the match's position; the first match counts. With a digest,
// a subtable whose first coverage lacks the glyph is passed over.
SkelvLayoutResult trySubtables(SkelvLayoutMatch* m, uint64_t lookup, uint32_t type, uint32_t count,
                               const SkelvLookupDigest* digest = nullptr) {
    const uint32_t glyph = digest ? glyphAt(m, m->position) : 0;
    for (uint32_t s = 0; s < count; ++s) {
        if (!spend(m, 1)) return none();
        if (digest && !digest->SubtableHas(s, glyph)) continue;
        m->subtable = int32_t(lookup + u16(m, lookup + 6 + 2ull * s));
        SkelvLayoutResult r = SkelvLayout_ApplySubtable(m, type);
        if (r.matched) return r;
    }
    return none();
}

}  // namespace

namespace {

// Whether every subtable of the lookup is a ligature substitution (directly or by extension).
bool onlyLigatures(SkelvLayoutMatch* m, uint64_t lookup, uint32_t type, uint32_t count) {
    if (m->tableTag != kSkelvGSUB) return false;
    if (type == 4) return true;
    if (type != 7 || count == 0) return false;
    for (uint32_t s = 0; s < count; ++s) {
        uint64_t sub = lookup + u16(m, lookup + 6 + 2ull * s);
        if (u16(m, sub) != 1 || u16(m, sub + 2) != 4) return false;
    }
    return true;
}

}  // namespace

int32_t SkelvLayout_Accept(SkelvLayoutMatch* m, const int32_t* positions, int32_t count) {
    if (!m->conditionFn) return 1;
    return m->conditionFn(m->condition, m->run, positions, count, m->owningFeatures, m->owningFeatureCount) ? 1 : 0;
}

namespace {

// The glyph's class in the glyph definitions (1 base, 2 ligature, 3 mark, 4 component).
uint32_t glyphClassOf(SkelvLayoutMatch* m, uint32_t glyph) {
    SkelvLayoutClassMemo* memo = m->classMemo;
    if (!memo || SkelvError_IsSet(m->error))
        return SkelvGlyphClass_Get(m->glyphDefinitions, m->classCache, m->error, glyph);
    const uint32_t slot = ((glyph * 0x9E3779B1u) >> 24) % SkelvLayoutClassMemo::kSlots;
    if (memo->glyphKeys[slot] == glyph + 1) return memo->glyphClasses[slot];
    const uint32_t cls = SkelvGlyphClass_Get(m->glyphDefinitions, m->classCache, m->error, glyph);
    // Only a class read without error, and one that fits, is kept.
    if (!SkelvError_IsSet(m->error) && cls <= 0xFF) {
        memo->glyphKeys[slot] = glyph + 1;
        memo->glyphClasses[slot] = uint8_t(cls);
    }
    return cls;
}

}  // namespace

int32_t SkelvLayout_IsSkipped(SkelvLayoutMatch* m, int32_t element) {
    SkelvTable* gdef = m->glyphDefinitions;
    if (!gdef || !(m->lookupFlags & 0xFF1E)) return 0;
    uint32_t glyph = glyphAt(m, element);
    uint32_t cls = glyphClassOf(m, glyph);
    if (cls == 2) return (m->lookupFlags & 4) ? 1 : 0;
    if (cls == 1) return (m->lookupFlags & 2) ? 1 : 0;
    if (cls != 3) return 0;
    if (m->lookupFlags & 8) return 1;
    if (m->lookupFlags & 0x10) {
        // Mark glyph sets exist from version 1.2 of the glyph definitions on.
        uint32_t version = gdef->ReadU32(gdef, m->error, 0);
        uint32_t sets = version >= 0x00010002 ? gdef->ReadU16(gdef, m->error, 12) : 0;
        if (!sets) return 1;
        if (gdef->ReadU16(gdef, m->error, sets) != 1 ||
            m->markFilteringSet >= gdef->ReadU16(gdef, m->error, sets + 2ull)) {
            SkelvError_Set(m->error, kMarkSetFormat);
            return 1;
        }
        uint64_t coverage = sets + uint64_t(gdef->ReadU32(gdef, m->error, sets + 4ull + 4ull * m->markFilteringSet));
        if (coverage > 0xFFFFFFFFull || SkelvLayout_CoverageIndex(gdef, m->error, glyph, uint32_t(coverage)) == 0xFFFF)
            return 1;
    }
    uint32_t type = m->lookupFlags >> 8;
    if (type == 0) return 0;
    uint32_t classDef = gdef->ReadU16(gdef, m->error, 10);
    if (!classDef) return 1;
    return SkelvLayout_ClassOf(gdef, m->error, glyph, classDef) == type ? 0 : 1;
}

SkelvLayoutResult SkelvLayout_ApplySubtable(SkelvLayoutMatch* m, uint32_t type) {
    bool gsub = m->tableTag == kSkelvGSUB;
    uint64_t sub = uint32_t(m->subtable);
    uint32_t format = u16(m, sub);
    if ((gsub && type == 7) || (!gsub && type == 9)) {
        if (format != 1) {
            SkelvError_Set(m->error, kUnsupported);
            return none();
        }
        type = u16(m, sub + 2);
        sub += u32(m, sub + 4);
        if (sub > 0x7FFFFFFF) {
            SkelvError_Set(m->error, kUnsupported);
            return none();
        }
        m->subtable = int32_t(sub);
        format = u16(m, sub);
    }
    if (SkelvError_IsSet(m->error) && format == 0) return none();
    bool supported = false;
    if (gsub) {
        supported = (type == 1 && (format == 1 || format == 2)) ||
                    ((type == 2 || type == 3 || type == 4) && format == 1) ||
                    ((type == 5 || type == 6) && format >= 1 && format <= 3);
    } else {
        supported = ((type == 1 || type == 2) && (format == 1 || format == 2)) ||
                    (type >= 3 && type <= 6 && format == 1) || ((type == 7 || type == 8) && format >= 1 && format <= 3);
    }
    if (!supported) {
        SkelvError_Set(m->error, kUnsupported);
        return none();
    }
    if (!gsub && type >= 4 && type <= 6 && (m->run->boundaries[m->position] & kSkelvAtom)) return none();
    bool contextType = gsub ? (type == 5 || type == 6) : (type == 7 || type == 8);
    if (!(contextType && format == 3)) {
        uint32_t index = SkelvLayout_MappedCoverageIndex(m->table, m->tableBytes, m->tableLength, m->error,
                                                         glyphAt(m, m->position), uint32_t(sub + u16(m, sub + 2)));
        if (index == 0xFFFF) return none();
        m->coverageIndex = int32_t(index);
    }
    if (gsub) {
        switch (type) {
        case 1: return SkelvGsub_Single(m, format);
        case 2: return SkelvGsub_Multiple(m);
        case 3: return SkelvGsub_Alternate(m);
        case 4: return SkelvGsub_Ligature(m);
        case 5: return format == 3 ? SkelvLayout_ApplyCoverageContext(m, 0) : SkelvLayout_ApplyContextRules(m, format);
        default: return format == 3 ? SkelvLayout_ApplyCoverageContext(m, 1) : SkelvLayout_ApplyChainRules(m, format);
        }
    }
    switch (type) {
    case 1: return SkelvGpos_Single(m, format);
    case 2: return SkelvGpos_Pair(m, format);
    case 3: return SkelvGpos_Cursive(m);
    case 4: return SkelvGpos_AttachMark(m, 1);
    case 5: return SkelvGpos_AttachMark(m, 2);
    case 6: return SkelvGpos_AttachMark(m, 3);
    case 7: return format == 3 ? SkelvLayout_ApplyCoverageContext(m, 0) : SkelvLayout_ApplyContextRules(m, format);
    default: return format == 3 ? SkelvLayout_ApplyCoverageContext(m, 1) : SkelvLayout_ApplyChainRules(m, format);
    }
}

SkelvLayoutResult SkelvGsub_Single(SkelvLayoutMatch* m, uint32_t format) {
    int32_t p = m->position;
    if (!SkelvLayout_Accept(m, &p, 1)) return none();
    uint64_t sub = uint32_t(m->subtable);
    uint32_t glyph =
        format == 1 ? (glyphAt(m, p) + u16(m, sub + 4)) & 0xFFFF : u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    SkelvRun_SetCode(m->run, p, int32_t(glyph));
    return {1, p + 1, 0};
}

SkelvLayoutResult SkelvGsub_Multiple(SkelvLayoutMatch* m) {
    int32_t p = m->position;
    uint64_t sub = uint32_t(m->subtable);
    uint64_t sequence = sub + u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    int32_t n = int32_t(u16(m, sequence));
    if (n == 0) {
        SkelvError_Set(m->error, kEmptySequence);
        return none();
    }
    if (!SkelvLayout_Accept(m, &p, 1)) return none();
    if (m->budget && !spend(m, n)) return none();
    auto* glyphs = static_cast<int32_t*>(SkelvAlloc(m->ops, m->error, uint64_t(n) * 4, kSequenceAlloc));
    if (!glyphs) return none();
    for (int32_t k = 0; k < n; ++k) glyphs[k] = int32_t(u16(m, sequence + 2 + 2ull * uint32_t(k)));
    int32_t before = m->run->count;
    SkelvRun_Expand(m->run, p, glyphs, n);
    SkelvFree(m->ops, glyphs);
    if (m->run->count != before + n - 1) return none();
    return {1, p + n, n - 1};
}

SkelvLayoutResult SkelvGsub_Alternate(SkelvLayoutMatch* m) {
    int32_t p = m->position;
    uint64_t sub = uint32_t(m->subtable);
    uint64_t set = sub + u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    if (u16(m, set) == 0) return none();
    if (!SkelvLayout_Accept(m, &p, 1)) return none();
    SkelvRun_SetCode(m->run, p, int32_t(u16(m, set + 2)));
    return {1, p + 1, 0};
}

SkelvLayoutResult SkelvGsub_Ligature(SkelvLayoutMatch* m) {
    int32_t p = m->position;
    uint64_t sub = uint32_t(m->subtable);
    uint64_t set = sub + u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    uint32_t count = u16(m, set);
    SkelvRun* run = m->run;
    for (uint32_t l = 0; l < count; ++l) {
        if (!spend(m, 1)) return none();
        uint64_t lig = set + u16(m, set + 2 + 2ull * l);
        uint32_t n = u16(m, lig + 2);
        if (n == 0) continue;
        Positions positions;
        if (!positions.Reserve(m, int32_t(n))) return none();
        positions.data[0] = p;
        bool passedOver = false, ok = true;
        int32_t last = p;
        for (uint32_t k = 2; k <= n; ++k) {
            int32_t e = nextUnskipped(m, last, m->end);
            if (e < 0 || glyphAt(m, e) != u16(m, lig + 4 + 2ull * (k - 2))) {
                ok = false;
                break;
            }
            if (e != last + 1) passedOver = true;
            positions.data[k - 1] = e;
            last = e;
        }
        if (!ok || !SkelvLayout_Accept(m, positions.data, int32_t(n))) continue;
        uint32_t ligGlyph = u16(m, lig);
        bool trueLigature = false;
        uint32_t c = 0;
        if (m->glyphDefinitions) {
            trueLigature = SkelvGlyphClass_Get(m->glyphDefinitions, m->classCache, m->error, ligGlyph) == 2;
            for (uint32_t k = 0; k < n; ++k) {
                int32_t stop = k + 1 < n ? positions.data[k + 1] : m->end;
                for (int32_t e = positions.data[k] + 1; e < stop && isMark(m, e); ++e) {
                    uint32_t sum = SkelvRun_GetLigatureBase(run, e) + c;
                    SkelvRun_SetLigatureBase(run, e, trueLigature && sum <= 0xFFFE ? sum : 0);
                }
                c += SkelvRun_GetLigatureAux(run, positions.data[k]);
            }
        }
        if (passedOver)
            SkelvRun_LigateSparse(run, positions.data, int32_t(n), int32_t(ligGlyph));
        else
            SkelvRun_Ligate(run, p, last + 1, int32_t(ligGlyph));
        SkelvRun_SetLigatureAux(run, p, trueLigature && c <= 0xFFFE ? c : 1);
        // With removal deferred the components stay in place until the pass ends.
        if (run->deferRemoval) return {1, last + 1, 0};
        return {1, last + 1 - int32_t(n - 1), 1 - int32_t(n)};
    }
    return none();
}

SkelvLayoutResult SkelvLayout_ApplyContextRules(SkelvLayoutMatch* m, uint32_t format) {
    uint64_t sub = uint32_t(m->subtable);
    uint64_t set;
    uint32_t classDefs[3] = {0, 0, 0};
    if (format == 1) {
        set = u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    } else {
        classDefs[1] = uint32_t(sub + u16(m, sub + 4));
        uint32_t cls = SkelvLayout_MatchClassOf(m, glyphAt(m, m->position), classDefs[1]);
        if (cls >= u16(m, sub + 6)) return none();
        set = u16(m, sub + 8 + 2ull * cls);
    }
    if (!set) return none();
    set += sub;
    uint32_t rules = u16(m, set);
    for (uint32_t r = 0; r < rules; ++r) {
        if (!spend(m, 1)) return none();
        uint64_t rule = set + u16(m, set + 2 + 2ull * r);
        uint32_t g = u16(m, rule);
        if (g == 0) {
            SkelvError_Set(m->error, kContextZero);
            return none();
        }
        RuleParts parts{0, 0, rule + 4, g, 0, 0, rule + 4 + 2ull * (g - 1), u16(m, rule + 2)};
        SkelvLayoutResult result;
        if (applyRule(m, parts, format == 1 ? Test::Glyph : Test::Class, classDefs, &result)) return result;
    }
    return none();
}

SkelvLayoutResult SkelvLayout_ApplyChainRules(SkelvLayoutMatch* m, uint32_t format) {
    uint64_t sub = uint32_t(m->subtable);
    uint64_t set;
    uint32_t classDefs[3] = {0, 0, 0};
    if (format == 1) {
        set = u16(m, sub + 6 + 2ull * uint32_t(m->coverageIndex));
    } else {
        for (int k = 0; k < 3; ++k) classDefs[k] = uint32_t(sub + u16(m, sub + 4 + 2ull * k));
        uint32_t cls = SkelvLayout_MatchClassOf(m, glyphAt(m, m->position), classDefs[1]);
        if (cls >= u16(m, sub + 10)) return none();
        set = u16(m, sub + 12 + 2ull * cls);
    }
    if (!set) return none();
    set += sub;
    uint32_t rules = u16(m, set);
    for (uint32_t r = 0; r < rules; ++r) {
        if (!spend(m, 1)) return none();
        uint64_t rule = set + u16(m, set + 2 + 2ull * r);
        RuleParts parts{};
        parts.backtrackCount = u16(m, rule);
        parts.backtrack = rule + 2;
        uint64_t at = rule + 2 + 2ull * parts.backtrackCount;
        parts.inputCount = u16(m, at);
        if (parts.inputCount == 0) {
            SkelvError_Set(m->error, kChainZero);
            return none();
        }
        parts.input = at + 2;
        at += 2 + 2ull * (parts.inputCount - 1);
        parts.lookaheadCount = u16(m, at);
        parts.lookahead = at + 2;
        at += 2 + 2ull * parts.lookaheadCount;
        parts.recordCount = u16(m, at);
        parts.records = at + 2;
        SkelvLayoutResult result;
        if (applyRule(m, parts, format == 1 ? Test::Glyph : Test::Class, classDefs, &result)) return result;
    }
    return none();
}

SkelvLayoutResult SkelvLayout_ApplyCoverageContext(SkelvLayoutMatch* m, int32_t chained) {
    uint64_t sub = uint32_t(m->subtable);
    RuleParts parts{};
    if (!chained) {
        parts.inputCount = u16(m, sub + 2);
        parts.recordCount = u16(m, sub + 4);
        parts.input = sub + 6;
        parts.records = sub + 6 + 2ull * parts.inputCount;
    } else {
        parts.backtrackCount = u16(m, sub + 2);
        parts.backtrack = sub + 4;
        uint64_t at = sub + 4 + 2ull * parts.backtrackCount;
        parts.inputCount = u16(m, at);
        parts.input = at + 2;
        at += 2 + 2ull * parts.inputCount;
        parts.lookaheadCount = u16(m, at);
        parts.lookahead = at + 2;
        at += 2 + 2ull * parts.lookaheadCount;
        parts.recordCount = u16(m, at);
        parts.records = at + 2;
    }
    if (parts.inputCount == 0) {
        SkelvError_Set(m->error, kCoverageZero);
        return none();
    }
    // Fonts of the old compiler take the same backtrack walk: each step tests its own element.
    uint32_t classDefs[3] = {0, 0, 0};
    SkelvLayoutResult result;
    if (applyRule(m, parts, Test::Coverage, classDefs, &result)) return result;
    return none();
}

SkelvLayoutResult SkelvLayout_ApplyNested(SkelvLayoutMatch* m, uint32_t recordCount, uint64_t recordsOffset,
                                          const int32_t* positions, int32_t matchedCount) {
    SkelvLayoutMatch copy = *m;
    copy.depth = m->depth + 1;
    int32_t total = 0;
    if (copy.depth > kMaxNesting) {
        SkelvError_Set(m->error, kNesting);
        recordCount = 0;
    }
    uint64_t list = u16(m, 8);
    for (uint32_t r = 0; r < recordCount; ++r) {
        if (!spend(m, 1)) break;
        uint32_t sequence = u16(m, recordsOffset + 4ull * r);
        uint32_t index = u16(m, recordsOffset + 4ull * r + 2);
        uint64_t lookup = list + u16(m, list + 2 + 2ull * index);
        uint32_t type, subtables;
        loadLookup(&copy, lookup, &type, &subtables);
        if (int32_t(sequence) >= matchedCount) {
            SkelvError_Set(m->error, kNestedIndex);
            break;
        }
        int32_t p = positions[sequence];
        // Earlier records may have removed elements; a stale position outside the range is passed.
        if (p < copy.first || p >= copy.end) continue;
        if (SkelvLayout_IsSkipped(&copy, p) || subtables == 0) continue;
        copy.position = p;
        SkelvLayoutResult s = trySubtables(&copy, lookup, type, subtables);
        copy.position = p;
        if (!s.matched) continue;
        if (s.change > 0 && (SkelvError_IsSet(m->error) || m->run->error)) {
            total += s.change;
            break;
        }
        total += s.change;
        copy.contextEnd += s.change;
        copy.end += s.change;
    }
    return {1, positions[matchedCount - 1] + 1 + total, total};
}

namespace {

// The digests a font keeps for its own layout tables, made on first use. A styled copy shares
// its original's and makes none (it owns nothing); another table builds its digests each call.
SkelvLookupDigestCache* digestsOf(SkelvFont* font, uint32_t tableTag, SkelvTable* table) {
    if (!font || table != (tableTag == kSkelvGSUB ? font->GSUB : font->GPOS)) return nullptr;
    if (!font->lookupDigests && !font->isStyledCopy) font->lookupDigests = SkelvLookupDigestCache_Create(font->ops);
    return static_cast<SkelvLookupDigestCache*>(font->lookupDigests);
}

void clearClassMemo(SkelvLayoutClassMemo* memo) {
    std::memset(memo->keys, 0, sizeof memo->keys);
    std::memset(memo->glyphKeys, 0, sizeof memo->glyphKeys);
}

// The classes a font keeps for its own layout tables and glyph definitions (a class there never
// changes), made on first use like its digests; null otherwise, or when they cannot be allocated.
SkelvLayoutClassMemo* classMemoOf(SkelvFont* font, uint32_t tableTag, SkelvTable* table, SkelvTable* gdef) {
    if (!font || table != (tableTag == kSkelvGSUB ? font->GSUB : font->GPOS) || gdef != font->GDEF) return nullptr;
    if (!font->lookupClasses && !font->isStyledCopy) {
        SkelvError quiet = 0;  // without them shaping goes on as before
        auto* memos = static_cast<SkelvLayoutClassMemo*>(
            SkelvAlloc(font->ops, &quiet, 2 * sizeof(SkelvLayoutClassMemo), kClassMemoAlloc));
        if (memos) {
            clearClassMemo(&memos[0]);
            clearClassMemo(&memos[1]);
        }
        font->lookupClasses = memos;
    }
    auto* memos = static_cast<SkelvLayoutClassMemo*>(font->lookupClasses);
    return memos ? &memos[tableTag == kSkelvGSUB ? 0 : 1] : nullptr;
}

// The match's table read in place for the application when its reader maps it without copying.
class InPlaceTable {
public:
    explicit InPlaceTable(SkelvLayoutMatch* m) : table_(m->table) {
        if (!SkelvTable_MapsInPlace(table_)) return;
        SkelvError quiet = 0;
        if (table_->MapRange(table_, &quiet, &range_) && !quiet) {
            m->tableBytes = range_.data;
            m->tableLength = range_.length;
        }
    }
    ~InPlaceTable() {
        if (range_.owner) table_->UnmapRange(table_, &range_);
    }
    InPlaceTable(const InPlaceTable&) = delete;
    InPlaceTable& operator=(const InPlaceTable&) = delete;

private:
    SkelvTable* table_;
    SkelvTableRange range_{nullptr, kSkelvWholeLength, 0, nullptr};
};

}  // namespace

int32_t SkelvLayout_ApplyLookups(SkelvHostOps* ops, SkelvError* error, SkelvRun* run, uint32_t tableTag,
                                 SkelvTable* table, SkelvTable* gdef, const SkelvGlyphClassCache* classCache,
                                 const SkelvLayoutLookups* lookups, int32_t contextStart, int32_t contextEnd,
                                 int32_t first, int32_t end, const void* condition,
                                 int32_t (*oldCompilerTest)(SkelvFont* font), SkelvFont* font) {
    if (!ops || !error || !run || !table || !lookups || (tableTag != kSkelvGSUB && tableTag != kSkelvGPOS)) {
        SkelvError_Set(error, kEngineArgs);
        return end;
    }
    if (first < 0) first = 0;
    if (end > run->count) end = run->count;
    if (contextStart < 0) contextStart = 0;
    if (contextEnd > run->count) contextEnd = run->count;
    SkelvLayoutMatch m{};
    m.run = run;
    m.condition = condition;
    m.conditionFn = condition ? *static_cast<const SkelvMatchConditionFn*>(condition) : nullptr;
    m.tableTag = tableTag;
    m.table = table;
    m.error = error;
    m.glyphDefinitions = gdef;
    m.classCache = classCache;
    m.font = tableTag == kSkelvGSUB ? font : nullptr;
    m.oldCompilerTest = tableTag == kSkelvGSUB ? oldCompilerTest : nullptr;
    m.contextStart = contextStart;
    m.contextEnd = contextEnd;
    m.first = first;
    m.end = end;
    m.ops = run->host;
    int64_t length = end > first ? end - first : 0;
    int64_t budget = 65536 + 4096 * length + 64 * length * lookups->count;
    m.budget = &budget;
    SkelvLayoutClassMemo localMemo;
    m.classMemo = classMemoOf(font, tableTag, table, gdef);
    if (!m.classMemo) {
        clearClassMemo(&localMemo);
        m.classMemo = &localMemo;
    }
    int64_t growthLimit = int64_t(run->count) + 64 * length + 64;
    int32_t marksSkipped = -1;
    SkelvLookupDigestCache* keptDigests = digestsOf(font, tableTag, table);
    SkelvGlyphDigest localSubtables[SkelvLookupDigest::kMaxSubtables];
    SkelvLookupDigest localDigest{{}, 0, localSubtables};
    SkelvGlyphDigest rangeDigest{};  // the glyphs of [first, end), made again after a substitution
    bool rangeDigestValid = false;
    InPlaceTable inPlace(&m);
    for (int32_t k = 0; k < lookups->count;) {
        int32_t offset = lookups->lookupOffsets[k];
        int32_t j = k;
        while (j < lookups->count && lookups->lookupOffsets[j] == offset) ++j;
        m.owningFeatures = &lookups->featureIndices[k];
        m.owningFeatureCount = j - k;
        k = j;
        uint32_t type, subtables;
        loadLookup(&m, uint32_t(offset), &type, &subtables);
        if (tableTag == kSkelvGPOS && type >= 4 && type <= 6) {
            if (marksSkipped < 0) {
                marksSkipped = 1;
                for (int32_t i = m.first; i < m.end; ++i)
                    if (!(run->boundaries[i] & kSkelvAtom)) marksSkipped = 0;
            }
            if (marksSkipped) continue;
        }
        const SkelvLookupDigest* digest =
            keptDigests ? SkelvLookupDigestCache_Get(keptDigests, table, tableTag, uint32_t(offset), type, subtables)
                        : nullptr;
        if (!digest) {
            SkelvLookupDigest_Build(table, tableTag, uint32_t(offset), type, subtables, &localDigest);
            digest = &localDigest;
        }
        // A lookup none of whose subtables starts on a glyph of the range has nothing to try:
        // it is passed over at the cost its walk would have taken from the budget.
        // A digest made before the last substitution still lets the lookup run where it meets
        // it; only a pass to be skipped needs the range's present glyphs.
        if (!digest->whole.Meets(rangeDigest) && !rangeDigestValid) {
            rangeDigest = {};
            for (int32_t i = m.first; i < m.end; ++i) rangeDigest.Add(glyphAt(&m, i));
            rangeDigestValid = true;
        }
        if (!digest->whole.Meets(rangeDigest)) {
            if (m.end > m.first && !spend(&m, m.end - m.first)) return m.end;
            continue;
        }
        // A ligature lookup only looks forward from its position, so the components it drops are
        // taken out once, after its pass.
        const bool deferred = onlyLigatures(&m, uint32_t(offset), type, subtables);
        if (deferred) SkelvRun_BeginDeferredRemoval(run);
        int32_t stop = -1;
        for (int32_t p = m.first; p < m.end;) {
            if (!spend(&m, 1)) {
                stop = m.end;
                break;
            }
            if (!digest->whole.Has(glyphAt(&m, p)) || SkelvLayout_IsSkipped(&m, p)) {
                ++p;
                continue;
            }
            m.position = p;
            SkelvLayoutResult r = trySubtables(&m, uint32_t(offset), type, subtables, digest);
            if (!r.matched) {
                ++p;
                continue;
            }
            // Positioning never changes a glyph.
            if (tableTag == kSkelvGSUB) rangeDigestValid = false;
            if (r.change > 0 && (SkelvError_IsSet(error) || run->error)) {
                stop = m.end + r.change;
                break;
            }
            m.contextEnd += r.change;
            m.end += r.change;
            if (run->count > growthLimit) {
                SkelvError_Set(error, kGrowth);
                stop = m.end;
                break;
            }
            // A rule whose nested lookups removed more than it matched would step back forever.
            p = r.next > p ? r.next : p + 1;
        }
        if (deferred) {
            const int32_t removed = SkelvRun_EndDeferredRemoval(run);
            m.contextEnd -= removed;
            m.end -= removed;
            if (stop >= 0) stop -= removed;
        }
        if (stop >= 0) return stop;
    }
    return m.end;
}

// The feature selections a font made for its own tables, the most recent first: shaping asks
// for the same script and language system at every stage and every run.
struct SkelvKeptSelections {
    static constexpr int kEntries = 8;
    struct Entry {
        uint32_t tableTag, scriptTag, languageTag;
        int32_t addVertical;
        SkelvLayoutFeatures* features;  // null: unused
    } entries[kEntries];
};

void SkelvLayout_DestroyKeptSelections(SkelvKeptSelections* kept) {
    if (!kept) return;
    SkelvHostOps* ops = nullptr;
    for (auto& e : kept->entries) {
        if (e.features) ops = e.features->ops;
        SkelvLayoutFeatures_Destroy(e.features);
    }
    if (ops) SkelvFree(ops, kept);
}

namespace {

SkelvLayoutFeatures* keptSelection(SkelvFont* font, uint32_t tableTag, uint32_t scriptTag, uint32_t languageTag,
                                   int32_t addVertical) {
    if (!font->keptSelections) return nullptr;
    for (auto& e : font->keptSelections->entries)
        if (e.features && e.tableTag == tableTag && e.scriptTag == scriptTag && e.languageTag == languageTag &&
            e.addVertical == addVertical)
            return e.features;
    return nullptr;
}

// Takes a selection made without error into the font's kept ones (true: it belongs to the font
// now), dropping the oldest; a styled copy keeps none, and without memory nothing is kept.
bool keepSelection(SkelvFont* font, uint32_t tableTag, uint32_t scriptTag, uint32_t languageTag, int32_t addVertical,
                   SkelvLayoutFeatures* sel) {
    if (font->isStyledCopy || sel->ops != font->ops) return false;
    if (!font->keptSelections) {
        SkelvError quiet = 0;
        auto* kept = static_cast<SkelvKeptSelections*>(
            SkelvAlloc(font->ops, &quiet, sizeof(SkelvKeptSelections), kSelectionsAlloc));
        if (!kept) return false;
        std::memset(kept, 0, sizeof(*kept));
        font->keptSelections = kept;
    }
    auto& entries = font->keptSelections->entries;
    SkelvLayoutFeatures_Destroy(entries[SkelvKeptSelections::kEntries - 1].features);
    std::memmove(&entries[1], &entries[0], sizeof(entries[0]) * (SkelvKeptSelections::kEntries - 1));
    entries[0] = {tableTag, scriptTag, languageTag, addVertical, sel};
    return true;
}

}  // namespace

int32_t SkelvFont_ApplyLookups(SkelvFont* font, uint32_t tableTag, uint32_t scriptTag, uint32_t languageTag,
                               const uint32_t* featureTags, int32_t tagCount, SkelvRun* run, int32_t contextStart,
                               int32_t contextEnd, int32_t first, int32_t end, const void* condition) {
    if (!font || !run) return end;
    SkelvTable* table = tableTag == kSkelvGSUB ? font->GSUB : font->GPOS;
    SkelvHostOps* ops = run->host;
    SkelvError error = 0;
    if (!table) return end;
    int32_t addVertical = 0;
    if (tableTag == kSkelvGSUB && tagCount > 0 && font->glyphLocation)
        for (int32_t i = 0; i < tagCount; ++i)
            if (featureTags[i] == SkelvTag('v', 'e', 'r', 't')) addVertical = 1;
    SkelvLayoutFeatures* sel = keptSelection(font, tableTag, scriptTag, languageTag, addVertical);
    bool owned = sel == nullptr;
    if (owned) sel = SkelvLayoutFeatures_Select(ops, &error, table, scriptTag, languageTag, addVertical);
    if (error || !sel) {
        SkelvRun_SetError(run, error);
        if (owned) SkelvLayoutFeatures_Destroy(sel);
        return end;
    }
    if (owned && keepSelection(font, tableTag, scriptTag, languageTag, addVertical, sel)) owned = false;
    SkelvLayoutLookups* lookups = SkelvLayoutLookups_Build(ops, &error, table, sel, featureTags, tagCount);
    int32_t result = end;
    if (lookups && lookups->count > 0)
        result = SkelvLayout_ApplyLookups(ops, &error, run, tableTag, table, font->GDEF,
                                          static_cast<const SkelvGlyphClassCache*>(font->glyphDefinitions), lookups,
                                          contextStart, contextEnd, first, end, condition,
                                          tableTag == kSkelvGSUB ? SkelvFont_IsBuiltByOldCompiler : nullptr, font);
    if (error) SkelvRun_SetError(run, error);
    SkelvLayoutLookups_Destroy(lookups);
    if (owned) SkelvLayoutFeatures_Destroy(sel);
    return result;
}

int32_t SkelvFont_IsBuiltByOldCompiler(SkelvFont* font) {
    if (!font) return 0;
    if (font->oldCompilerFlag >= 0) return font->oldCompilerFlag;
    font->oldCompilerFlag = 0;
    SkelvTable* name = font->name;
    if (!name) return 0;
    SkelvError error = 0;
    SkelvTableRange range{nullptr, kSkelvWholeLength, 0, nullptr};
    if (!name->MapRange(name, &error, &range) || error) return 0;
    uint32_t length = 0;
    const uint8_t* bytes = SkelvNameTable_Find(&range, &error, 1, 0, 0, 5, &length);
    if (bytes && !error && length >= 16) {
        std::string_view s(reinterpret_cast<const char*>(bytes), length);
        s = s.substr(0, s.find('\0'));
        auto after = [&](size_t from, std::string_view what) {
            return from <= s.size() && s.substr(from, what.size()) == what;
        };
        bool flagged = false;
        if (s.size() > 4 && s.substr(0, 3) == "OTF" && s[3] != ';') {
            size_t a = s.find(';', 4);
            if (a != std::string_view::npos && after(a + 1, "PS") && a + 3 < s.size() && s[a + 3] != ';') {
                size_t b = s.find(';', a + 3);
                if (b != std::string_view::npos && after(b + 1, "Core 1.0.")) {
                    size_t v = b + 10;
                    if (v + 1 < s.size() && (s[v] == '2' || s[v] == '3') && s[v + 1] >= '0' && s[v + 1] <= '9')
                        flagged = true;
                }
            }
        }
        if (!flagged) {
            size_t core = s.find("Core");
            if (core != std::string_view::npos) {
                size_t semi = s.find(';', core + 4);
                if (semi != std::string_view::npos && after(semi + 1, "quorvex.lib") &&
                    s.size() > semi + 1 + std::string_view("quorvex.lib").size())
                    flagged = true;
            }
        }
        font->oldCompilerFlag = flagged ? 1 : 0;
    }
    name->UnmapRange(name, &range);
    return font->oldCompilerFlag;
}

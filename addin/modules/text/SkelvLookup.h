// The lookup engine: walks a range of a run once per merged lookup, passes over the glyphs the
// lookup's flags skip, dispatches each position to the lookup's subtables and lets the caller veto
// every candidate match. Substitution handlers and the context rules shared by substitution and
// positioning are here; the positioning handlers are in SkelvGpos.
#pragma once

#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvRun.h"

struct SkelvLayoutMatch;

// Called for every candidate match with the matched element indices and the positions (in the
// caller's feature list) of the features that own the lookup; non-zero lets the match apply.
typedef int32_t (*SkelvMatchConditionFn)(const void* condition, SkelvRun* run, const int32_t* positions,
                                         int32_t positionCount, const int32_t* features, int32_t featureCount);

// Classes of glyphs already looked up in one application, by class definition and glyph: a run
// asks for the same few glyphs' classes at nearly every position.
struct SkelvLayoutClassMemo {
    static constexpr int kSlots = 256;
    uint64_t keys[kSlots];  // class definition and glyph, plus one; 0 is an empty slot
    uint16_t classes[kSlots];
    uint32_t glyphKeys[kSlots];  // glyph plus one: its class in the glyph definitions
    uint8_t glyphClasses[kSlots];
};

struct SkelvLayoutMatch {
    SkelvRun* run;
    const void* condition;
    SkelvMatchConditionFn conditionFn;
    uint32_t tableTag;
    SkelvTable* table;
    SkelvError* error;
    SkelvTable* glyphDefinitions;
    const SkelvGlyphClassCache* classCache;
    SkelvFont* font;
    int32_t (*oldCompilerTest)(SkelvFont* font);
    int32_t position;
    int32_t coverageIndex;
    int32_t contextStart;
    int32_t contextEnd;
    int32_t first;
    int32_t end;
    uint16_t lookupFlags;
    uint16_t markFilteringSet;
    int32_t subtable;
    const int32_t* owningFeatures;
    int32_t owningFeatureCount;
    SkelvHostOps* ops;
    // Bounds of this application: nesting depth of context lookups and the work left.
    int32_t depth;
    int64_t* budget;
    SkelvLayoutClassMemo* classMemo;  // none: every class is read from the table
    // The table's bytes when its reader maps it in place (none: every field through the reader).
    const uint8_t* tableBytes;
    uint64_t tableLength;
};

// A field of the match's table: read in place inside the mapped bytes, else through the reader,
// which raises the error of a read outside the table.
inline uint32_t SkelvLayout_U16(SkelvLayoutMatch* m, uint64_t o) {
    if (o < m->tableLength && m->tableLength - o >= 2) return (uint32_t(m->tableBytes[o]) << 8) | m->tableBytes[o + 1];
    return m->table->ReadU16(m->table, m->error, o);
}
inline uint32_t SkelvLayout_U32(SkelvLayoutMatch* m, uint64_t o) {
    if (o < m->tableLength && m->tableLength - o >= 4)
        return (uint32_t(m->tableBytes[o]) << 24) | (uint32_t(m->tableBytes[o + 1]) << 16) |
               (uint32_t(m->tableBytes[o + 2]) << 8) | m->tableBytes[o + 3];
    return m->table->ReadU32(m->table, m->error, o);
}

struct SkelvLayoutResult {
    int32_t matched;
    int32_t next;
    int32_t change;
};

constexpr uint32_t kSkelvGSUB = SkelvTag('G', 'S', 'U', 'B');
constexpr uint32_t kSkelvGPOS = SkelvTag('G', 'P', 'O', 'S');

int32_t SkelvFont_ApplyLookups(SkelvFont* font, uint32_t tableTag, uint32_t scriptTag, uint32_t languageTag,
                               const uint32_t* featureTags, int32_t tagCount, SkelvRun* run, int32_t contextStart,
                               int32_t contextEnd, int32_t first, int32_t end, const void* condition);
int32_t SkelvLayout_ApplyLookups(SkelvHostOps* ops, SkelvError* error, SkelvRun* run, uint32_t tableTag,
                                 SkelvTable* table, SkelvTable* gdef, const SkelvGlyphClassCache* classCache,
                                 const SkelvLayoutLookups* lookups, int32_t contextStart, int32_t contextEnd,
                                 int32_t first, int32_t end, const void* condition,
                                 int32_t (*oldCompilerTest)(SkelvFont* font), SkelvFont* font);
int32_t SkelvLayout_IsSkipped(SkelvLayoutMatch* match, int32_t element);
// The glyph's class in the class definition at `classDef` of the match's table.
uint32_t SkelvLayout_MatchClassOf(SkelvLayoutMatch* match, uint32_t glyph, uint32_t classDef);
SkelvLayoutResult SkelvLayout_ApplySubtable(SkelvLayoutMatch* match, uint32_t lookupType);
SkelvLayoutResult SkelvLayout_ApplyNested(SkelvLayoutMatch* match, uint32_t recordCount, uint64_t recordsOffset,
                                          const int32_t* positions, int32_t matchedCount);
// Takes work from the application's budget; false (with the error set) once it is spent.
bool SkelvLayout_Spend(SkelvLayoutMatch* match, int64_t work);
// Asks the caller's condition (none: yes).
int32_t SkelvLayout_Accept(SkelvLayoutMatch* match, const int32_t* positions, int32_t count);

SkelvLayoutResult SkelvGsub_Single(SkelvLayoutMatch* match, uint32_t format);
SkelvLayoutResult SkelvGsub_Multiple(SkelvLayoutMatch* match);
SkelvLayoutResult SkelvGsub_Alternate(SkelvLayoutMatch* match);
SkelvLayoutResult SkelvGsub_Ligature(SkelvLayoutMatch* match);
SkelvLayoutResult SkelvLayout_ApplyContextRules(SkelvLayoutMatch* match, uint32_t format);
SkelvLayoutResult SkelvLayout_ApplyChainRules(SkelvLayoutMatch* match, uint32_t format);
SkelvLayoutResult SkelvLayout_ApplyCoverageContext(SkelvLayoutMatch* match, int32_t chained);

SkelvLayoutResult SkelvGpos_Single(SkelvLayoutMatch* match, uint32_t format);
SkelvLayoutResult SkelvGpos_Pair(SkelvLayoutMatch* match, uint32_t format);
SkelvLayoutResult SkelvGpos_Cursive(SkelvLayoutMatch* match);
SkelvLayoutResult SkelvGpos_AttachMark(SkelvLayoutMatch* match, int32_t kind);
void SkelvGpos_AttachAnchors(SkelvLayoutMatch* match, int32_t first, uint64_t firstAnchor, int32_t second,
                             uint64_t secondAnchor, int32_t cursive, int32_t rightToLeft);
void SkelvGpos_PlaceAttachment(SkelvRun* run, int32_t a, int32_t ax, int32_t ay, int32_t o, int32_t ox, int32_t oy,
                               int32_t cursive, int32_t rightToLeft);

int32_t SkelvFont_IsBuiltByOldCompiler(SkelvFont* font);

// The feature selections a font keeps (SkelvFont::keptSelections); destroyed with the font.
struct SkelvKeptSelections;
void SkelvLayout_DestroyKeptSelections(SkelvKeptSelections* kept);

// The text run: the one buffer every layout stage works on. Elements (characters, then glyphs)
// with a boundary record before each and one after the last; rarely used attributes live in an
// extra record that elements share (as the all-default record, here a null pointer) until one of
// them is written.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvFont;
struct SkelvLocale;
struct SkelvRun;

struct SkelvRenderRecord {
    void* client;
    uint32_t colour;  // RGB in bits 0-23, alpha in 24-31
    int32_t settings[4];
};

struct SkelvElementExtra {
    int32_t baselineShift;
    uint8_t alignmentBaseline;
    uint8_t dominantBaseline;
    uint8_t reserved;
    SkelvRun* saved;
    int32_t savedCount;
    int32_t trackingLeft;
    int32_t trackingRight;
    int32_t alternate;
    int32_t* components;  // count n, n (flags, boundary word) pairs, one trailing flags word
    uint16_t ligatureBase;
    uint16_t ligatureAux;
    int32_t placementX;
    int32_t placementY;
    int32_t advanceY;
    int32_t baseAdvanceY;
    int32_t spacing;
    uint32_t featureBits;
};

struct SkelvRunElement {
    int32_t code;
    uint32_t flags;
    SkelvRenderRecord render;
    SkelvElementExtra* extra;  // null: the shared default
    int32_t advanceX;
    int32_t baseAdvanceX;
    int32_t size;
    int32_t spacing;
    union {
        const SkelvLocale* locale;
        SkelvRun* nested;
        int32_t* graphicBox;
    };
    union {
        SkelvFont* font;
        int32_t* box;
    };
    void* user;
    uint32_t format;
};

// The boundary before an element (one more after the last): the word in bits 0-31, the half-word
// in bits 32-47, bits 48-63 zero.
using SkelvBoundary = uint64_t;

struct SkelvRun {
    SkelvError error;
    SkelvHostOps* host;
    int32_t count;
    int32_t capacity;
    SkelvRunElement* elements;
    SkelvBoundary* boundaries;  // capacity + 1
    int32_t paragraphLevel;
    int32_t boundaryIndexCount;
    uint32_t* boundaryIndex;
    int32_t hasTracking;
    int32_t lastSaved;
    int32_t deferRemoval;  // see SkelvRun_BeginDeferredRemoval
    int32_t removalsPending;
};

// Element flags.
// The codes of the storage a run's element carries beside the run: a group's nested bounds and
// a graphic's box, allocated by whoever builds the element.
constexpr int32_t kSkelvRunNestedBoundsAlloc = 0x09F31D01;
constexpr int32_t kSkelvRunGraphicBoxAlloc = 0x0BE81D01;

constexpr uint32_t kSkelvKindMask = 7;
constexpr uint32_t kSkelvParagraphParity = 1u << 3;
constexpr uint32_t kSkelvLevelShift = 4;
constexpr uint32_t kSkelvLevelMask = 0x7Fu << 4;
constexpr uint32_t kSkelvUseParagraphLevel = 1u << 11;
constexpr uint32_t kSkelvRotationShift = 14;
constexpr uint32_t kSkelvRotationMask = 7u << 14;
constexpr uint32_t kSkelvHidden = 1u << 24;
constexpr uint32_t kSkelvControl = 1u << 25;
constexpr uint32_t kSkelvFeatureApplied = 1u << 26;
constexpr uint32_t kSkelvRemoved = 1u << 27;  // dropped by a ligature, taken out at the end of the pass

// Element format bits.
constexpr uint32_t kSkelvOrientationMask = 3;
constexpr uint32_t kSkelvCaseShift = 2;
constexpr uint32_t kSkelvCaseMask = 7u << 2;
constexpr uint32_t kSkelvFormatBit5 = 1u << 5;
constexpr uint32_t kSkelvDigitCaseShift = 6;
constexpr uint32_t kSkelvDigitWidthShift = 8;
constexpr uint32_t kSkelvFormatBit10 = 1u << 10;
constexpr uint32_t kSkelvAttachment = 1u << 11;
constexpr uint32_t kSkelvScriptShift = 12;
constexpr uint32_t kSkelvScriptMask = 0xFFu << 12;
constexpr uint32_t kSkelvFormShift = 20;
constexpr uint32_t kSkelvFormMask = 0xFFu << 20;

// Boundary bits: the word in bits 0-31, the half-word in 32-47.
constexpr uint64_t kSkelvSourceMask = 0x0FFFFFFF;
constexpr uint64_t kSkelvAtom = 1ull << 29;
constexpr uint64_t kSkelvWordBoundary = 1ull << 30;
constexpr uint64_t kSkelvSourceStart = 1ull << 31;
constexpr int kSkelvLigatureShift = 32;  // 4 bits
constexpr int kSkelvBreakShift = 36;     // 2 bits
constexpr uint64_t kSkelvLineEnd = 1ull << 38;
constexpr int kSkelvKerningShift = 39;  // 2 bits
constexpr uint64_t kSkelvInAttachment = 1ull << 41;
constexpr uint64_t kSkelvFreshBoundary = 0x10300000000ull;
constexpr uint32_t kSkelvDefaultFormat = 0x000FF003;

typedef int32_t (*SkelvDecodeFn)(const uint16_t* text, int32_t* position, int32_t end);

SkelvRun* SkelvRun_Create(SkelvHostOps* host, SkelvError* errorSlot, int32_t paragraphLevel);
void SkelvRun_Reset(SkelvRun* run, int32_t paragraphLevel);
void SkelvRun_Destroy(SkelvRun* run);
int32_t SkelvRun_GetError(const SkelvRun* run);
void SkelvRun_SetError(SkelvRun* run, int32_t code);
SkelvHostOps* SkelvRun_GetHost(const SkelvRun* run);
int32_t SkelvRun_GetCount(const SkelvRun* run);
int32_t SkelvRun_GetParagraphLevel(const SkelvRun* run);

void SkelvRun_AppendText(SkelvRun* run, const uint16_t* text, int32_t start, int32_t end, SkelvDecodeFn decode,
                         int32_t sourceBase);

// The element's extra record as read (the shared default when it has none) and as written (made
// private first; null when that allocation fails, with the run's error set).
const SkelvElementExtra* SkelvRun_GetExtra(const SkelvRun* run, int32_t i);
SkelvElementExtra* SkelvRun_WritableExtra(SkelvRun* run, int32_t i);

inline int32_t SkelvRun_GetKind(const SkelvRun* run, int32_t i) {
    return int32_t(run->elements[i].flags & kSkelvKindMask);
}
void SkelvRun_SetKind(SkelvRun* run, int32_t i, int32_t kind);
int32_t SkelvRun_GetLevel(const SkelvRun* run, int32_t i);
void SkelvRun_SetLevel(SkelvRun* run, int32_t i, int32_t level);
int32_t SkelvRun_GetRotation(const SkelvRun* run, int32_t i);
int32_t SkelvRun_IsHidden(const SkelvRun* run, int32_t i);
void SkelvRun_SetHidden(SkelvRun* run, int32_t i, int32_t hidden);
void SkelvRun_SetAttachment(SkelvRun* run, int32_t i, int32_t on);
uint32_t SkelvRun_GetLigatureMask(const SkelvRun* run, int32_t boundary);
void SkelvRun_SetLigatureMask(SkelvRun* run, int32_t boundary, uint32_t mask);
uint32_t SkelvRun_GetKerning(const SkelvRun* run, int32_t boundary);
void SkelvRun_SetKerning(SkelvRun* run, int32_t boundary, uint32_t kerning);
void SkelvRun_SetInAttachment(SkelvRun* run, int32_t boundary, int32_t on);

int32_t SkelvRun_GetPlacementX(const SkelvRun* run, int32_t i);
int32_t SkelvRun_GetPlacementY(const SkelvRun* run, int32_t i);
int32_t SkelvRun_GetAdvanceY(const SkelvRun* run, int32_t i);
uint32_t SkelvRun_GetLigatureBase(const SkelvRun* run, int32_t i);
uint32_t SkelvRun_GetLigatureAux(const SkelvRun* run, int32_t i);
void SkelvRun_SetLigatureBase(SkelvRun* run, int32_t i, uint32_t value);
void SkelvRun_SetLigatureAux(SkelvRun* run, int32_t i, uint32_t value);
void SkelvRun_SetBaseAdvanceY(SkelvRun* run, int32_t i, int32_t value);
void SkelvRun_SetPositioning(SkelvRun* run, int32_t i, int32_t placementX, int32_t placementY, int32_t advanceX,
                             int32_t advanceY);
void SkelvRun_AddPositioning(SkelvRun* run, int32_t i, int32_t placementX, int32_t placementY, int32_t advanceX,
                             int32_t advanceY);

// Editing.
void SkelvRun_SetCode(SkelvRun* run, int32_t i, int32_t code);
void SkelvRun_Expand(SkelvRun* run, int32_t i, const int32_t* codes, int32_t n);
// Every element of [first, end) that `splits` picks becomes two, as SkelvRun_Expand(i, {part, its
// code}, 2) makes them, in one pass over the run (one expansion at a time moves the rest of the run
// each time). Answers the new end; on a failed allocation the run is unchanged and has the error.
int32_t SkelvRun_SplitEach(SkelvRun* run, int32_t first, int32_t end, bool (*splits)(const SkelvRun*, int32_t),
                           int32_t part);
void SkelvRun_Ligate(SkelvRun* run, int32_t first, int32_t end, int32_t code);
void SkelvRun_LigateSparse(SkelvRun* run, const int32_t* indices, int32_t n, int32_t code);
void SkelvRun_Remove(SkelvRun* run, int32_t i);
void SkelvRun_Move(SkelvRun* run, int32_t from, int32_t to, int32_t target);
// Removal deferred over a pass of edits that only move forward (one ligature lookup over a range):
// SkelvRun_Ligate and SkelvRun_LigateSparse leave the components they drop in place, flagged
// kSkelvRemoved (indices do not shift), and SkelvRun_EndDeferredRemoval takes them out, each with
// the boundary before it, in one pass; it gives how many went. Moving the tail for every ligature
// instead made shaping quadratic in the run's length.
void SkelvRun_BeginDeferredRemoval(SkelvRun* run);
int32_t SkelvRun_EndDeferredRemoval(SkelvRun* run);
// Elements [first, end) move into a new nested run that one kind-4 element in their place owns.
void SkelvRun_Group(SkelvRun* run, int32_t first, int32_t end);
// Substitution with undo: elements [first, end) give way to source elements [from, to) (their
// owned data moves over); the originals are kept on the first new element until restored.
// Restore and RestoreFrom give the change in element count.
void SkelvRun_Substitute(SkelvRun* run, int32_t first, int32_t end, SkelvRun* source, int32_t from, int32_t to);
int32_t SkelvRun_Restore(SkelvRun* run, int32_t i, int32_t all);
int32_t SkelvRun_RestoreFrom(SkelvRun* run, int32_t first);

// Atoms: the first index after i whose boundary starts an atom (at most limit), and the start of
// the atom holding i.
int32_t SkelvRun_NextAtomEnd(const SkelvRun* run, int32_t i, int32_t limit);
int32_t SkelvRun_AtomStart(const SkelvRun* run, int32_t i);

// The source index of the next (previous) atom boundary after (before) `sourceIndex`, or with
// `word` the next word boundary; -1 when there is none. The first call indexes every atom boundary
// of the run, its nested runs and its ligatures' components; later edits are not seen.
int32_t SkelvRun_NextBoundary(SkelvRun* run, int32_t sourceIndex, int32_t word);
int32_t SkelvRun_PreviousBoundary(SkelvRun* run, int32_t sourceIndex, int32_t word);
// Glyph counts of [first, end) with nested runs: counts[0] glyphs of system fonts, counts[1] of
// embedded fonts, counts[2] inline graphics. An element not shaped yet is an error of the run.
void SkelvRun_CountGlyphs(SkelvRun* run, int32_t first, int32_t end, int32_t counts[3]);

// Which property values occur in [first, end): two masks, read with TestSummary.
void SkelvRun_Summarize(const SkelvRun* run, int32_t first, int32_t end, uint32_t masks[2]);
int32_t SkelvRun_TestSummary(const uint32_t masks[2], int32_t property, int32_t value);

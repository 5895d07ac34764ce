// Justifiers: how a paragraph's clusters behave at line ends and how the gaps between them may
// shrink and stretch. A record of callbacks the line composer asks; the space justifier serves
// every script without its own justification rules.
#pragma once

#include "modules/text/Skelv.h"
#include "modules/text/SkelvMeasure.h"

struct SkelvLocale;
struct SkelvRun;
struct SkelvJustifier;

// Justification classes live in element flags bits 17-23.
constexpr int kSkelvJustClassShift = 17;
constexpr uint32_t kSkelvJustClassMask = 0x7Fu << 17;

struct SkelvJustifier {
    SkelvHostOps* host;
    int32_t kind;  // 1 East Asian, 0 space
    int32_t mode;  // 0 unjustified, 1 all but last, 2 all including last, 3 all but mandatory break
    int32_t (*BreakClass)(SkelvJustifier* j, int32_t code);
    int32_t (*Orientation)(SkelvJustifier* j, int32_t code, int32_t vertical);
    void (*Classify)(SkelvJustifier* j, SkelvRun* run, int32_t start, int32_t end);
    int32_t (*IsHanging)(SkelvJustifier* j, int32_t cls);
    const SkelvSpacingRule* (*OwnRule)(SkelvJustifier* j, int32_t cls);
    const SkelvSpacingRule* (*PairRule)(SkelvJustifier* j, int32_t cls, int32_t other, int32_t side);
    int32_t (*LetterSpacingDisabled)(SkelvJustifier* j);
    int32_t (*NeedsLetterSpacing)(SkelvJustifier* j, SkelvMeasure* measure);
    const SkelvSpacingRule* (*DefaultRule)(SkelvJustifier* j);
    int32_t (*AllowsTracking)(SkelvJustifier* j, int32_t cls, int32_t other, int32_t side);
    void (*Choose)(SkelvJustifier* j, SkelvMeasure* a, int32_t endA, SkelvMeasure* b, int32_t endB, int32_t width,
                   SkelvRun* run, int32_t* preferA, int32_t* amount);
};

struct SkelvSpaceJustifier {
    SkelvJustifier base;
    uint8_t french;
    SkelvSpacingRule rules[4];
    int32_t punctuationSpaceHangs;
};

struct SkelvEastAsianJustifier {
    SkelvJustifier base;
    uint8_t justificationStyle;  // 0 push in (kinsoku), 1 push out only, 2 least adjustment
    int32_t tableMode;           // host option 1 at creation
    int32_t style;               // selects the field of the spacing table's rule word
    int32_t trailingSpaceHangs;
};

SkelvJustifier* SkelvJustifier_CreateEastAsian(SkelvHostOps* host, SkelvError* error, const SkelvLocale* locale);
void SkelvJustifier_SetStyle(SkelvJustifier* justifier, int32_t style);
void SkelvJustifier_SetTrailingSpaceHangs(SkelvJustifier* justifier, int32_t hangs);
SkelvJustifier* SkelvJustifier_CreateSpace(SkelvHostOps* host, SkelvError* error, const SkelvLocale* locale);
void SkelvJustifier_Destroy(SkelvJustifier* justifier);
SkelvJustifier* SkelvJustifier_Retain(SkelvJustifier* justifier);
void SkelvJustifier_SetMode(SkelvJustifier* justifier, int32_t mode);
int32_t SkelvJustifier_GetMode(const SkelvJustifier* justifier);
// Rule 0 (other white space), 1 (word spacing) or 2 (French space before ! ; ?).
void SkelvJustifier_SetRule(SkelvJustifier* justifier, int32_t index, int32_t minimum, int32_t optimum,
                            int32_t maximum);
void SkelvJustifier_SetLetterSpacing(SkelvJustifier* justifier, int32_t minimum, int32_t optimum, int32_t maximum);
void SkelvJustifier_ChooseLeastAdjustment(SkelvJustifier* j, SkelvMeasure* a, int32_t endA, SkelvMeasure* b,
                                          int32_t endB, int32_t width, SkelvRun* run, int32_t* preferA,
                                          int32_t* amount);

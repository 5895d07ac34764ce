#include "modules/text/SkelvJustifier.h"

#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

SkelvSpaceJustifier* asSpace(SkelvJustifier* j) { return reinterpret_cast<SkelvSpaceJustifier*>(j); }

void setClass(SkelvRun* run, int32_t i, int32_t cls) {
    uint32_t& f = run->elements[i].flags;
    f = (f & ~kSkelvJustClassMask) | (uint32_t(cls) << kSkelvJustClassShift);
}

int32_t codeAt(const SkelvRun* run, int32_t i, int32_t end) {
    if (i < 0 || i >= end || SkelvRun_GetKind(run, i) != 0) return -1;
    return run->elements[i].code;
}

void spaceClassify(SkelvJustifier* j, SkelvRun* run, int32_t start, int32_t end) {
    if (!run || run->error || start >= end) return;
    SkelvSpaceJustifier* s = asSpace(j);
    for (int32_t i = start; i < end;) {
        int32_t next = SkelvRun_NextAtomEnd(run, i, end);
        int32_t c = run->elements[i].code;
        int32_t cls = 0;
        if (c == 0x09) {
            cls = 1;
        } else if (c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029) {
            cls = 2;
        } else if (next - i > 1) {
            cls = 0;
        } else if (c == 0x20) {
            cls = 5;
            if (s->french) {
                int32_t before = codeAt(run, i - 1, end);
                int32_t after = codeAt(run, next, end);
                int32_t french = 0;
                if (before == 0xAB || after == ':' || after == 0xBB)
                    french = 6;
                else if (after == '!' || after == ';' || after == '?')
                    french = 7;
                if (french) {
                    cls = french;
                    // The space keeps the punctuation it belongs to on its line.
                    uint64_t& b = run->boundaries[next];
                    if (((b >> kSkelvBreakShift) & 3) == 0) b |= uint64_t(1) << kSkelvBreakShift;
                }
            }
        } else if (SkelvUnicode_IsWhiteSpace(c)) {
            cls = 6;
        }
        for (int32_t k = i; k < next; ++k) setClass(run, k, cls);
        i = next;
    }
}

int32_t spaceIsHanging(SkelvJustifier* j, int32_t cls) {
    if (cls == 2 || cls == 5) return 1;
    return (cls == 6 || cls == 7) && asSpace(j)->punctuationSpaceHangs ? 1 : 0;
}

const SkelvSpacingRule* spaceOwnRule(SkelvJustifier* j, int32_t cls) {
    SkelvSpaceJustifier* s = asSpace(j);
    if (cls == 5) return &s->rules[1];
    if (cls == 6) return &s->rules[0];
    if (cls == 7) return &s->rules[2];
    return nullptr;
}

const SkelvSpacingRule* spacePairRule(SkelvJustifier* j, int32_t cls, int32_t other, int32_t) {
    if (cls == 6 || cls == 1 || other == 1 || other == 2) return nullptr;
    return &asSpace(j)->rules[3];
}

int32_t spaceLetterSpacingDisabled(SkelvJustifier* j) { return asSpace(j)->rules[3].maximum == 0 ? 1 : 0; }

int32_t spaceNeedsLetterSpacing(SkelvJustifier* j, SkelvMeasure* m) {
    int32_t stage = SkelvMeasure_GetRemainderStage(m);
    return stage == 0x7FFFFFFF || stage >= asSpace(j)->rules[3].remainderStage ? 1 : 0;
}

const SkelvSpacingRule* spaceDefaultRule(SkelvJustifier* j) { return &asSpace(j)->rules[1]; }

int32_t spaceAllowsTracking(SkelvJustifier*, int32_t cls, int32_t other, int32_t) {
    return cls != 6 && cls != 1 && other != 1 && other != 2 ? 1 : 0;
}

SkelvSpacingRule makeRule(int32_t stage, int32_t minimum, int32_t optimum, int32_t maximum) {
    return SkelvSpacingRule{stage, minimum, optimum, maximum, stage, stage};
}

}  // namespace

void SkelvJustifier_ChooseLeastAdjustment(SkelvJustifier*, SkelvMeasure* a, int32_t, SkelvMeasure* b, int32_t,
                                          int32_t width, SkelvRun*, int32_t* preferA, int32_t* amount) {
    int32_t stageA = 0, amountA = 0, stageB = 0, amountB = 0;
    SkelvMeasure_GetAdjustment(a, width, &stageA, &amountA);
    SkelvMeasure_GetAdjustment(b, width, &stageB, &amountB);
    int32_t pickA = stageA < stageB || (stageA == stageB && amountA <= amountB) ? 1 : 0;
    if (preferA) *preferA = pickA;
    if (amount) *amount = pickA ? stageA : stageB;
}

SkelvJustifier* SkelvJustifier_CreateSpace(SkelvHostOps* host, SkelvError* error, const SkelvLocale* locale) {
    auto* s = static_cast<SkelvSpaceJustifier*>(host->Allocate(host, sizeof(SkelvSpaceJustifier)));
    if (!s) {
        SkelvError_Set(error, 0x014D3701);
        return nullptr;
    }
    std::memset(s, 0, sizeof(*s));
    SkelvJustifier& j = s->base;
    j.host = host;
    j.kind = 0;
    j.mode = 1;
    j.Classify = spaceClassify;
    j.IsHanging = spaceIsHanging;
    j.OwnRule = spaceOwnRule;
    j.PairRule = spacePairRule;
    j.LetterSpacingDisabled = spaceLetterSpacingDisabled;
    j.NeedsLetterSpacing = spaceNeedsLetterSpacing;
    j.DefaultRule = spaceDefaultRule;
    j.AllowsTracking = spaceAllowsTracking;
    j.Choose = SkelvJustifier_ChooseLeastAdjustment;
    const char* language = locale ? locale->language : "";
    s->french = std::strcmp(language, "fr") == 0 ? 1 : 0;
    s->rules[0] = makeRule(1, 2048, 2048, 2048);
    s->rules[1] = makeRule(0, 1536, 2048, 3072);
    s->rules[2] = makeRule(1, 1024, 1024, 1024);
    bool spacedScript = std::strcmp(language, "th") == 0 || std::strcmp(language, "lo") == 0;
    s->rules[3] = makeRule(2, 0, 0, spacedScript ? 2048 : 0);
    s->punctuationSpaceHangs = 1;
    return &j;
}

void SkelvJustifier_Destroy(SkelvJustifier* justifier) {
    if (justifier) justifier->host->Free(justifier->host, justifier);
}

SkelvJustifier* SkelvJustifier_Retain(SkelvJustifier* justifier) { return justifier; }

void SkelvJustifier_SetMode(SkelvJustifier* justifier, int32_t mode) {
    if (justifier && mode >= 0 && mode <= 3) justifier->mode = mode;
}

int32_t SkelvJustifier_GetMode(const SkelvJustifier* justifier) { return justifier ? justifier->mode : 0; }

void SkelvJustifier_SetRule(SkelvJustifier* justifier, int32_t index, int32_t minimum, int32_t optimum,
                            int32_t maximum) {
    if (!justifier || justifier->kind != 0 || index < 0 || index > 2) return;
    int32_t stage = index == 1 ? 0 : 1;
    asSpace(justifier)->rules[index] = SkelvSpacingRule{stage, minimum, optimum, maximum, stage, stage};
}

void SkelvJustifier_SetLetterSpacing(SkelvJustifier* justifier, int32_t minimum, int32_t optimum, int32_t maximum) {
    if (!justifier || justifier->kind != 0) return;
    asSpace(justifier)->rules[3] = SkelvSpacingRule{2, minimum, optimum, maximum, 2, 2};
}

// East Asian justification: classes of the characters, the two spacing tables (by host option 1)
// and the line choice by justification style.
namespace {

struct Orientation {
    int32_t code;
    uint8_t horizontal, vertical;
};
constexpr Orientation kOrientations[] = {
    {0x2010, 1, 1}, {0x2018, 0, 0}, {0x2019, 2, 2}, {0x201C, 0, 0}, {0x201D, 2, 2}, {0x3001, 2, 2}, {0x3002, 2, 2},
    {0x3008, 0, 0}, {0x3009, 2, 2}, {0x300A, 0, 0}, {0x300B, 2, 2}, {0x300C, 0, 0}, {0x300D, 2, 2}, {0x300E, 0, 0},
    {0x300F, 2, 2}, {0x3010, 0, 0}, {0x3011, 2, 2}, {0x3014, 0, 0}, {0x3015, 2, 2}, {0x3016, 0, 0}, {0x3017, 2, 2},
    {0x3018, 0, 0}, {0x3019, 2, 2}, {0x301A, 0, 0}, {0x301B, 2, 2}, {0x301D, 0, 0}, {0x301E, 2, 2}, {0x301F, 2, 2},
    {0x30FB, 1, 1}, {0xFE17, 3, 0}, {0xFE18, 3, 2}, {0xFE35, 3, 0}, {0xFE36, 3, 2}, {0xFE37, 3, 0}, {0xFE38, 3, 2},
    {0xFE39, 3, 0}, {0xFE3A, 3, 2}, {0xFE3B, 3, 0}, {0xFE3C, 3, 2}, {0xFE3D, 3, 0}, {0xFE3E, 3, 2}, {0xFE3F, 3, 0},
    {0xFE40, 3, 2}, {0xFE41, 3, 0}, {0xFE42, 3, 2}, {0xFE43, 3, 0}, {0xFE44, 3, 2}, {0xFE47, 3, 0}, {0xFE48, 3, 2},
    {0xFF08, 0, 0}, {0xFF09, 2, 2}, {0xFF0C, 2, 2}, {0xFF0E, 2, 2}, {0xFF1A, 1, 3}, {0xFF1B, 1, 3}, {0xFF3B, 0, 0},
    {0xFF3D, 2, 2}, {0xFF5B, 0, 0}, {0xFF5D, 2, 2}, {0xFF5F, 0, 0}, {0xFF60, 2, 2},
};
static_assert(std::size(kOrientations) == 61);

// A character's class: `both` classes hold in either direction, the others in one only (class 30
// in the other).
int32_t eastAsianClass(int32_t c, bool vertical, int32_t tableMode) {
    auto any = [](int32_t v, std::initializer_list<int32_t> set) {
        for (int32_t s : set)
            if (s == v) return true;
        return false;
    };
    if (c == 0x2013) return tableMode == 1 ? (vertical ? 30 : 37) : 17;
    if ((c >= 0 && c <= 8) || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xAD ||
        (c >= 0x200B && c <= 0x200D) || c == 0x2063 || c == 0xFEFF)
        return 0;
    if (c == 0x09) return 1;
    if (any(c, {0x0A, 0x0D, 0x85, 0x2028, 0x2029})) return 2;
    if (any(c, {0x20, 0xA0, 0x1680, 0x180E, 0x202F, 0x205F}) || (c >= 0x2000 && c <= 0x200A)) return 38;
    if (any(c, {0x300C, 0x300E})) return 5;
    if (any(c, {0xFE41, 0xFE43})) return vertical ? 5 : 30;
    if (any(c, {0xFF08, 0xFF5F})) return 6;
    if (c == 0xFE35) return vertical ? 6 : 30;
    if (any(c, {0x2018, 0x201C, 0x3008, 0x300A, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D, 0xFF3B, 0xFF5B}))
        return 7;
    if (any(c, {0xFE17, 0xFE37, 0xFE39, 0xFE3B, 0xFE3D, 0xFE3F, 0xFE47})) return vertical ? 7 : 30;
    if (any(c, {0x300D, 0x300F})) return 8;
    if (any(c, {0xFE42, 0xFE44})) return vertical ? 8 : 30;
    if (any(c, {0xFF09, 0xFF60})) return 9;
    if (c == 0xFE36) return vertical ? 9 : 30;
    if (any(c,
            {0x2019, 0x201D, 0x3009, 0x300B, 0x3011, 0x3015, 0x3017, 0x3019, 0x301B, 0x301E, 0x301F, 0xFF3D, 0xFF5D}))
        return 10;
    if (any(c, {0xFE18, 0xFE38, 0xFE3A, 0xFE3C, 0xFE3E, 0xFE40, 0xFE48})) return vertical ? 10 : 30;
    if (c == 0x3001) return 11;
    if (c == 0xFF0C) return 12;
    if (c == 0x3002) return 13;
    if (c == 0xFF0E) return 14;
    if (c == 0x2010) return 15;
    if (c == 0x30A0) return 16;
    if (c == 0x301C) return 17;
    if (c == 0xFF1A || c == 0xFF1B) return vertical ? 30 : 18;
    if (c == 0x30FB) return 19;
    if (c == 0xFF01 || c == 0xFF1F) return 20;
    if (any(c, {0x2014, 0x2015, 0x2025, 0x2026, 0x22EF})) return 21;
    if (c == 0xFE30 || c == 0xFE31) return vertical ? 21 : 30;
    if (any(c, {0xA3, 0xFF04, 0xFFE1, 0xFFE5})) return 22;
    if (any(c, {0xA2, 0xB0, 0x2030, 0x2032, 0x2033, 0x2103, 0xFF05, 0xFFE0})) return 23;
    if (c == 0x3000) return 24;
    if (any(c, {0x3005, 0x303B, 0x309D, 0x309E, 0x30FD, 0x30FE})) return 25;
    if (c == 0x30FC) return 26;
    if (any(c, {0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x3095, 0x3096,
                0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30F5, 0x30F6}) ||
        (c >= 0x31F0 && c <= 0x31FF))
        return 27;
    if (c >= 0x3041 && c <= 0x309F) return 28;
    if ((c >= 0x30A0 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F)) return 29;
    if (c >= 0xFF10 && c <= 0xFF19) return 31;
    if (c >= '0' && c <= '9') return vertical ? 30 : 36;
    // Latin and the other scripts set horizontally; ideographs and the rest of the wide forms.
    if (c < 0x2E80 || (c >= 0xFB00 && c < 0xFE00) || (c >= 0xFF61 && c <= 0xFFDC && !(c >= 0xFF66 && c <= 0xFF9F)))
        return vertical ? 30 : 37;
    return 30;
}

// Option 1 tables: 17 categories, a byte of two rule numbers (side 0 high, side 1 low).
constexpr uint8_t kCategory17[39] = {0, 0,  0,  0,  2,  3,  3,  3,  4, 4, 4, 5,  5, 6, 6, 7, 12, 13, 8, 7,
                                     9, 10, 11, 12, 13, 14, 14, 14, 2, 2, 2, 15, 0, 0, 0, 0, 1,  1,  16};
constexpr uint8_t kTable17[17][17] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x00, 0x03, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x30, 0x00, 0x30, 0x10, 0x00, 0x03, 0x03, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x10, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x70, 0x70, 0x70, 0x00, 0x00, 0x00, 0x04, 0x04, 0x70, 0x70, 0x70, 0x70, 0x00, 0x70, 0x70, 0x00},
    {0x00, 0x60, 0x60, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0x60, 0x60, 0x60, 0x60, 0x00, 0x60, 0x60, 0x00},
    {0x00, 0x50, 0x50, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x50, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x40, 0x40, 0x40, 0x40, 0x00, 0x00, 0x04, 0x04, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x00},
    {0x00, 0x30, 0x10, 0x40, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x00, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x00, 0x10, 0x00},
    {0x00, 0x30, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x10, 0x07, 0x00, 0x00, 0x00, 0x04, 0x04, 0x00, 0x10, 0x10, 0x10, 0x00, 0x10, 0x10, 0x00},
    {0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20},
};
constexpr SkelvSpacingRule kRules17[8] = {
    {0, 0, 0, 0, 0, 0},     {0, 0, 0, 2048, 0, 0},    {0, 0, 0, 1024, 0, 0},    {0, 256, 512, 1024, 0, 0},
    {1, 0, 512, 512, 1, 1}, {0, 0, 1024, 1024, 0, 0}, {2, 0, 1024, 1024, 2, 2}, {3, 0, 1024, 1024, 3, 3},
};

// The other tables: 22 categories, a word number per pair; the word holds both sides' rules.
constexpr uint8_t kCategory22[39] = {0, 1,  1,  0,  2,  3,  3,  3,  4,  4,  4,  9,  9,  8,  8,  5,  5,  5,  7, 7,
                                     6, 10, 12, 13, 14, 11, 11, 11, 15, 15, 15, 15, 16, 17, 18, 19, 21, 21, 20};
constexpr uint8_t kTable22[22][22] = {
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 10, 23, 10, 18, 18, 18, 24, 18},
    {10, 10, 10, 10, 10, 10, 10, 8, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10},
    {10, 11, 14, 14, 10, 2, 2, 8, 10, 10, 14, 2, 14, 14, 24, 14, 10, 14, 14, 14, 14, 14},
    {10, 10, 24, 15, 10, 10, 10, 8, 10, 10, 24, 10, 24, 24, 24, 24, 10, 24, 24, 24, 24, 24},
    {10, 10, 24, 15, 10, 10, 10, 8, 10, 10, 24, 10, 24, 24, 24, 24, 10, 18, 18, 18, 24, 18},
    {10, 13, 16, 16, 5, 5, 5, 4, 5, 5, 16, 5, 16, 16, 16, 16, 5, 16, 16, 16, 16, 16},
    {10, 0, 20, 20, 10, 3, 3, 1, 10, 10, 20, 3, 20, 20, 20, 20, 10, 20, 20, 20, 20, 20},
    {10, 11, 14, 14, 10, 2, 2, 12, 10, 10, 14, 2, 14, 14, 14, 14, 10, 14, 14, 14, 14, 14},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 24, 23, 10, 23, 24, 24, 24, 23},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 24, 23, 23, 23, 24, 23, 10, 18, 18, 18, 24, 18},
    {10, 10, 23, 7, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 10, 23, 10, 23, 10, 23, 24, 23},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 24, 23, 10, 23, 23, 23, 24, 23},
    {10, 10, 24, 24, 10, 10, 10, 8, 10, 10, 24, 10, 24, 24, 24, 24, 10, 24, 24, 24, 24, 24},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 24, 23, 10, 18, 18, 18, 24, 18},
    {10, 10, 23, 15, 10, 10, 10, 8, 10, 10, 23, 23, 23, 23, 24, 23, 10, 23, 23, 23, 24, 23},
    {10, 10, 19, 15, 10, 10, 10, 8, 10, 10, 23, 19, 23, 23, 24, 19, 10, 23, 23, 23, 24, 23},
    {10, 10, 19, 15, 10, 10, 10, 8, 10, 10, 23, 19, 23, 10, 24, 19, 10, 23, 10, 22, 24, 10},
    {10, 10, 19, 15, 10, 10, 10, 8, 10, 10, 23, 19, 23, 23, 24, 19, 10, 23, 21, 10, 24, 10},
    {10, 10, 10, 15, 10, 24, 24, 17, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24, 24},
    {10, 10, 9, 15, 10, 10, 10, 8, 10, 10, 23, 19, 23, 23, 10, 19, 10, 10, 10, 6, 24, 10},
};
constexpr uint32_t kWords[25] = {
    0x1D470000, 0x25188D08, 0x25188000, 0x294A0000, 0x06840D08, 0x06840000, 0x06A60000, 0x4A31,     0x0D08,
    0x0D4C,     0,          0x1C070000, 0x24088D08, 0x30000,    0x20F78842, 0x042141EF, 0x08738842, 0x042110E7,
    0x0AD68000, 0x15AD,     0x27398842, 0x08958842, 0x08420842, 0x02108421, 0x04210842,
};
constexpr SkelvSpacingRule kRules22[21] = {
    {0, 0, 0, 0, 0, 0},           {-1, 0, 0, 256, 2, 0},         {-1, 0, 0, 0, -1, 0},
    {-1, 512, 512, 512, -1, -1},  {-1, 512, 512, 512, -1, 0},    {-1, 512, 512, 1024, 1, 0},
    {2, 0, 512, 512, -1, -1},     {3, 0, 512, 512, -1, 0},       {3, 0, 512, 512, -1, -1},
    {3, 256, 512, 512, -1, 0},    {3, 256, 512, 512, -1, -1},    {5, 256, 512, 512, -1, 0},
    {5, 256, 512, 512, -1, -1},   {5, 256, 512, 1024, 1, 0},     {1, 0, 1024, 1024, -1, -1},
    {4, 0, 1024, 1024, -1, 0},    {4, 512, 1024, 1024, -1, 0},   {4, 0, 1024, 1024, -1, -1},
    {4, 512, 1024, 1024, -1, -1}, {-1, 1024, 1024, 1024, -1, 0}, {-1, 1024, 1024, 1024, -1, -1},
};

constexpr SkelvSpacingRule kEastAsianSpace = {0, 1024, 2048, 3072, 0, 0};
constexpr SkelvSpacingRule kEastAsianDefault = {-1, 0, 0, 256, 2, 0};

SkelvEastAsianJustifier* asEastAsian(SkelvJustifier* j) { return reinterpret_cast<SkelvEastAsianJustifier*>(j); }

int32_t eaOrientation(SkelvJustifier*, int32_t code, int32_t vertical) {
    int32_t lo = 0, hi = int32_t(std::size(kOrientations)) - 1;
    while (lo <= hi) {
        int32_t mid = (lo + hi) / 2;
        if (kOrientations[mid].code == code)
            return vertical ? kOrientations[mid].vertical : kOrientations[mid].horizontal;
        if (kOrientations[mid].code < code)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return 3;
}

void eaClassify(SkelvJustifier* j, SkelvRun* run, int32_t start, int32_t end) {
    if (!run || run->error || start >= end) return;
    const int32_t mode = asEastAsian(j)->tableMode;
    for (int32_t i = start; i < end;) {
        int32_t next = SkelvRun_NextAtomEnd(run, i, end);
        bool vertical = (SkelvRun_GetRotation(run, i) & 1) != 0;
        int32_t cls = eastAsianClass(run->elements[i].code, vertical, mode);
        if (cls == 38 && next - i > 1) cls = 37;
        for (int32_t k = i; k < next; ++k) setClass(run, k, cls);
        i = next;
    }
}

int32_t eaIsHanging(SkelvJustifier* j, int32_t cls) {
    if (cls == 2 || cls == 38) return 1;
    return cls == 24 && asEastAsian(j)->trailingSpaceHangs ? 1 : 0;
}

const SkelvSpacingRule* eaOwnRule(SkelvJustifier* j, int32_t cls) {
    return cls == 38 && asEastAsian(j)->tableMode == 0 ? &kEastAsianSpace : nullptr;
}

const SkelvSpacingRule* eaPairRule(SkelvJustifier* j, int32_t cls, int32_t other, int32_t side) {
    if (cls < 0 || cls > 38 || other < 0 || other > 38) return nullptr;
    SkelvEastAsianJustifier* e = asEastAsian(j);
    const int32_t left = side == 0 ? cls : other, right = side == 0 ? other : cls;
    int32_t rule = 0;
    if (e->tableMode == 1) {
        uint8_t cell = kTable17[kCategory17[left]][kCategory17[right]];
        rule = side == 0 ? cell >> 4 : cell & 15;
        return rule > 0 && rule < 8 ? &kRules17[rule] : nullptr;
    }
    uint32_t word = kWords[kTable22[kCategory22[left]][kCategory22[right]]];
    int32_t shift = e->style >= 0 && e->style < 3 ? 5 * e->style : 0;
    rule = side == 0 ? int32_t((word >> (15 + shift)) & 31) : int32_t(word & 31);
    return rule > 0 && rule < 21 ? &kRules22[rule] : nullptr;
}

int32_t eaLetterSpacingDisabled(SkelvJustifier*) { return 0; }
int32_t eaNeedsLetterSpacing(SkelvJustifier*, SkelvMeasure*) { return 1; }
const SkelvSpacingRule* eaDefaultRule(SkelvJustifier*) { return &kEastAsianDefault; }
int32_t eaAllowsTracking(SkelvJustifier*, int32_t cls, int32_t other, int32_t) {
    return cls != 1 && other != 1 && other != 2 ? 1 : 0;
}

int32_t classAt(const SkelvRun* run, int32_t i) {
    if (!run || i < 0 || i >= run->count) return -1;
    return int32_t((run->elements[i].flags & kSkelvJustClassMask) >> kSkelvJustClassShift);
}

void eaChoose(SkelvJustifier* j, SkelvMeasure* a, int32_t endA, SkelvMeasure* b, int32_t endB, int32_t width,
              SkelvRun* run, int32_t* preferA, int32_t* amount) {
    SkelvEastAsianJustifier* e = asEastAsian(j);
    if (e->justificationStyle == 2) {
        SkelvJustifier_ChooseLeastAdjustment(j, a, endA, b, endB, width, run, preferA, amount);
        return;
    }
    const bool later = endA < endB || e->tableMode == 1;
    bool pickA = later;
    if (e->justificationStyle == 0) {
        SkelvMeasure* m = later ? b : a;
        const int32_t mEnd = later ? endB : endA, other = later ? endA : endB;
        const int32_t atOther = classAt(run, other), beforeEnd = classAt(run, mEnd - 1);
        const bool kinsoku = (atOther >= 5 && atOther <= 7) || (beforeEnd >= 25 && beforeEnd <= 27) ||
                             (beforeEnd >= 5 && beforeEnd <= 21) ||
                             (atOther == 37 && beforeEnd == 37 && e->tableMode != 1);
        if (kinsoku && SkelvMeasure_Fits(m, width)) pickA = !later;
    } else if (e->justificationStyle != 1) {
        pickA = true;
    }
    if (preferA) *preferA = pickA ? 1 : 0;
    if (amount) *amount = 0;
}

}  // namespace

SkelvJustifier* SkelvJustifier_CreateEastAsian(SkelvHostOps* host, SkelvError* error, const SkelvLocale*) {
    auto* e = static_cast<SkelvEastAsianJustifier*>(host->Allocate(host, sizeof(SkelvEastAsianJustifier)));
    if (!e) {
        SkelvError_Set(error, 0x05523801);
        return nullptr;
    }
    std::memset(e, 0, sizeof(*e));
    SkelvJustifier& j = e->base;
    j.host = host;
    j.kind = 1;
    j.mode = 1;
    j.Orientation = eaOrientation;
    j.Classify = eaClassify;
    j.IsHanging = eaIsHanging;
    j.OwnRule = eaOwnRule;
    j.PairRule = eaPairRule;
    j.LetterSpacingDisabled = eaLetterSpacingDisabled;
    j.NeedsLetterSpacing = eaNeedsLetterSpacing;
    j.DefaultRule = eaDefaultRule;
    j.AllowsTracking = eaAllowsTracking;
    j.Choose = eaChoose;
    e->tableMode = host->GetOption ? SkelvHostOps_GetOption(host, 1) : 0;
    e->trailingSpaceHangs = 1;
    return &j;
}

void SkelvJustifier_SetStyle(SkelvJustifier* justifier, int32_t style) {
    if (justifier && justifier->kind == 1 && style >= 0 && style <= 2)
        asEastAsian(justifier)->justificationStyle = uint8_t(style);
}

void SkelvJustifier_SetTrailingSpaceHangs(SkelvJustifier* justifier, int32_t hangs) {
    if (justifier && justifier->kind == 1) asEastAsian(justifier)->trailingSpaceHangs = hangs ? 1 : 0;
}

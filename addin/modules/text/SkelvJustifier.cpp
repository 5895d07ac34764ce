#include "modules/text/SkelvJustifier.h"

#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include <cstring>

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

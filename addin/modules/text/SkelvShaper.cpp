#include "modules/text/SkelvShaper.h"

#include "modules/text/SkelvFixed.h"
#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvLookup.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr uint32_t T(const char (&s)[5]) { return SkelvTag(s[0], s[1], s[2], s[3]); }

int32_t typographicCase(const SkelvRun* run, int32_t i) {
    return int32_t((run->elements[i].format & kSkelvCaseMask) >> kSkelvCaseShift);
}
uint32_t featureBits(const SkelvRun* run, int32_t i) { return SkelvRun_GetExtra(run, i)->featureBits; }

// The span of a match: every element from the first matched one to the last.
template <typename Test>
int32_t everyElement(SkelvRun*, const int32_t* e, int32_t n, Test test) {
    for (int32_t i = e[0]; i <= e[n - 1]; ++i)
        if (!test(i)) return 0;
    return 1;
}

int32_t caseTitleOrCaps(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    return everyElement(run, e, n, [&](int32_t i) {
        int32_t c = typographicCase(run, i);
        return c == 1 || c == 2;
    });
}
int32_t titling(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    return everyElement(run, e, n, [&](int32_t i) {
        return typographicCase(run, i) == 1 || (run->elements[i].format & kSkelvFormatBit5) != 0;
    });
}
int32_t rotationIs(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) { return SkelvRun_GetRotation(run, i) == arg; });
}
int32_t digitCase(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n,
                        [&](int32_t i) { return ((run->elements[i].format >> kSkelvDigitCaseShift) & 3) == arg; });
}
int32_t digitWidth(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n,
                        [&](int32_t i) { return ((run->elements[i].format >> kSkelvDigitWidthShift) & 3) == arg; });
}
int32_t slashedZero(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    return everyElement(run, e, n, [&](int32_t i) { return (run->elements[i].format & kSkelvFormatBit10) != 0; });
}
int32_t caseIs(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) { return typographicCase(run, i) == arg; });
}
int32_t variantBits(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) { return int32_t(featureBits(run, i) & 15) == arg; });
}
// arg: the rotation wanted (bit 0) with feature bit 4 set.
int32_t kanaBits(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(
        run, e, n, [&](int32_t i) { return SkelvRun_GetRotation(run, i) == arg && (featureBits(run, i) & 0x10) != 0; });
}
int32_t widthBits(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) { return int32_t((featureBits(run, i) >> 5) & 7) == arg; });
}
int32_t featureBit(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) { return (featureBits(run, i) >> arg) & 1; });
}
int32_t proportionalAlternates(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    return everyElement(run, e, n, [&](int32_t i) {
        return SkelvRun_GetRotation(run, i) == arg && (featureBits(run, i) & 0x200) != 0;
    });
}
// Every boundary inside the span allows the ligature level bit `arg`.
int32_t ligatureLevel(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    for (int32_t b = e[0] + 1; b <= e[n - 1]; ++b)
        if (!(SkelvRun_GetLigatureMask(run, b) & arg)) return 0;
    return 1;
}
int32_t kerningOn(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t b = e[0] + 1; b <= e[n - 1]; ++b)
        if (SkelvRun_GetKerning(run, b) != 1) return 0;
    return 1;
}

struct BaseFeature {
    uint32_t tag;
    SkelvFeatureConditionFn condition;
    uint8_t arg, property, value;
};

// clang-format off
const BaseFeature kSubstitutions[36] = {
    {T("case"), caseTitleOrCaps, 0, 1, 1}, {T("titl"), titling, 0, 1, 1}, {T("ccmp"), nullptr, 0, 0, 0},
    {T("locl"), nullptr, 0, 0, 0}, {T("vert"), rotationIs, 1, 0, 0}, {T("lnum"), digitCase, 1, 3, 1},
    {T("onum"), digitCase, 2, 3, 2}, {T("pnum"), digitWidth, 1, 4, 1}, {T("tnum"), digitWidth, 2, 4, 2},
    {T("zero"), slashedZero, 0, 5, 1}, {T("c2sc"), caseIs, 3, 1, 3}, {T("smcp"), caseIs, 4, 1, 4},
    {T("jp78"), variantBits, 1, 11, 1}, {T("jp83"), variantBits, 2, 11, 2}, {T("jp90"), variantBits, 3, 11, 3},
    {T("jp04"), variantBits, 4, 11, 4}, {T("expt"), variantBits, 5, 11, 5}, {T("hojo"), variantBits, 6, 11, 6},
    {T("nlck"), variantBits, 7, 11, 7}, {T("trad"), variantBits, 8, 11, 8}, {T("tnam"), variantBits, 9, 11, 9},
    {T("simp"), variantBits, 10, 11, 10}, {T("hkna"), kanaBits, 0, 12, 1}, {T("vkna"), kanaBits, 1, 12, 1},
    {T("fwid"), widthBits, 1, 13, 1}, {T("hwid"), widthBits, 2, 13, 2}, {T("qwid"), widthBits, 3, 13, 3},
    {T("twid"), widthBits, 4, 13, 4}, {T("pwid"), widthBits, 5, 13, 5}, {T("pkna"), featureBit, 8, 14, 1},
    {T("ital"), featureBit, 10, 16, 1}, {T("rlig"), ligatureLevel, 1, 7, 1}, {T("liga"), ligatureLevel, 2, 8, 1},
    {T("clig"), ligatureLevel, 2, 8, 1}, {T("dlig"), ligatureLevel, 4, 9, 1}, {T("hlig"), ligatureLevel, 8, 10, 1},
};
const BaseFeature kPositionings[6] = {
    {T("cpsp"), caseTitleOrCaps, 0, 1, 1}, {T("palt"), proportionalAlternates, 0, 15, 1},
    {T("vpal"), proportionalAlternates, 1, 15, 1}, {T("mark"), nullptr, 0, 0, 0}, {T("mkmk"), nullptr, 0, 0, 0},
    {T("kern"), kerningOn, 0, 6, 1},
};
// clang-format on

bool summaryPasses(const uint32_t summary[2], const SkelvFeatureRequest& r) {
    return r.summaryProperty == 0 || SkelvRun_TestSummary(summary, r.summaryProperty, r.summaryValue);
}

bool titleOrCaps(const uint32_t summary[2]) {
    return SkelvRun_TestSummary(summary, 1, 1) || SkelvRun_TestSummary(summary, 1, 2);
}

// Fills the base entries of a request table and drops those whose summary test fails.
template <int N>
void fillBase(const BaseFeature (&base)[N], const uint32_t summary[2], uint32_t* tags, SkelvFeatureRequest* requests) {
    for (int i = 0; i < N; ++i) {
        tags[i] = base[i].tag;
        std::memset(&requests[i], 0, sizeof(requests[i]));
        requests[i].condition = base[i].condition;
        requests[i].conditionArg = base[i].arg;
        requests[i].summaryProperty = base[i].property;
        requests[i].summaryValue = base[i].value;
        if (!summaryPasses(summary, requests[i])) tags[i] = 0;
    }
}

}  // namespace

int32_t SkelvCopy(void* destination, int32_t destinationBytes, const void* source, int32_t sourceBytes) {
    if (!destination || !source) return -1;
    if (destinationBytes < sourceBytes || sourceBytes < 0) return -2;
    std::memcpy(destination, source, size_t(sourceBytes));
    return 0;
}

void SkelvShaper_AddFeatures(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                             int32_t requestBytes, const uint32_t* sourceTags,
                             const SkelvFeatureRequest* sourceRequests, int32_t count) {
    if (count < 0) return;
    if (SkelvCopy(tags, tagBytes, sourceTags, count * 4) != 0) return;
    if (SkelvCopy(requests, requestBytes, sourceRequests, count * int32_t(sizeof(SkelvFeatureRequest))) != 0) return;
    for (int32_t i = 0; i < count; ++i)
        if (!summaryPasses(summary, requests[i])) tags[i] = 0;
}

int32_t SkelvShaper_MatchCondition(const void* condition, SkelvRun* run, const int32_t* elements, int32_t count,
                                   const int32_t* features, int32_t featureCount) {
    auto* c = static_cast<const SkelvFeatureCondition*>(condition);
    for (int32_t k = 0; k < count; ++k) {
        int32_t kind = SkelvRun_GetKind(run, elements[k]);
        if (kind == 3 || (c->substitution && kind == 2)) return 0;
    }
    if (featureCount <= 0 || count <= 0) return 0;
    for (int32_t f = 0; f < featureCount; ++f) {
        const SkelvFeatureRequest& r = c->requests[features[f]];
        if (!r.condition || r.condition(run, elements, count, r.conditionArg)) return 1;
    }
    return 0;
}

namespace {

// A system font drawn at device resolution takes the whole-pixel advances of its device metrics
// where it has them, back in font units.
int32_t deviceAdvance(int32_t size, int32_t deviceResolution, SkelvFont* font, uint32_t glyph, int32_t advance) {
    constexpr int32_t kPointsPerInch11 = 72 * 2048;
    int32_t pixels = SkelvFixed_MulDiv11(size, deviceResolution, kPointsPerInch11);
    int64_t whole11 = (int64_t(pixels) + 1024) & ~int64_t(2047);
    if (whole11 < 2048 || whole11 > INT32_MAX || font->unitsPerEm <= 0) return advance;
    int32_t device = SkelvFont_GetDeviceAdvance(font, glyph, int32_t(whole11 >> 11));
    if (device < 0) return advance;
    int32_t units11 = SkelvFixed_MulDiv11(device * 2048, font->unitsPerEm * 2048, int32_t(whole11));
    return int32_t((int64_t(units11) + 1024) >> 11);
}

}  // namespace

void SkelvShaper_SetAdvances(SkelvRun* run, int32_t start, int32_t end, SkelvFont* font, int32_t deviceResolution) {
    if (!run || !font || start >= end) return;
    bool device = deviceResolution != 0 && SkelvFont_IsSystemFont(font) != 0;
    int32_t r = SkelvRun_GetRotation(run, start);
    int32_t em = font->unitsPerEm;
    SkelvError error = 0;
    for (int32_t i = start; i < end; ++i) {
        SkelvRun_SetAttachment(run, i, 1);
        SkelvRun_SetInAttachment(run, i, 0);
        int32_t kind = SkelvRun_GetKind(run, i);
        if (kind == 3) continue;
        uint32_t glyph = uint32_t(run->elements[i].code) & 0xFFFF;
        bool hidden = SkelvRun_IsHidden(run, i) != 0;
        int32_t advance, placementX, baseAdvance;
        if (r & 1) {
            int32_t v = hidden ? 0 : SkelvFont_GetVerticalAdvance(&error, font, glyph);
            int32_t o = SkelvFont_GetVerticalOrigin(&error, font, glyph);
            advance = v;
            placementX = r == 1 ? o : v - o;
            baseAdvance = r == 1 ? v - o : o;
        } else {
            int32_t a = hidden ? 0 : SkelvFont_GetAdvance(&error, font, glyph);
            if (!hidden && device) a = deviceAdvance(run->elements[i].size, deviceResolution, font, glyph, a);
            advance = a;
            placementX = r == 2 ? a : 0;
            baseAdvance = r == 2 ? 0 : a;
        }
        if (advance == em && em > 0) {
            switch (run->elements[i].format & kSkelvOrientationMask) {
            case 0: advance /= 2, placementX -= em / 2; break;
            case 1: advance /= 2, placementX -= em / 4, baseAdvance -= em / 4; break;
            case 2: advance /= 2, baseAdvance -= em / 2; break;
            default: break;
            }
        }
        SkelvRun_SetPositioning(run, i, placementX, 0, advance, 0);
        SkelvRun_SetBaseAdvanceY(run, i, placementX);
        run->elements[i].baseAdvanceX = baseAdvance;
    }
    if (error) SkelvRun_SetError(run, error);
}

uint32_t SkelvScript_GetOpenTypeTag(int32_t script) {
    struct Entry {
        uint8_t script;
        uint32_t tag;
    };
    // clang-format off
    static constexpr Entry kTags[] = {
        {1, T("arab")}, {2, T("armn")}, {4, T("bng2")}, {5, T("bopo")}, {6, T("brai")}, {9, T("cans")},
        {10, T("cher")}, {13, T("cyrl")}, {14, T("dev2")}, {16, T("ethi")}, {17, T("geor")}, {20, T("grek")},
        {21, T("gjr2")}, {22, T("gur2")}, {23, T("hang")}, {24, T("hani")}, {26, T("hebr")}, {27, T("kana")},
        {28, T("kana")}, {30, T("kana")}, {32, T("khmr")}, {33, T("knd2")}, {34, T("lao ")}, {35, T("latn")},
        {38, T("mlm2")}, {39, T("mong")}, {40, T("mymr")}, {42, T("ogam")}, {43, T("ory2")}, {47, T("runr")},
        {49, T("sinh")}, {51, T("syrc")}, {55, T("tml2")}, {56, T("tel2")}, {59, T("thaa")}, {60, T("thai")},
        {61, T("tibt")},
    };
    // clang-format on
    for (const Entry& e : kTags)
        if (e.script == script) return e.tag;
    return T("DFLT");
}

int32_t SkelvShaper_ApplyFeatures(SkelvRun* run, int32_t start, int32_t end, int32_t deviceResolution,
                                  uint32_t scriptTag, SkelvAddFeaturesFn addSubstitutions, int32_t substitutionCount,
                                  SkelvAddFeaturesFn addPositionings, int32_t positioningCount) {
    return SkelvShaper_ApplyFeaturesAfter(run, start, end, deviceResolution, scriptTag, addSubstitutions,
                                          substitutionCount, addPositionings, positioningCount, 0);
}

int32_t SkelvShaper_ApplyFeaturesAfter(SkelvRun* run, int32_t start, int32_t end, int32_t deviceResolution,
                                       uint32_t scriptTag, SkelvAddFeaturesFn addSubstitutions,
                                       int32_t substitutionCount, SkelvAddFeaturesFn addPositionings,
                                       int32_t positioningCount, int32_t composed) {
    if (!run || start < 0 || end > run->count || start >= end) return end;
    SkelvFont* font = run->elements[start].font;
    if (!font) return end;
    uint32_t language = SkelvLocale_GetOpenTypeLanguage(run->elements[start].locale);
    uint32_t summary[2];
    SkelvRun_Summarize(run, start, end, summary);
    if (substitutionCount < 0 || substitutionCount > 7) substitutionCount = 0;
    if (positioningCount < 0 || positioningCount > 3) positioningCount = 0;

    if (SkelvFont_HasSubstitutions(font)) {
        uint32_t tags[43] = {};
        SkelvFeatureRequest requests[43] = {};
        fillBase(kSubstitutions, summary, tags, requests);
        if (addSubstitutions) addSubstitutions(summary, tags + 36, 28, requests + 36, 112);
        if (!titleOrCaps(summary)) tags[0] = 0;
        if (!SkelvRun_TestSummary(summary, 1, 1) && !SkelvRun_TestSummary(summary, 2, 1)) tags[1] = 0;
        if (composed) tags[2] = tags[3] = 0;
        SkelvFeatureCondition condition{SkelvShaper_MatchCondition, 1, requests};
        end = SkelvFont_ApplyLookups(font, kSkelvGSUB, scriptTag, language, tags, 36 + substitutionCount, run, start,
                                     end, start, end, &condition);
    }
    SkelvShaper_SetAdvances(run, start, end, font, deviceResolution);

    SkelvError queryError = 0;
    if (SkelvRun_TestSummary(summary, 6, 1) && SkelvFont_HasKerning(font) && font->kerning) {
        uint32_t kern = T("kern");
        if (!SkelvFont_HasLookupsFor(font, &queryError, kSkelvGPOS, scriptTag, language, &kern, 1)) {
            for (int32_t i = start; i + 1 < end; ++i) {
                if (SkelvRun_GetKerning(run, i + 1) != 1) continue;
                SkelvError kernError = 0;
                int32_t value = 0, second = 0;
                SkelvFont_GetKerning(&kernError, font, uint32_t(run->elements[i].code),
                                     uint32_t(run->elements[i + 1].code), &value, &second);
                if (!kernError && (value || second)) SkelvRun_AddPositioning(run, i, 0, 0, value, second);
            }
        }
    }

    if (SkelvFont_HasPositioning(font)) {
        uint32_t tags[9] = {};
        SkelvFeatureRequest requests[9] = {};
        fillBase(kPositionings, summary, tags, requests);
        if (addPositionings) addPositionings(summary, tags + 6, 12, requests + 6, 48);
        if (!titleOrCaps(summary)) tags[0] = 0;
        SkelvFeatureCondition condition{SkelvShaper_MatchCondition, 0, requests};
        end = SkelvFont_ApplyLookups(font, kSkelvGPOS, scriptTag, language, tags, 6 + positioningCount, run, start, end,
                                     start, end, &condition);
    }
    if (queryError) SkelvRun_SetError(run, queryError);
    return end;
}

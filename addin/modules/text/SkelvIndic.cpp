// The Indic shaper (Bengali, Devanagari, Gujarati, Gurmukhi, Kannada, Malayalam, Oriya, Sinhala,
// Tamil, Telugu) and the Khmer shaper built on it: syllables are found on the characters, each
// member gets its class byte as shaping form, and after mapping the basic features act one at a
// time under those forms before the syllable is put in display order.
#include <algorithm>

#include "modules/text/SkelvFont.h"
#include "modules/text/SkelvLayout.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvLookup.h"
#include "modules/text/SkelvShape.h"
#include "modules/text/SkelvShaper.h"
#include "modules/text/SkelvUnicode.h"

namespace {

constexpr uint32_t T(const char (&s)[5]) { return SkelvTag(s[0], s[1], s[2], s[3]); }

struct IndicRange {
    uint16_t first, last;
    uint8_t value;
};

// {first, last, class byte}, sorted by first.
constexpr IndicRange kIndicRanges[] = {
    {0x0900, 0x0902, 0x26}, {0x0903, 0x0903, 0x16}, {0x0904, 0x0914, 0x03}, {0x0915, 0x092F, 0x01},
    {0x0930, 0x0930, 0x71}, {0x0931, 0x0939, 0x01}, {0x093A, 0x093A, 0x26}, {0x093B, 0x093B, 0x16},
    {0x093C, 0x093C, 0x35}, {0x093E, 0x093E, 0x14}, {0x093F, 0x093F, 0x04}, {0x0940, 0x0940, 0x14},
    {0x0941, 0x0944, 0x34}, {0x0945, 0x0948, 0x24}, {0x0949, 0x094C, 0x14}, {0x094D, 0x094D, 0x02},
    {0x094E, 0x094E, 0x04}, {0x094F, 0x094F, 0x14}, {0x0951, 0x0951, 0x26}, {0x0952, 0x0952, 0x36},
    {0x0953, 0x0955, 0x26}, {0x0956, 0x0957, 0x36}, {0x0958, 0x0961, 0x01}, {0x0962, 0x0963, 0x34},
    {0x0972, 0x0977, 0x03}, {0x0979, 0x097F, 0x01}, {0x0981, 0x0981, 0x26}, {0x0982, 0x0983, 0x16},
    {0x0985, 0x098C, 0x03}, {0x098F, 0x0990, 0x03}, {0x0993, 0x0994, 0x03}, {0x0995, 0x09A8, 0x01},
    {0x09AA, 0x09AB, 0x01}, {0x09AC, 0x09AC, 0x41}, {0x09AD, 0x09AE, 0x01}, {0x09AF, 0x09AF, 0x81},
    {0x09B0, 0x09B0, 0x51}, {0x09B2, 0x09B2, 0x01}, {0x09B6, 0x09B9, 0x01}, {0x09BC, 0x09BC, 0x35},
    {0x09BE, 0x09BE, 0x14}, {0x09BF, 0x09BF, 0x04}, {0x09C0, 0x09C0, 0x14}, {0x09C1, 0x09C4, 0x34},
    {0x09C7, 0x09C8, 0x04}, {0x09CB, 0x09CC, 0x0C}, {0x09CD, 0x09CD, 0x02}, {0x09CE, 0x09CE, 0x01},
    {0x09D7, 0x09D7, 0x14}, {0x09DC, 0x09DD, 0x01}, {0x09DF, 0x09E1, 0x01}, {0x09E2, 0x09E3, 0x34},
    {0x09F0, 0x09F0, 0x51}, {0x09F1, 0x09F1, 0x01}, {0x0A01, 0x0A02, 0x26}, {0x0A03, 0x0A03, 0x16},
    {0x0A05, 0x0A0A, 0x03}, {0x0A0F, 0x0A10, 0x03}, {0x0A13, 0x0A14, 0x03}, {0x0A15, 0x0A28, 0x01},
    {0x0A2A, 0x0A2E, 0x01}, {0x0A2F, 0x0A2F, 0x81}, {0x0A30, 0x0A30, 0x41}, {0x0A32, 0x0A33, 0x01},
    {0x0A35, 0x0A35, 0x41}, {0x0A36, 0x0A36, 0x01}, {0x0A38, 0x0A38, 0x01}, {0x0A39, 0x0A39, 0x41},
    {0x0A3C, 0x0A3C, 0x35}, {0x0A3E, 0x0A3E, 0x14}, {0x0A3F, 0x0A3F, 0x04}, {0x0A40, 0x0A40, 0x14},
    {0x0A41, 0x0A42, 0x34}, {0x0A47, 0x0A48, 0x24}, {0x0A4B, 0x0A4C, 0x24}, {0x0A4D, 0x0A4D, 0x02},
    {0x0A59, 0x0A5C, 0x01}, {0x0A5E, 0x0A5E, 0x01}, {0x0A70, 0x0A71, 0x26}, {0x0A81, 0x0A82, 0x26},
    {0x0A83, 0x0A83, 0x16}, {0x0A85, 0x0A8D, 0x03}, {0x0A8F, 0x0A91, 0x03}, {0x0A93, 0x0A94, 0x03},
    {0x0A95, 0x0AA8, 0x01}, {0x0AAA, 0x0AAF, 0x01}, {0x0AB0, 0x0AB0, 0x71}, {0x0AB2, 0x0AB3, 0x01},
    {0x0AB5, 0x0AB9, 0x01}, {0x0ABC, 0x0ABC, 0x35}, {0x0ABE, 0x0ABE, 0x14}, {0x0ABF, 0x0ABF, 0x04},
    {0x0AC0, 0x0AC0, 0x14}, {0x0AC1, 0x0AC4, 0x34}, {0x0AC5, 0x0AC5, 0x24}, {0x0AC7, 0x0AC8, 0x24},
    {0x0AC9, 0x0AC9, 0x14}, {0x0ACB, 0x0ACC, 0x14}, {0x0ACD, 0x0ACD, 0x02}, {0x0AE0, 0x0AE1, 0x03},
    {0x0AE2, 0x0AE3, 0x34}, {0x0B01, 0x0B02, 0x26}, {0x0B03, 0x0B03, 0x16}, {0x0B05, 0x0B0C, 0x03},
    {0x0B0F, 0x0B10, 0x03}, {0x0B13, 0x0B14, 0x03}, {0x0B15, 0x0B28, 0x41}, {0x0B2A, 0x0B2F, 0x41},
    {0x0B30, 0x0B30, 0x51}, {0x0B32, 0x0B33, 0x41}, {0x0B35, 0x0B39, 0x41}, {0x0B3C, 0x0B3C, 0x35},
    {0x0B3E, 0x0B3E, 0x14}, {0x0B3F, 0x0B3F, 0x24}, {0x0B40, 0x0B40, 0x14}, {0x0B41, 0x0B43, 0x34},
    {0x0B47, 0x0B47, 0x04}, {0x0B48, 0x0B48, 0x0C}, {0x0B4B, 0x0B4C, 0x0C}, {0x0B4D, 0x0B4D, 0x02},
    {0x0B56, 0x0B56, 0x24}, {0x0B57, 0x0B57, 0x14}, {0x0B5C, 0x0B5D, 0x41}, {0x0B5F, 0x0B5F, 0x81},
    {0x0B60, 0x0B61, 0x03}, {0x0B82, 0x0B82, 0x26}, {0x0B85, 0x0B8A, 0x03}, {0x0B8E, 0x0B90, 0x03},
    {0x0B92, 0x0B94, 0x03}, {0x0B95, 0x0B95, 0x01}, {0x0B99, 0x0B9A, 0x01}, {0x0B9C, 0x0B9C, 0x01},
    {0x0B9E, 0x0B9F, 0x01}, {0x0BA3, 0x0BA4, 0x01}, {0x0BA8, 0x0BAA, 0x01}, {0x0BAE, 0x0BB9, 0x01},
    {0x0BBE, 0x0BBF, 0x14}, {0x0BC0, 0x0BC0, 0x24}, {0x0BC1, 0x0BC2, 0x34}, {0x0BC6, 0x0BC8, 0x04},
    {0x0BCA, 0x0BCC, 0x0C}, {0x0BCD, 0x0BCD, 0x02}, {0x0BD7, 0x0BD7, 0x14}, {0x0C01, 0x0C03, 0x16},
    {0x0C05, 0x0C0C, 0x03}, {0x0C0E, 0x0C10, 0x03}, {0x0C12, 0x0C14, 0x03}, {0x0C15, 0x0C28, 0x41},
    {0x0C2A, 0x0C33, 0x41}, {0x0C35, 0x0C39, 0x41}, {0x0C3E, 0x0C40, 0x64}, {0x0C41, 0x0C42, 0x54},
    {0x0C43, 0x0C44, 0x14}, {0x0C46, 0x0C47, 0x64}, {0x0C48, 0x0C48, 0x0C}, {0x0C4A, 0x0C4C, 0x64},
    {0x0C4D, 0x0C4D, 0x02}, {0x0C55, 0x0C55, 0x64}, {0x0C56, 0x0C56, 0x74}, {0x0C60, 0x0C61, 0x03},
    {0x0C82, 0x0C83, 0x16}, {0x0C85, 0x0C8C, 0x03}, {0x0C8E, 0x0C90, 0x03}, {0x0C92, 0x0C94, 0x03},
    {0x0C95, 0x0CA8, 0x41}, {0x0CAA, 0x0CAF, 0x41}, {0x0CB0, 0x0CB0, 0x71}, {0x0CB1, 0x0CB3, 0x41},
    {0x0CB5, 0x0CB9, 0x41}, {0x0CBC, 0x0CBC, 0x35}, {0x0CBE, 0x0CBE, 0x54}, {0x0CBF, 0x0CBF, 0x64},
    {0x0CC0, 0x0CC0, 0x0C}, {0x0CC1, 0x0CC4, 0x54}, {0x0CC6, 0x0CC6, 0x64}, {0x0CC7, 0x0CC8, 0x0C},
    {0x0CCA, 0x0CCB, 0x0C}, {0x0CCC, 0x0CCC, 0x64}, {0x0CCD, 0x0CCD, 0x02}, {0x0CD5, 0x0CD6, 0x54},
    {0x0CDE, 0x0CDE, 0x41}, {0x0CE0, 0x0CE1, 0x03}, {0x0CE2, 0x0CE3, 0x74}, {0x0D02, 0x0D03, 0x16},
    {0x0D05, 0x0D0C, 0x03}, {0x0D0E, 0x0D10, 0x03}, {0x0D12, 0x0D14, 0x03}, {0x0D15, 0x0D2E, 0x01},
    {0x0D2F, 0x0D2F, 0x81}, {0x0D30, 0x0D30, 0xC1}, {0x0D31, 0x0D31, 0x01}, {0x0D32, 0x0D32, 0x41},
    {0x0D33, 0x0D34, 0x01}, {0x0D35, 0x0D35, 0x81}, {0x0D36, 0x0D3A, 0x01}, {0x0D3E, 0x0D43, 0x14},
    {0x0D46, 0x0D48, 0x04}, {0x0D4A, 0x0D4C, 0x0C}, {0x0D4D, 0x0D4D, 0x02}, {0x0D57, 0x0D57, 0x14},
    {0x0D60, 0x0D61, 0x03}, {0x0D82, 0x0D83, 0x16}, {0x0D85, 0x0D96, 0x03}, {0x0D9A, 0x0DB1, 0x01},
    {0x0DB3, 0x0DBB, 0x01}, {0x0DBD, 0x0DBD, 0x01}, {0x0DC0, 0x0DC6, 0x01}, {0x0DCA, 0x0DCA, 0x02},
    {0x0DCF, 0x0DD1, 0x14}, {0x0DD2, 0x0DD3, 0x24}, {0x0DD4, 0x0DD4, 0x34}, {0x0DD6, 0x0DD6, 0x34},
    {0x0DD8, 0x0DD8, 0x14}, {0x0DD9, 0x0DD9, 0x04}, {0x0DDA, 0x0DDA, 0x0C}, {0x0DDB, 0x0DDB, 0x04},
    {0x0DDC, 0x0DDE, 0x0C}, {0x0DDF, 0x0DDF, 0x14}, {0x0DF2, 0x0DF3, 0x14}, {0x1780, 0x1782, 0x41},
    {0x1783, 0x1783, 0x81}, {0x1784, 0x1787, 0x41}, {0x1788, 0x1788, 0x81}, {0x1789, 0x178C, 0x41},
    {0x178D, 0x178D, 0x81}, {0x178E, 0x1793, 0x41}, {0x1794, 0x1794, 0x81}, {0x1795, 0x1798, 0x41},
    {0x1799, 0x1799, 0x81}, {0x179A, 0x179A, 0xC1}, {0x179B, 0x179D, 0x41}, {0x179E, 0x179F, 0x81},
    {0x17A0, 0x17B3, 0x41}, {0x17B4, 0x17B5, 0x01}, {0x17B6, 0x17B6, 0x14}, {0x17B7, 0x17BA, 0x24},
    {0x17BB, 0x17BD, 0x34}, {0x17BE, 0x17BE, 0x24}, {0x17BF, 0x17C0, 0x14}, {0x17C1, 0x17C3, 0x04},
    {0x17C4, 0x17C5, 0x14}, {0x17C6, 0x17C6, 0x24}, {0x17C7, 0x17C8, 0x14}, {0x17C9, 0x17CA, 0x65},
    {0x17CB, 0x17D1, 0x26}, {0x17D2, 0x17D2, 0x02}, {0x17D3, 0x17D3, 0x26},
};

struct SplitVowel {
    uint16_t vowel;
    uint16_t parts[3];
};
constexpr SplitVowel kSplitVowels[] = {
    {0x09CB, {0x09C7, 0x09BE, 0}}, {0x09CC, {0x09C7, 0x09D7, 0}},      {0x0B48, {0x0B47, 0x0B56, 0}},
    {0x0B4B, {0x0B47, 0x0B3E, 0}}, {0x0B4C, {0x0B47, 0x0B57, 0}},      {0x0BCA, {0x0BC6, 0x0BBE, 0}},
    {0x0BCB, {0x0BC7, 0x0BBE, 0}}, {0x0BCC, {0x0BC6, 0x0BD7, 0}},      {0x0C48, {0x0C46, 0x0C56, 0}},
    {0x0CC0, {0x0CBF, 0x0CD5, 0}}, {0x0CC7, {0x0CC6, 0x0CD5, 0}},      {0x0CC8, {0x0CC6, 0x0CD6, 0}},
    {0x0CCA, {0x0CC6, 0x0CC2, 0}}, {0x0CCB, {0x0CC6, 0x0CC2, 0x0CD5}}, {0x0D4A, {0x0D46, 0x0D3E, 0}},
    {0x0D4B, {0x0D47, 0x0D3E, 0}}, {0x0D4C, {0x0D46, 0x0D57, 0}},      {0x0DDA, {0x0DD9, 0x0DCA, 0}},
    {0x0DDC, {0x0DD9, 0x0DCF, 0}}, {0x0DDD, {0x0DD9, 0x0DCF, 0x0DCA}}, {0x0DDE, {0x0DD9, 0x0DDF, 0}},
};

// New-style and old-style script tags, in pairs.
constexpr uint32_t kTagPairs[18] = {T("dev2"), T("deva"), T("bng2"), T("beng"), T("gjr2"), T("gujr"),
                                    T("gur2"), T("guru"), T("knd2"), T("knda"), T("mlm2"), T("mlym"),
                                    T("ory2"), T("orya"), T("tel2"), T("telu"), T("tml2"), T("taml")};

bool isCharacter(const SkelvRun* run, int32_t i) { return SkelvRun_GetKind(run, i) == 0; }
int32_t category(uint8_t c) { return c & 7; }
bool isJoiner(int32_t c) { return c == 0x200C || c == 0x200D; }
int32_t form(const SkelvRun* run, int32_t i) { return SkelvRun_GetForm(run, i); }
uint32_t mask(const SkelvRun* run, int32_t b) { return SkelvRun_GetLigatureMask(run, b); }

// Every matched element has form 1 or 2 and every inner boundary mask is 3.
int32_t consonantsJoined(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if (form(run, e[k]) != 1 && form(run, e[k]) != 2) return 0;
    for (int32_t k = 1; k < n; ++k)
        if (mask(run, e[k]) != 3) return 0;
    return 1;
}
int32_t innerMasksJoined(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 1; k < n; ++k)
        if (mask(run, e[k]) != 3) return 0;
    return 1;
}
int32_t noInnerBreak(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 1; k < n; ++k)
        if (mask(run, e[k]) == 0) return 0;
    return 1;
}
// Every matched element has (form & 0xC7) == arg.
int32_t consonantForm(SkelvRun* run, const int32_t* e, int32_t n, uint8_t arg) {
    for (int32_t k = 0; k < n; ++k)
        if ((form(run, e[k]) & 0xC7) != arg) return 0;
    return 1;
}
int32_t rephForm(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if ((form(run, e[k]) & 0x17) != 0x11) return 0;
    return 1;
}
// Below-base forms and nuktas after a non-joiner's register shifter.
int32_t belowForm(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if ((form(run, e[k]) & 0xC7) != 0x41 && (form(run, e[k]) & 0x37) != 0x35) return 0;
    return 1;
}
int32_t aboveForm(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if ((form(run, e[k]) & 0x37) != 0x24) return 0;
    return 1;
}
int32_t postForm(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if ((form(run, e[k]) & 0xC7) != 0x81 && (form(run, e[k]) & 0x37) != 0x14) return 0;
    return 1;
}
int32_t wordStart(SkelvRun* run, const int32_t* e, int32_t n, uint8_t) {
    for (int32_t k = 0; k < n; ++k)
        if (!(run->boundaries[e[k]] & kSkelvWordBoundary)) return 0;
    return 1;
}

void addIndicPositionings(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                          int32_t requestBytes) {
    static constexpr uint32_t kTags[3] = {T("abvm"), T("blwm"), T("dist")};
    static constexpr SkelvFeatureRequest kRequests[3] = {};
    SkelvShaper_AddFeatures(summary, tags, tagBytes, requests, requestBytes, kTags, kRequests, 3);
}

// One feature over the range under one condition; returns the new end.
int32_t applyOne(SkelvRun* run, SkelvFont* font, uint32_t script, uint32_t language, uint32_t tag,
                 SkelvFeatureConditionFn condition, uint8_t arg, int32_t first, int32_t end) {
    SkelvFeatureRequest request{condition, arg, 0, 0, {}};
    SkelvFeatureCondition c{SkelvShaper_MatchCondition, 1, &request};
    return SkelvFont_ApplyLookups(font, kSkelvGSUB, script, language, &tag, 1, run, first, end, first, end, &c);
}

// Display-order group of a shaped element by its form; 0 is the consonant run.
enum Group {
    kRun,
    kPreBase,
    kTeluguKannada,
    kBelowForm,
    kBelowVowel,
    kBelowModifier,
    kAboveVowel,
    kPostForm,
    kPostVowel,
    kAboveModifier,
    kPostModifier,
    kGroups
};
int32_t groupOf(int32_t f) {
    int32_t cat = f & 7, pos = (f >> 4) & 3;
    if ((f & 0xC7) == 0xC1 || (cat == 4 && pos == 0 && !(f & 0x40))) return kPreBase;
    if (cat == 4 && (f & 0x40)) return kTeluguKannada;
    if ((f & 0xC7) == 0x41 || cat == 5) return kBelowForm;
    if ((f & 0xC7) == 0x81) return kPostForm;
    if (cat == 4) return pos == 3 ? kBelowVowel : pos == 2 ? kAboveVowel : kPostVowel;
    if (cat == 6 && pos != 0) return pos == 3 ? kBelowModifier : pos == 2 ? kAboveModifier : kPostModifier;
    return kRun;
}

// One cluster [s, t) of shaped elements put in display order, by moves only (no allocation: a
// cluster longer than kMaxCluster, which no script writes, keeps its logical order).
constexpr int32_t kMaxCluster = 64;
void reorder(SkelvRun* run, int32_t s, int32_t t) {
    if (t - s < 2 || t - s > kMaxCluster) return;
    int32_t r = s;
    while (r < t && (form(run, r) & 0x17) == 0x11) ++r;
    const int32_t rephClass = r > s ? form(run, s) : 0;
    int32_t lastVirama = -1;
    for (int32_t i = r; i < t; ++i)
        if (groupOf(form(run, i)) == kRun && form(run, i) == 2) lastVirama = i;
    int32_t order[kMaxCluster], n = 0;
    auto take = [&](int32_t group, int32_t from, int32_t to) {
        for (int32_t i = from; i < to; ++i)
            if (groupOf(form(run, i)) == group) order[n++] = i;
    };
    auto reph = [&] {
        for (int32_t i = s; i < r; ++i) order[n++] = i;
    };
    // A pre-base vowel sign is written left of a pre-base consonant form that precedes it in
    // the text (Khmer E before a coeng RO, Malayalam E before the RA sign).
    auto preBase = [&] {
        for (int32_t i = r; i < t; ++i)
            if (groupOf(form(run, i)) == kPreBase && (form(run, i) & 0xC7) != 0xC1) order[n++] = i;
        for (int32_t i = r; i < t; ++i)
            if ((form(run, i) & 0xC7) == 0xC1) order[n++] = i;
    };
    if (lastVirama >= 0) {
        reph();
        take(kRun, r, lastVirama + 1);
        preBase();
        take(kRun, lastVirama + 1, t);
    } else {
        preBase();
        take(kRun, r, t);
    }
    // Telugu and Kannada signs after the base: above, then below, then after.
    for (int32_t pos : {2, 3, 1})
        for (int32_t i = r; i < t; ++i)
            if (groupOf(form(run, i)) == kTeluguKannada && ((form(run, i) >> 4) & 3) == pos) order[n++] = i;
    for (int32_t g = kBelowForm; g <= kAboveVowel; ++g) take(g, r, t);
    if (lastVirama < 0 && rephClass != 0x71) reph();
    take(kPostForm, r, t);
    take(kPostVowel, r, t);
    if (lastVirama < 0 && rephClass == 0x71) reph();
    take(kAboveModifier, r, t);
    take(kPostModifier, r, t);
    // Anything no group placed keeps its place at the end, so the moves stay a permutation.
    for (int32_t i = r; i < t; ++i)
        if (std::find(order, order + n, i) == order + n) order[n++] = i;
    int32_t at[kMaxCluster];
    for (int32_t k = 0; k < n; ++k) at[k] = s + k;
    for (int32_t k = 0; k < n; ++k) {
        int32_t* p = std::find(at + k, at + n, order[k]);
        if (p == at + k) continue;
        const int32_t from = int32_t(p - at);
        SkelvRun_Move(run, s + from, s + from, s + k);
        std::rotate(at + k, p, p + 1);
    }
}

}  // namespace

uint8_t SkelvIndic_GetClass(int32_t c) {
    if (c == 0x20 || c == 0xA0 || c == 0x25CC) return 1;
    if (!((c >= 0x0900 && c <= 0x0DFF) || (c >= 0x1780 && c <= 0x17FF))) return 0;
    int32_t lo = 0, hi = int32_t(sizeof(kIndicRanges) / sizeof(kIndicRanges[0]));
    while (lo < hi) {
        int32_t mid = (lo + hi) / 2;
        if (kIndicRanges[mid].last < c)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < int32_t(sizeof(kIndicRanges) / sizeof(kIndicRanges[0])) && kIndicRanges[lo].first <= c)
        return kIndicRanges[lo].value;
    return 0;
}

int32_t SkelvShape_SplitVowel(SkelvRun* run, int32_t index, int32_t code) {
    for (const SplitVowel& v : kSplitVowels) {
        if (v.vowel != code) continue;
        int32_t parts[3], n = 0;
        for (uint16_t p : v.parts)
            if (p) parts[n++] = p;
        int32_t before = run->count;
        SkelvRun_Expand(run, index, parts, n);
        return run->count - before;
    }
    return 0;
}

int32_t SkelvShape_IndicAnalyze(SkelvRun* run, int32_t first, int32_t end) {
    if (!run || first < 0 || end > run->count || first >= end) return end;
    for (int32_t s = first; s < end;) {
        int32_t t = SkelvRun_NextAtomEnd(run, s, end);
        if (!isCharacter(run, s)) {
            s = t;
            continue;
        }
        const int32_t lead = run->elements[s].code;
        if (lead == 0x09 || lead == 0x0A || lead == 0x0D || lead == 0x85 || lead == 0x2028 || lead == 0x2029) {
            for (int32_t k = s; k < t; ++k) {
                run->elements[k].code = 0x20;
                if (k > s) SkelvRun_SetHidden(run, k, 1);
            }
            s = t;
            continue;
        }
        if (lead < 0x20 || SkelvUnicode_IsDefaultIgnorable(lead)) {
            int32_t grown = SkelvShape_HideControl(run, s);
            end += grown;
            s = t + grown;
            continue;
        }
        // The class of element i, a split vowel decomposed first.
        auto classAt = [&](int32_t i) -> uint8_t {
            uint8_t c = SkelvIndic_GetClass(run->elements[i].code);
            if (c & 8) {
                int32_t added = SkelvShape_SplitVowel(run, i, run->elements[i].code);
                end += added;
                t += added;
                c = SkelvIndic_GetClass(run->elements[i].code);
            }
            return c;
        };
        // A joiner at i is removed; the mask of the boundary before what follows says which it was.
        auto joinerAfter = [&](int32_t i, uint32_t nonJoiner, uint32_t joiner, uint32_t none) {
            int32_t code = i < t && isCharacter(run, i) ? run->elements[i].code : 0;
            if (!isJoiner(code)) code = 0;
            if (code) {
                SkelvRun_Remove(run, i);
                --end;
                --t;
            }
            SkelvRun_SetLigatureMask(run, i, code == 0x200C ? nonJoiner : code == 0x200D ? joiner : none);
            return code;
        };
        int32_t j = s, shifter = -1;
        while (j < t && isCharacter(run, j)) {
            int32_t cat = category(classAt(j));
            if (cat == 0 || cat == 4 || cat == 6) break;
            SkelvRun_SetForm(run, j, 1);
            int32_t joiner = joinerAfter(j + 1, 0, 1, 3);
            ++j;
            if (j < t && isCharacter(run, j) && category(SkelvIndic_GetClass(run->elements[j].code)) == 5) {
                uint8_t c = SkelvIndic_GetClass(run->elements[j].code);
                SkelvRun_SetForm(run, j, joiner == 0x200C ? 37 : c);
                if (c == 0x65 && shifter < 0) shifter = j;
                ++j;
            }
            if (j < t && isCharacter(run, j) && category(SkelvIndic_GetClass(run->elements[j].code)) == 2) {
                SkelvRun_SetForm(run, j, 2);
                int32_t after = joinerAfter(j + 1, 0, 0, 3);
                if (after) SkelvRun_SetLigatureMask(run, j, after == 0x200D ? 1 : 0);
                ++j;
            }
        }
        const int32_t runEnd = j;
        // A virama that ends the run makes no half form.
        if (runEnd - s > 1 && form(run, runEnd - 1) == 2 && mask(run, runEnd - 1) == 3 && mask(run, runEnd) == 3)
            SkelvRun_SetLigatureMask(run, runEnd - 1, 0);
        const uint8_t leadClass = SkelvIndic_GetClass(run->elements[s].code);
        const bool reph =
            runEnd - s >= 2 && (leadClass & 0x17) == 0x11 && form(run, s + 1) == 2 && mask(run, s + 1) == 3;
        if (reph) {
            SkelvRun_SetForm(run, s, leadClass);
            SkelvRun_SetForm(run, s + 1, leadClass);
        }
        // Below-, post- and pre-base consonant pairs, from the end; the reph pair is not one of them,
        // and a nukta or register shifter after the last consonant does not hide its pair.
        int32_t last = runEnd;
        while (last - s > 1 && category(SkelvIndic_GetClass(run->elements[last - 1].code)) == 5) --last;
        for (int32_t k = last, low = reph ? s + 2 : s; k - low >= 2; k -= 2) {
            uint8_t cc = SkelvIndic_GetClass(run->elements[k - 1].code);
            int32_t m = cc & 0xC7;
            if (form(run, k - 2) != 2 || (m != 0x41 && m != 0x81 && m != 0xC1) || mask(run, k - 1) != 3) break;
            SkelvRun_SetForm(run, k - 2, cc & ~0x10);
            SkelvRun_SetForm(run, k - 1, cc & ~0x10);
        }
        if (shifter >= 0 && shifter + 1 < runEnd) {
            SkelvRun_Move(run, shifter, shifter, runEnd);
            shifter = runEnd - 1;
        }
        // Vowel signs and modifiers of the cluster.
        for (; j < t; ++j) {
            if (!isCharacter(run, j)) continue;
            uint8_t c = classAt(j);
            SkelvRun_SetForm(run, j, c);
            if (shifter >= 0 && (c & 0x37) == 0x24) SkelvRun_SetForm(run, shifter, 0x35);
            joinerAfter(j + 1, 0, 1, 3);
        }
        s = t;
    }
    return end;
}

int32_t SkelvShape_IndicFeatures(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    if (!run || first < 0 || end > run->count || first >= end) return end;
    SkelvFont* font = run->elements[first].font;
    if (!font) return end;
    uint32_t script =
        SkelvScript_GetOpenTypeTag(int32_t((run->elements[first].format & kSkelvScriptMask) >> kSkelvScriptShift));
    uint32_t language = SkelvLocale_GetOpenTypeLanguage(run->elements[first].locale);
    if (SkelvFont_HasSubstitutions(font)) {
        SkelvError queryError = 0;
        bool newStyle = true;
        if (!SkelvFont_SupportsScript(&queryError, font, 1, script)) {
            for (int32_t k = 0; k < 18; k += 2)
                if (kTagPairs[k] == script) {
                    script = kTagPairs[k + 1];
                    newStyle = false;
                }
            // The old-style tag wants below-base pairs as consonant then virama.
            if (!newStyle)
                for (int32_t i = first; i + 1 < end; ++i) {
                    int32_t f = form(run, i), m = f & 0xC7;
                    if ((m == 0x41 || m == 0x81 || m == 0xC1) && (f & 0x17) != 0x11 && form(run, i + 1) == f) {
                        int32_t code = run->elements[i].code;
                        run->elements[i].code = run->elements[i + 1].code;
                        run->elements[i + 1].code = code;
                        ++i;
                    }
                }
        }
        auto one = [&](const char(&tag)[5], SkelvFeatureConditionFn condition, uint8_t arg = 0) {
            end = applyOne(run, font, script, language, T(tag), condition, arg, first, end);
        };
        one("ccmp", nullptr);
        one("locl", nullptr);
        one("nukt", nullptr);
        one("akhn", consonantsJoined);
        one("rphf", rephForm);
        one("rkrf", innerMasksJoined);
        one("pref", consonantForm, 0xC1);
        one("blwf", newStyle ? belowForm : innerMasksJoined);
        one("abvf", aboveForm);
        one("pstf", postForm);
        one("half", noInnerBreak);
        one("vatu", nullptr);
        one("cjct", innerMasksJoined);
        for (int32_t s = first; s < end;) {
            int32_t t = SkelvRun_NextAtomEnd(run, s, end);
            if (t <= s) t = s + 1;
            reorder(run, s, t);
            s = t;
        }
        one("init", wordStart);
        one("pres", innerMasksJoined);
        one("clig", innerMasksJoined);
        one("abvs", noInnerBreak);
        one("blws", noInnerBreak);
        one("psts", noInnerBreak);
        one("haln", nullptr);
        if (queryError) SkelvRun_SetError(run, queryError);
    }
    return SkelvShaper_ApplyFeaturesAfter(run, first, end, deviceResolution, script, nullptr, 0, addIndicPositionings,
                                          3, SkelvFont_HasSubstitutions(font));
}

int32_t SkelvShape_KhmerAnalyze(SkelvRun* run, int32_t first, int32_t end) {
    if (!run || first < 0 || end > run->count || first >= end) return end;
    // Split vowels whose first part is written before the base.
    end = SkelvRun_SplitEach(
        run, first, end,
        [](const SkelvRun* r, int32_t i) {
            const int32_t c = r->elements[i].code;
            return isCharacter(r, i) && (c == 0x17BE || c == 0x17BF || c == 0x17C0 || c == 0x17C4 || c == 0x17C5);
        },
        0x17C1);
    // Grapheme clusters end after a coeng, but the consonant it subjoins belongs to its syllable.
    for (int32_t i = first + 1; i < end; ++i)
        if (isCharacter(run, i - 1) && run->elements[i - 1].code == 0x17D2 && isCharacter(run, i) &&
            category(SkelvIndic_GetClass(run->elements[i].code)) == 1)
            run->boundaries[i] &= ~kSkelvAtom;
    return SkelvShape_IndicAnalyze(run, first, end);
}

int32_t SkelvShape_KhmerFeatures(SkelvRun* run, int32_t first, int32_t end, int32_t deviceResolution) {
    return SkelvShape_IndicFeatures(run, first, end, deviceResolution);
}

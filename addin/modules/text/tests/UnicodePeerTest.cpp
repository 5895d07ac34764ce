// ICU as the peer of the Unicode data: canonical composition (every character of Unicode 7.0 below
// U+10000 with a canonical decomposition is found again from its one-level and full
// decompositions, and whatever a base letter with a mark composes to is canonically equivalent to
// it) and the full case mappings of every character of Unicode 7.0, plain and Turkic.
#include "modules/text/SkelvUnicode.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

std::vector<int32_t> codePoints(const icu::UnicodeString& s) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < s.length(); i = s.moveIndex32(i, 1)) out.push_back(s.char32At(i));
    return out;
}

bool fromUnicode7(UChar32 c) {
    UVersionInfo age;
    u_charAge(c, age);
    return age[0] != 0 && (age[0] < 7 || (age[0] == 7 && age[1] == 0));
}

icu::UnicodeString text(const std::vector<int32_t>& cps) {
    icu::UnicodeString s;
    for (int32_t c : cps) s.append(UChar32(c));
    return s;
}

}  // namespace

TEST(CompositionPeer, DecompositionsComposeBackToEquivalentCharacters) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    int32_t checked = 0;
    for (UChar32 c = 0; c < 0x10000; ++c) {
        if (!fromUnicode7(c) || (c >= 0xAC00 && c <= 0xD7A3)) continue;
        icu::UnicodeString raw;
        if (!nfd->getRawDecomposition(c, raw)) continue;
        std::vector<int32_t> one = codePoints(raw);
        if (one.size() < 2 || u_getCombiningClass(one[0]) != 0) continue;
        icu::UnicodeString decomposed = nfd->normalize(icu::UnicodeString(c), status);
        for (const std::vector<int32_t>& sequence : {one, codePoints(decomposed)}) {
            int32_t composed = SkelvUnicode_Compose(sequence.data(), int32_t(sequence.size()));
            ASSERT_GE(composed, 0) << std::hex << c;
            EXPECT_EQ(nfd->normalize(icu::UnicodeString(UChar32(composed)), status), decomposed) << std::hex << c;
            // Where normalisation composes the sequence to one character, that is the one.
            icu::UnicodeString normal = nfc->normalize(text(sequence), status);
            if (normal.countChar32() == 1) EXPECT_EQ(composed, normal.char32At(0)) << std::hex << c;
        }
        ++checked;
    }
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_GT(checked, 900);
}

TEST(CompositionPeer, LettersWithMarksComposeWhereNormalisationDoes) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<int32_t> bases, marks;
    for (int32_t c = 'A'; c <= 'z'; ++c) bases.push_back(c);
    for (int32_t c : {0x391, 0x3B1, 0x3C9, 0x415, 0x438, 0x5D1, 0x627, 0x915, 0x9C7, 0xB47, 0xC46, 0xDD9, 0x1B05})
        bases.push_back(c);
    // Marks that are their own decomposition (U+0340 and the like stand for other marks).
    for (int32_t c = 0x300; c < 0x370; ++c)
        if (nfd->isNormalized(icu::UnicodeString(UChar32(c)), status)) marks.push_back(c);
    for (int32_t c : {0x5BC, 0x653, 0x654, 0x93C, 0x9BE, 0x9D7, 0xB3E, 0xB56, 0xC56, 0xDCA, 0xDCF, 0x1B35})
        marks.push_back(c);
    int32_t composedCount = 0;
    for (int32_t base : bases)
        for (int32_t mark : marks) {
            int32_t pair[2] = {base, mark};
            int32_t composed = SkelvUnicode_Compose(pair, 2);
            icu::UnicodeString normal = nfc->normalize(text({base, mark}), status);
            if (normal.countChar32() == 1 && fromUnicode7(normal.char32At(0))) {
                EXPECT_EQ(composed, normal.char32At(0)) << std::hex << base << " " << mark;
            } else if (composed >= 0) {
                // Only characters normalisation keeps decomposed may be composed beyond it.
                EXPECT_EQ(nfd->normalize(icu::UnicodeString(UChar32(composed)), status),
                          nfd->normalize(text({base, mark}), status))
                    << std::hex << base << " " << mark;
            }
            if (composed >= 0) ++composedCount;
        }
    ASSERT_TRUE(U_SUCCESS(status));
    EXPECT_GT(composedCount, 300);
}

TEST(CaseMappingPeer, EveryCharacterMapsAsIcuDoes) {
    struct Mode {
        const char* locale;
        int32_t flags;
    } modes[] = {{"", 4}, {"tr", 5}};
    int32_t compared = 0;
    for (const Mode& mode : modes)
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            if (!fromUnicode7(c) || (c >= 0xD800 && c <= 0xDFFF)) continue;
            UChar source[2];
            int32_t sourceLength = 0;
            U16_APPEND_UNSAFE(source, sourceLength, c);
            for (bool upper : {true, false}) {
                UChar mapped[16];
                UErrorCode status = U_ZERO_ERROR;
                int32_t length = upper ? u_strToUpper(mapped, 16, source, sourceLength, mode.locale, &status)
                                       : u_strToLower(mapped, 16, source, sourceLength, mode.locale, &status);
                ASSERT_TRUE(U_SUCCESS(status));
                std::vector<int32_t> expected = codePoints(icu::UnicodeString(mapped, length));
                // Mappings ICU's later data gives to characters added after 7.0 are not in ours.
                bool later = false;
                for (int32_t x : expected) later |= !fromUnicode7(x);
                if (later) continue;
                int32_t out[3];
                int32_t n = upper ? SkelvUnicode_ToUpper(c, mode.flags, out) : SkelvUnicode_ToLower(c, mode.flags, out);
                ASSERT_EQ(std::vector<int32_t>(out, out + n), expected)
                    << std::hex << c << (upper ? " upper " : " lower ") << mode.locale;
                ++compared;
            }
        }
    EXPECT_GT(compared, 400000);
}

// The bidirectional class of every character of Unicode 7.0, and whether it is an opening or a
// closing bracket, as ICU has them (the levels read both for every character, the basic plane's
// from a table filled from the ranges).
TEST(BidiClassPeer, EveryCharacterHasIcusClassAndBracketType) {
    // Our class for each of ICU's directions, in the order of UCharDirection.
    constexpr int32_t kClassOfDirection[] = {8,  14, 5,  6,  7,  1,  4, 2,  17, 18, 12, 9,
                                             10, 0,  15, 16, 13, 11, 3, 19, 20, 22, 21};
    // Marks whose class later versions changed (ICU has the new one): Mongolian, Javanese, Hanunoo.
    constexpr UChar32 kChangedSince7[] = {0x1734, 0x1885, 0x1886, 0xA9BD};
    int differing = 0;
    UChar32 first = -1;
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (!fromUnicode7(c) ||
            std::find(std::begin(kChangedSince7), std::end(kChangedSince7), c) != std::end(kChangedSince7))
            continue;
        const int32_t direction = u_charDirection(c);
        const int32_t bracketType = u_getIntPropertyValue(c, UCHAR_BIDI_PAIRED_BRACKET_TYPE);
        const int32_t pair = SkelvUnicode_GetBracketPair(c);
        const int32_t ourType = pair == 0 ? U_BPT_NONE : (pair & 1) ? U_BPT_CLOSE : U_BPT_OPEN;
        if (direction < 0 || direction >= int32_t(std::size(kClassOfDirection)) ||
            SkelvUnicode_GetBidiClass(c) != kClassOfDirection[direction] || ourType != bracketType) {
            if (first < 0) first = c;
            ++differing;
        }
    }
    EXPECT_EQ(differing, 0) << "first at U+" << std::hex << first;
}

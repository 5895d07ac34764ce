// ICU as the peer: random texts of letters of both directions, digits, separators, brackets,
// marks, embeddings and isolates get the same levels here and in ubidi (and a long paragraph of
// thousands of bracket pairs the same as in ubidi and fribidi), and random texts of the word-break
// classes the same word boundaries as ICU's word break iterator.
#include "modules/text/SkelvBidi.h"
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvUnicode.h"
#include "modules/text/SkelvWordBreak.h"

#include "TextTestSupport.h"

#include <fribidi.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// Characters of Unicode 7.0 or older, a few of every class the resolution treats differently.
const char16_t kPalette[] = {
    u'a',   u'b',   u'Z',   u' ',   u' ',   u'1',   u'2',   u'(',   u')',   u'[',   u']',   u'-',
    u'+',   u'.',   u',',   u'$',   u'%',   u'/',   u':',   u'\t',  0x05D0, 0x05D1, 0x05D2, 0x0627,
    0x0628, 0x0661, 0x0662, 0x06F1, 0x0300, 0x0301, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066,
    0x2067, 0x2068, 0x2069, 0x200E, 0x200F, 0x00A0, u'!',   u'"',   0x2329, 0x232A,
};

bool removedByX9(char16_t c) {
    int32_t cls = SkelvUnicode_GetBidiClass(c);
    return cls == kSkelvBidiBN || cls == kSkelvBidiLRE || cls == kSkelvBidiRLE || cls == kSkelvBidiLRO ||
           cls == kSkelvBidiRLO || cls == kSkelvBidiPDF;
}

std::vector<int32_t> ours(const std::u16string& text, int32_t paragraphLevel) {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, paragraphLevel);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    SkelvRun_Analyze(run, 0, run->count);
    std::vector<int32_t> levels;
    for (int32_t i = 0; i < run->count; ++i) levels.push_back(SkelvRun_GetLevel(run, i));
    EXPECT_EQ(run->error, 0);
    SkelvRun_Destroy(run);
    EXPECT_EQ(host.live, 0);
    return levels;
}

std::vector<int32_t> peer(const std::u16string& text, int32_t paragraphLevel) {
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    UBiDiLevel level = paragraphLevel < 0 ? UBIDI_DEFAULT_LTR : UBiDiLevel(paragraphLevel);
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), level, nullptr, &status);
    const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
    std::vector<int32_t> out(levels, levels + text.size());
    // Text that is all one direction comes back at the paragraph level: only the parity is told.
    if (ubidi_getDirection(bidi) != UBIDI_MIXED)
        for (int32_t& v : out) v = -1 - (v & 1);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    ubidi_close(bidi);
    return out;
}

std::string hex(const std::u16string& text) {
    std::ostringstream s;
    for (char16_t c : text) s << std::hex << int(c) << " ";
    return s.str();
}

TEST(BidiPeer, RandomTextsGetIcusLevels) {
    std::mt19937 random(7);
    int compared = 0, differing = 0;
    std::string firstDifference;
    for (int round = 0; round < 4000; ++round) {
        std::u16string text;
        int length = 1 + int(random() % 24);
        for (int i = 0; i < length; ++i) text.push_back(kPalette[random() % (sizeof kPalette / sizeof kPalette[0])]);
        int32_t paragraphLevel = int32_t(random() % 3) - 1;
        std::vector<int32_t> a = ours(text, paragraphLevel), b = peer(text, paragraphLevel);
        ASSERT_EQ(a.size(), b.size());
        bool same = true;
        for (size_t i = 0; i < a.size(); ++i)
            if (!removedByX9(text[i]) && (b[i] < 0 ? -1 - (a[i] & 1) : a[i]) != b[i]) same = false;
        ++compared;
        if (!same) {
            ++differing;
            if (firstDifference.empty()) {
                std::ostringstream s;
                s << "level " << paragraphLevel << " text " << hex(text) << "\nours:";
                for (int32_t v : a) s << " " << v;
                s << "\npeer:";
                for (int32_t v : b) s << " " << v;
                firstDifference = s.str();
            }
        }
    }
    EXPECT_EQ(differing, 0) << "of " << compared << "; first: " << firstDifference;
}

// fribidi's levels of a text without surrogates, with the same paragraph rule as peer().
std::vector<int32_t> fribidiLevels(const std::u16string& text, int32_t paragraphLevel) {
    std::vector<FriBidiChar> chars(text.begin(), text.end());
    const auto n = FriBidiStrIndex(chars.size());
    std::vector<FriBidiCharType> types(chars.size());
    std::vector<FriBidiBracketType> brackets(chars.size());
    std::vector<FriBidiLevel> levels(chars.size());
    fribidi_get_bidi_types(chars.data(), n, types.data());
    fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
    FriBidiParType direction = paragraphLevel < 0 ? FRIBIDI_PAR_ON : paragraphLevel ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
    EXPECT_NE(fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &direction, levels.data()), 0);
    return std::vector<int32_t>(levels.begin(), levels.end());
}

// Where two level lists differ, X9's removed characters aside (a negative peer level tells only
// the parity).
size_t differences(const std::u16string& text, const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
    size_t n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (!removedByX9(text[i]) && (b[i] < 0 ? -1 - (a[i] & 1) : a[i]) != b[i]) ++n;
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// One paragraph of 100,000 units: words of both directions, digits and punctuation, with bracket
// pairs nested a few deep, thousands of them, in paragraphs of every direction. No mark follows a
// bracket: fribidi (1.0.8) does not give such a mark its bracket's resolved class.
TEST(BidiPeer, ALongParagraphOfManyBracketPairsGetsThePeersLevels) {
    const std::u16string pieces[] = {
        u"abc ",
        u"\u05D0\u05D1\u05D2 ",
        u"\u0627\u0628 ",
        u"12 ",
        u"\u0661\u0662 ",
        u"(de) ",
        u"(\u05D3) ",
        u"[x (\u05D4 y)] ",
        u"{\u0628 [1]} ",
        u"(a [b {\u05D5}]) ",
        u", ",
        u"- ",
        u"\u05D6(",
        u")\u05D7 ",
        u"[\u05D8]g ",
        u"(3.5) ",
    };
    std::mt19937 random(11);
    for (int32_t paragraphLevel : {-1, 0, 1}) {
        std::u16string text;
        int open = 0;  // "\u05D6(" waiting for its ")\u05D7"
        while (text.size() < 100000) {
            size_t pick = random() % (sizeof pieces / sizeof pieces[0]);
            if (pieces[pick] == u")\u05D7 " && open == 0) continue;
            if (pieces[pick] == u"\u05D6(" && open == 2) continue;
            open += pieces[pick] == u"\u05D6(" ? 1 : pieces[pick] == u")\u05D7 " ? -1 : 0;
            text += pieces[pick];
        }
        text.resize(100000);
        SCOPED_TRACE(paragraphLevel);
        const std::vector<int32_t> levels = ours(text, paragraphLevel);
        EXPECT_EQ(differences(text, levels, peer(text, paragraphLevel)), 0u) << "ICU";
        EXPECT_EQ(differences(text, levels, fribidiLevels(text, paragraphLevel)), 0u) << "fribidi";
    }
}

TEST(BidiPeer, ResolutionRulesOfTheLibrary) {
    // Plain Latin in an automatic paragraph is not resolved; a right-to-left paragraph resolves it.
    EXPECT_EQ(ours(u"abc", -1), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(ours(u"abc", 1), (std::vector<int32_t>{2, 2, 2}));
    // The first strong letter inside an isolate does not decide the paragraph.
    std::u16string isolated = u"\u2067a\u2069\u05D0";
    EXPECT_EQ(ours(isolated, -1)[3], 1);
    // 126 embeddings stop at 125; the letter inside keeps the deepest level.
    std::u16string deep(126, char16_t(0x202B));
    deep += u"\u05D0";
    EXPECT_EQ(ours(deep, 0).back(), 125);
}

// Classes whose rules have not changed since 7.0 (no emoji, no regional indicators, no runs of
// spaces, which later versions keep together), without the colon, which ICU's root rules take out
// of MidLetter.
const char16_t kWordPalette[] = {u'a', u'b', u'Z',   u'1',   u'9',   u'\'',  u'.',   u',',   u';',  u'"',  u'_',  u' ',
                                 u'-', u'!', 0x05D0, 0x05D1, 0x30A2, 0x30FC, 0x0301, 0x00AD, u'\r', u'\n', 0x2060};

std::vector<int32_t> ourWords(const std::u16string& text) {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    SkelvRun_MarkClusters(run, 0, run->count);
    SkelvRun_MarkWords(run, 0, run->count);
    std::vector<int32_t> out;
    for (int32_t i = 0; i <= run->count; ++i)
        if (run->boundaries[i] & kSkelvWordBoundary)
            out.push_back(int32_t(uint32_t(run->boundaries[i]) & kSkelvSourceMask));
    SkelvRun_Destroy(run);
    return out;
}

std::vector<int32_t> icuWords(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it =
        ubrk_open(UBRK_WORD, "en", reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    std::vector<int32_t> out;
    for (int32_t p = ubrk_first(it); p != UBRK_DONE; p = ubrk_next(it)) out.push_back(p);
    ubrk_close(it);
    EXPECT_TRUE(U_SUCCESS(status));
    return out;
}

TEST(WordBreakPeer, RandomTextsGetIcusWordBoundaries) {
    std::mt19937 random(11);
    int differing = 0;
    std::string first;
    for (int round = 0; round < 4000; ++round) {
        std::u16string text;
        int length = 1 + int(random() % 16);
        while (int(text.size()) < length) {
            char16_t c = kWordPalette[random() % (sizeof kWordPalette / sizeof kWordPalette[0])];
            if (c == u' ' && !text.empty() && text.back() == u' ') continue;
            text.push_back(c);
        }
        std::vector<int32_t> a = ourWords(text), b = icuWords(text);
        if (a != b) {
            ++differing;
            if (first.empty()) {
                std::ostringstream s;
                s << hex(text) << "\nours:";
                for (int32_t v : a) s << " " << v;
                s << "\npeer:";
                for (int32_t v : b) s << " " << v;
                first = s.str();
            }
        }
    }
    EXPECT_EQ(differing, 0) << first;
}

TEST(WordBreakPeer, TheMachineOnItsOwnCases) {
    struct Case {
        std::u16string text;
        std::vector<int32_t> boundaries;
    } cases[] = {
        {u"can't", {0, 5}}, {u"3.14", {0, 4}}, {u"3.", {0, 1, 2}}, {u"\r\n", {0, 2}}, {u"e\u0301e", {0, 3}}, {u"", {0}},
    };
    for (const Case& c : cases) {
        struct Client : SkelvBreakClient {
            const std::u16string* text;
            std::vector<int32_t> reports;
        } client;
        client.text = &c.text;
        client.GetClass = [](SkelvBreakClient* self, int32_t p) {
            return SkelvUnicode_GetWordBreak(static_cast<Client*>(self)->text->at(size_t(p)));
        };
        client.Report = [](SkelvBreakClient* self, int32_t p, int32_t) {
            static_cast<Client*>(self)->reports.push_back(p);
        };
        SkelvWordBreak_Mark(0, int32_t(c.text.size()), &client);
        EXPECT_EQ(client.reports, c.boundaries) << hex(c.text);
    }
}

// Line breaks: characters of classes whose pair rules have not changed since Unicode 7.0.
const char16_t kLinePalette[] = {
    u'a',   u'b',   u'Z',   u' ',   u' ',   u' ',   u'1',   u'7',   u'(',   u')',   u'[',   u']',
    u'{',   u'}',   u',',   u'.',   u';',   u':',   u'!',   u'?',   u'"',   u'\'',  u'-',   u'\t',
    u'\n',  0x00A0, 0x2014, 0x200B, 0x2060, 0x4E00, 0x4E01, 0x3002, 0x3001, 0x05D0, 0x05D1, 0x0300,
    0x0E01, 0x2010, 0x00BB, 0x00AB, 0x1100, 0x1161, 0x11A8, 0xAC00, 0xAC01,
};

std::vector<int32_t> ourLineBreaks(const std::u16string& text) {
    CountingHost host;
    SkelvError error = 0;
    SkelvRun* run = SkelvRun_Create(&host.ops, &error, 0);
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    SkelvRun_MarkClusters(run, 0, run->count);
    SkelvJustifier* j = SkelvJustifier_CreateSpace(&host.ops, &error, nullptr);
    SkelvLine_Classify(run, 0, run->count, j);
    std::vector<int32_t> out;
    for (int32_t i = 1; i <= run->count; ++i)
        if (SkelvLine_GetBreakState(run, i) >= 2) out.push_back(i);
    EXPECT_EQ(run->error, 0);
    SkelvJustifier_Destroy(j);
    SkelvRun_Destroy(run);
    EXPECT_EQ(host.live, 0);
    return out;
}

std::vector<int32_t> peerLineBreaks(const std::u16string& text) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it =
        ubrk_open(UBRK_LINE, "en", reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    std::vector<int32_t> out;
    for (int32_t p = ubrk_next(it); p != UBRK_DONE; p = ubrk_next(it)) out.push_back(p);
    ubrk_close(it);
    return out;
}

// The peer follows two later rules: a break before a separator between a space and a digit, none
// after a hyphen that starts a word.
bool followsLaterRules(const std::u16string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (i + 2 < text.size() && text[i] == u' ' && SkelvUnicode_GetLineBreak(text[i + 1]) == 7 &&
            text[i + 2] >= u'0' && text[i + 2] <= u'9')
            return true;
        bool hyphen = text[i] == u'-' || text[i] == 0x2010;
        if (hyphen && (i == 0 || std::u16string_view(u" \n\u00A0\u200B").find(text[i - 1]) != std::u16string::npos))
            return true;
    }
    return false;
}

TEST(LineBreakPeer, RandomTextsGetIcusLineBreaks) {
    std::mt19937 random(1234);
    int32_t differing = 0;
    std::string first;
    for (int32_t round = 0; round < 4000; ++round) {
        std::u16string text;
        int32_t length = 1 + int32_t(random() % 24);
        for (int32_t k = 0; k < length; ++k) text += kLinePalette[random() % std::size(kLinePalette)];
        if (followsLaterRules(text)) continue;
        std::vector<int32_t> a = ourLineBreaks(text), b = peerLineBreaks(text);
        if (a != b) {
            ++differing;
            if (first.empty()) {
                std::ostringstream s;
                s << hex(text) << "\nours:";
                for (int32_t v : a) s << " " << v;
                s << "\npeer:";
                for (int32_t v : b) s << " " << v;
                first = s.str();
            }
        }
    }
    EXPECT_EQ(differing, 0) << first;
}

}  // namespace

// Line composition over runs of characters with advances set by hand (no font): where lines end,
// what they measure, how justification and tabs spread the width, and the space justifier.
#include "modules/text/SkelvItemize.h"
#include "modules/text/SkelvJustifier.h"
#include "modules/text/SkelvLine.h"
#include "modules/text/SkelvLocale.h"
#include "modules/text/SkelvRun.h"
#include "modules/text/SkelvUnicode.h"

#include "LineTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SkelvLineCompose, LinesEndAtTheLastOpportunityThatFits) {
    struct Case {
        std::u16string text;
        int32_t width;
        std::vector<std::pair<int32_t, int32_t>> lines;
    } cases[] = {
        // Words of three, spaces hang: they are on the line but not in its width.
        {u"aaa bbb ccc", 750, {{8, 700}, {11, 300}}},
        {u"aaa    bbb", 350, {{7, 300}, {10, 300}}},
        // A mandatory break ends a line that has room for more.
        {u"aa\nbb", 100000, {{3, 200}, {5, 200}}},
        // Exactly the width fits.
        {u"aa bb", 200, {{3, 200}, {5, 200}}},
        {u"aa bb", 0x7FFFFFFF, {{5, 500}}},
        // Hyphens offer a break after them.
        {u"well-known", 600, {{5, 500}, {10, 500}}},
    };
    for (const Case& c : cases) {
        Paragraph p(c.text);
        EXPECT_EQ(p.lines(c.width), c.lines) << std::string(c.text.begin(), c.text.end()) << " in " << c.width;
    }
}

TEST(SkelvLineCompose, AnOverflowingWordMayEndTheLineAtASoftHyphen) {
    struct Case {
        const char* what;
        std::u16string text;
        int32_t width;
        int32_t lineEnd, lineWidth, hyphenated;
        int32_t hyphenAt;  // the element shown as '-', or -1
    } cases[] = {
        {"the hyphenated word fills the line", u"aa extra\u00ADordinary", 900, 9, 900, 1, 8},
        {"too narrow even hyphenated: the word goes down whole", u"aa extra\u00ADordinary", 500, 3, 200, 0, -1},
        {"of two points the one leaving less to spread", u"aa extra\u00ADor\u00ADdinary", 1100, 12, 1100, 1, 11},
        {"of two points the only one that fits", u"aa extra\u00ADor\u00ADdinary", 1000, 9, 900, 1, 8},
        {"a word that fits is left alone", u"aa ex\u00ADtra", 1000, 9, 800, 0, -1},
    };
    for (const Case& c : cases) {
        Paragraph p(c.text);
        SoftHyphens h;
        h.attach(p, c.text);
        SkelvLineResult r{};
        const int32_t count = p.run->count;
        const int32_t end = SkelvLine_Compose(p.run, 0, count, c.width, 0, 0, p.justifier, nullptr, nullptr, &h, &r);
        ASSERT_EQ(p.run->error, 0) << c.what;
        EXPECT_EQ(r.lineEnd, c.lineEnd) << c.what;
        EXPECT_EQ(r.width, c.lineWidth) << c.what;
        EXPECT_EQ(r.hyphenated, c.hyphenated) << c.what;
        EXPECT_EQ(end, p.run->count) << c.what << ": the paragraph end follows the run";
        EXPECT_EQ(h.began, h.ended) << c.what;
        for (int32_t i = 0; i < p.run->count; ++i) {
            const int32_t code = p.run->elements[i].code;
            EXPECT_EQ(code == '-', i == c.hyphenAt) << c.what << " at " << i;
            if (i != c.hyphenAt) EXPECT_EQ(code, int32_t(c.text[size_t(i)])) << c.what << " at " << i;
        }
        // The next line starts after the hyphen and keeps it.
        if (c.hyphenated) {
            SkelvLineResult rest{};
            SkelvLine_Compose(p.run, r.lineEnd, p.run->count, 0x7FFFFFFF, 0, 0, p.justifier, nullptr, nullptr, &h,
                              &rest);
            EXPECT_EQ(rest.lineEnd, p.run->count) << c.what;
            EXPECT_EQ(p.run->elements[c.hyphenAt].code, '-') << c.what;
        }
    }
}

TEST(SkelvLineCompose, AHyphenatorsErrorStopsComposition) {
    const std::u16string text = u"aa extra\u00ADordinary";
    Paragraph p(text);
    SoftHyphens h;
    h.attach(p, text);
    h.failHasNext = 0x01E9AAAA;
    SkelvLineResult r{};
    SkelvLine_Compose(p.run, 0, p.run->count, 900, 0, 0, p.justifier, nullptr, nullptr, &h, &r);
    EXPECT_EQ(p.run->error, 0x01E9AAAA);
    EXPECT_EQ(h.ended, 1) << "the iterator is closed";
    EXPECT_EQ(r.hyphenated, 0);
}

TEST(SkelvLineCompose, TooNarrowGivesNothingOrAnEmergencyLine) {
    Paragraph p(u"abcdef gh");
    SkelvLineResult r = p.compose(0, 50, 0);
    EXPECT_EQ(r.lineEnd, 0);
    // Without an opportunity that fits: as many clusters as fit; the end is no real opportunity.
    r = p.compose(0, 250, 0);
    EXPECT_EQ(r.lineEnd, 2);
    EXPECT_EQ(SkelvLine_GetBreakState(p.run, r.lineEnd), 1);
    // Forced: at least one cluster.
    r = p.compose(0, 50, 1);
    EXPECT_EQ(r.lineEnd, 1);
    EXPECT_EQ(r.width, 100);
}

TEST(SkelvLineCompose, ComposingAgainGivesTheSameLineAndMarksItsEnd) {
    Paragraph p(u"one two three four");
    SkelvLineResult a = p.compose(0, 900);
    SkelvLineResult b = p.compose(0, 900);
    EXPECT_EQ(a.lineEnd, 8);
    EXPECT_EQ(a.lineEnd, b.lineEnd);
    EXPECT_EQ(a.width, b.width);
    for (int32_t i = 1; i <= p.run->count; ++i)
        EXPECT_EQ((p.run->boundaries[i] & kSkelvLineEnd) != 0, i == a.lineEnd) << i;
}

TEST(SkelvLineCompose, JustifiedLinesStretchTheirWordSpaces) {
    // 2 words of 2 and one space: natural 500; stretched to 600 the space takes all 100.
    Paragraph p(u"aa bb cc");
    SkelvJustifier_SetMode(p.justifier, 2);
    SkelvLineResult r = p.compose(0, 600);
    EXPECT_EQ(r.lineEnd, 6);
    EXPECT_EQ(r.width, 500);
    EXPECT_EQ(r.justifiedWidth, 600);
    EXPECT_EQ(p.run->elements[2].spacing, 100);
    EXPECT_EQ(p.run->elements[0].spacing, 0);
    // Unjustified, the space keeps its advance.
    SkelvJustifier_SetMode(p.justifier, 0);
    r = p.compose(0, 600);
    EXPECT_EQ(r.justifiedWidth, 500);
    EXPECT_EQ(p.run->elements[2].spacing, 0);
}

TEST(SkelvLineCompose, ShrinkingTheOverflowingLineCanWinOverStretching) {
    // "aaaa bbbb" is 900 wide and its space may shrink by a quarter (25): 880 is reached by
    // shrinking, while "aaaa" alone would have to stretch far beyond its space.
    Paragraph p(u"aaaa bbbb cc");
    SkelvLineResult r = p.compose(0, 880);
    EXPECT_EQ(r.lineEnd, 10);
    EXPECT_EQ(r.justifiedWidth, 880);
    EXPECT_EQ(p.run->elements[4].spacing, -20);
    SkelvJustifier_SetMode(p.justifier, 0);
    r = p.compose(0, 880);
    EXPECT_EQ(r.lineEnd, 5);
}

struct Stops : SkelvTabProvider {
    int32_t every = 1000;
    int32_t last = 3000;
    int32_t alignment = 1;
    int32_t minimum = 0;
    Stops() {
        FindTabStop = [](SkelvTabProvider* self, int32_t position, SkelvTabStop* result) -> int32_t {
            auto* s = static_cast<Stops*>(self);
            int32_t next = (position / s->every + 1) * s->every;
            if (next > s->last) return 0;
            *result = SkelvTabStop{next, s->alignment, nullptr, 0};
            return 1;
        };
        UsesMinimumWidth = [](SkelvTabProvider* self) { return static_cast<Stops*>(self)->minimum; };
    }
};

TEST(SkelvLineCompose, TabsReachTheirStops) {
    struct Case {
        const char16_t* text;
        int32_t alignment, last, minimum, width;
        int32_t tab;  // the tab's advance
    } cases[] = {
        {u"a\tbb", 1, 3000, 0, 5000, 900},          // start: up to the stop
        {u"a\tbb", 2, 3000, 0, 5000, 800},          // centre: half the text after it
        {u"a\tbb", 4, 3000, 0, 5000, 700},          // end: all of it
        {u"a\tbbbbbbbbbbbb", 4, 3000, 0, 5000, 0},  // never below nothing
        {u"a\tbb", 1, 0, 0, 2500, 2400},            // beyond the last stop: to the line width
        {u"aaa\tbb", 1, 0, 1, 300, 2048},           // no room left: one pixel when asked (then off the line)
        {u"aaa\tbb", 1, 0, 0, 300, 0},
    };
    for (const Case& c : cases) {
        Paragraph p(c.text);
        Stops stops;
        stops.alignment = c.alignment;
        stops.last = c.last;
        stops.minimum = c.minimum;
        SkelvLineResult r{};
        SkelvLine_Compose(p.run, 0, p.run->count, c.width, 1, 0, p.justifier, &stops, nullptr, nullptr, &r);
        int32_t tab = std::u16string(c.text).find(u'\t');
        EXPECT_EQ(p.run->elements[tab].advanceX, c.tab) << "alignment " << c.alignment << " width " << c.width;
        EXPECT_EQ(r.tabPending, c.minimum ? 0 : 1);
    }
}

TEST(SkelvSpaceJustifier, ClassesAndFrenchSpaces) {
    Paragraph en(u"mot \u00BB\t\u3000 a\n");
    auto cls = [](const Paragraph& p, int32_t i) {
        return int32_t((p.run->elements[i].flags & kSkelvJustClassMask) >> kSkelvJustClassShift);
    };
    EXPECT_EQ(cls(en, 3), 5);
    EXPECT_EQ(cls(en, 5), 1);
    EXPECT_EQ(cls(en, 6), 6);
    EXPECT_EQ(cls(en, 0), 0);
    EXPECT_EQ(cls(en, 9), 2);
    // Without French rules a line may end after the space before a closing guillemet; with them
    // it may not.
    EXPECT_EQ(SkelvLine_GetBreakState(en.run, 4), 2);
    Paragraph fr(u"mot ! \u00AB a \u00BB x : y", 100, "fr");
    EXPECT_EQ(cls(fr, 3), 7);
    EXPECT_EQ(SkelvLine_GetBreakState(fr.run, 10), 1);
    EXPECT_EQ(cls(fr, 7), 6);
    EXPECT_EQ(cls(fr, 9), 6);
    EXPECT_EQ(cls(fr, 13), 6);
    EXPECT_EQ(fr.lines(500)[0].first, 6);
}

TEST(SkelvSpaceJustifier, RulesAndLetterSpacing) {
    CountingHost host;
    SkelvError error = 0;
    SkelvJustifier* en = SkelvJustifier_CreateSpace(&host.ops, &error, SkelvLocale::Parse("en", 2));
    SkelvJustifier* th = SkelvJustifier_CreateSpace(&host.ops, &error, SkelvLocale::Parse("th", 2));
    EXPECT_EQ(en->LetterSpacingDisabled(en), 1);
    EXPECT_EQ(th->LetterSpacingDisabled(th), 0);
    EXPECT_EQ(th->PairRule(th, 0, 0, 0)->maximum, 2048);
    EXPECT_EQ(en->PairRule(en, 0, 2, 0), nullptr);
    EXPECT_EQ(en->PairRule(en, 6, 0, 0), nullptr);
    EXPECT_EQ(en->OwnRule(en, 0), nullptr);
    EXPECT_EQ(en->OwnRule(en, 5)->minimum, 1536);
    EXPECT_EQ(en->IsHanging(en, 5), 1);
    EXPECT_EQ(en->IsHanging(en, 0), 0);
    SkelvJustifier_SetRule(en, 1, 1024, 2048, 4096);
    const SkelvSpacingRule* word = en->DefaultRule(en);
    EXPECT_EQ(word->maximum, 4096);
    EXPECT_EQ(word->stretchStage, 0);
    SkelvJustifier_SetLetterSpacing(en, 0, 0, 2048);
    EXPECT_EQ(en->LetterSpacingDisabled(en), 0);
    EXPECT_EQ(SkelvJustifier_Retain(en), en);
    SkelvJustifier_Destroy(en);
    SkelvJustifier_Destroy(th);
    EXPECT_EQ(host.live, 0);
    host.failAt = host.allocations;
    EXPECT_EQ(SkelvJustifier_CreateSpace(&host.ops, &error, nullptr), nullptr);
    EXPECT_EQ(error, 0x014D3701);
}

TEST(SkelvSpaceJustifier, LeastAdjustmentPrefersTheLowerStage) {
    CountingHost host;
    SkelvError error = 0;
    SkelvJustifier* j = SkelvJustifier_CreateSpace(&host.ops, &error, nullptr);
    SkelvMeasure* a = SkelvMeasure_Create(&host.ops, &error);
    SkelvMeasure* b = SkelvMeasure_Create(&host.ops, &error);
    // a: 900 with a word space of 100 (may shrink by 25); b: 400 with the same space.
    SkelvMeasure_AddWidth(a, 800);
    SkelvMeasure_AddRule(a, j->DefaultRule(j), 100);
    SkelvMeasure_AddWidth(b, 300);
    SkelvMeasure_AddRule(b, j->DefaultRule(j), 100);
    int32_t preferA = -1, amount = -1;
    j->Choose(j, a, 0, b, 0, 880, nullptr, &preferA, &amount);
    EXPECT_EQ(preferA, 1);
    EXPECT_EQ(amount, 0);
    j->Choose(j, b, 0, a, 0, 880, nullptr, &preferA, &amount);
    EXPECT_EQ(preferA, 0);
    // Beyond what shrinking offers, stretching the short line is the smaller adjustment.
    j->Choose(j, a, 0, b, 0, 430, nullptr, &preferA, &amount);
    EXPECT_EQ(preferA, 0);
    SkelvMeasure_Destroy(a);
    SkelvMeasure_Destroy(b);
    SkelvJustifier_Destroy(j);
    EXPECT_EQ(host.live, 0);
}

}  // namespace

namespace {

TEST(SkelvEastAsianJustifier, ClassesOrientationAndHanging) {
    CountingHost host;
    SkelvError error = 0;
    SkelvJustifier* j = SkelvJustifier_CreateEastAsian(&host.ops, &error, nullptr);
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(j->kind, 1);
    // Orientation: listed brackets and stops, the vertical forms, everything else 3.
    struct Turn {
        int32_t code, horizontal, vertical;
    } turns[] = {{0x300C, 0, 0}, {0x3002, 2, 2}, {0x30FB, 1, 1}, {0xFF1A, 1, 3},
                 {0xFE35, 3, 0}, {0xFE48, 3, 2}, {u'a', 3, 3},   {0x4E00, 3, 3}};
    for (const Turn& t : turns) {
        EXPECT_EQ(j->Orientation(j, t.code, 0), t.horizontal) << std::hex << t.code;
        EXPECT_EQ(j->Orientation(j, t.code, 1), t.vertical) << std::hex << t.code;
    }
    // Classes: a cluster of two spaces is not a space; an ideographic space hangs only when asked.
    CountingHost runHost;
    SkelvRun* run = SkelvRun_Create(&runHost.ops, &error, 0);
    const std::u16string text = u"\u300C\u3042\u3041\u30AB\u4E00\u3002\u3000a1 \t\n";
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(text.data()), 0, int32_t(text.size()), SkelvUtf16_Next,
                        0);
    SkelvRun_MarkClusters(run, 0, run->count);
    const std::u16string spaces = u"  ";
    SkelvRun_AppendText(run, reinterpret_cast<const uint16_t*>(spaces.data()), 0, 2, SkelvUtf16_Next, 0);
    run->boundaries[run->count - 2] |= kSkelvAtom;
    run->boundaries[run->count - 1] &= ~kSkelvAtom;  // the two spaces form one cluster
    SkelvLine_Classify(run, 0, run->count, j);
    std::vector<int32_t> classes;
    for (int32_t i = 0; i < run->count; ++i)
        classes.push_back(int32_t((run->elements[i].flags & kSkelvJustClassMask) >> kSkelvJustClassShift));
    EXPECT_EQ(classes, (std::vector<int32_t>{5, 28, 27, 29, 30, 13, 24, 37, 36, 38, 1, 2, 37, 37}));
    EXPECT_EQ(j->IsHanging(j, 24), 1);
    SkelvJustifier_SetTrailingSpaceHangs(j, 0);
    EXPECT_EQ(j->IsHanging(j, 24), 0);
    EXPECT_EQ(j->IsHanging(j, 38), 1);
    // Spacing with host option 1: half an em after a full stop, stretch only on the left side of
    // a pair of ideographs, no own rule for spaces.
    EXPECT_EQ(j->PairRule(j, 13, 30, 0)->optimum, 1024);
    EXPECT_EQ(j->PairRule(j, 30, 30, 0)->maximum, 2048);
    EXPECT_EQ(j->PairRule(j, 30, 30, 1), nullptr);
    EXPECT_EQ(j->OwnRule(j, 38), nullptr);
    EXPECT_EQ(j->LetterSpacingDisabled(j), 0);
    // Without the option: the other table, and spaces with their own rule.
    host.options[1] = 0;
    SkelvJustifier* plain = SkelvJustifier_CreateEastAsian(&host.ops, &error, nullptr);
    const SkelvSpacingRule* stop = plain->PairRule(plain, 13, 30, 0);
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->minimum, 1024);
    EXPECT_EQ(stop->shrinkStage, -1);
    EXPECT_EQ(plain->PairRule(plain, 30, 30, 0)->maximum, 256);
    EXPECT_EQ(plain->OwnRule(plain, 38)->maximum, 3072);
    SkelvJustifier_Destroy(plain);
    SkelvRun_Destroy(run);
    SkelvJustifier_Destroy(j);
    EXPECT_EQ(host.live, 0);
    host.failAt = host.allocations;
    EXPECT_EQ(SkelvJustifier_CreateEastAsian(&host.ops, &error, nullptr), nullptr);
    EXPECT_EQ(error, 0x05523801);
}

}  // namespace

namespace {

TEST(SkelvRunSubstitution, SubstituteRestoreAndComposeUndoesIt) {
    Paragraph p(u"ab cd ef");
    SkelvError error = 0;
    SkelvRun* word = SkelvRun_Create(&p.host.ops, &error, 0);
    const std::u16string replacement = u"c-d";
    SkelvRun_AppendText(word, reinterpret_cast<const uint16_t*>(replacement.data()), 0, 3, SkelvUtf16_Next, 3);
    for (int32_t i = 0; i < word->count; ++i) word->elements[i].advanceX = 100;
    SkelvRun_WritableExtra(word, 1)->placementX = 7;  // owned data moves with the element
    SkelvRun_Substitute(p.run, 3, 5, word, 0, 3);
    ASSERT_EQ(p.run->error, 0);
    EXPECT_EQ(p.run->count, 9);
    EXPECT_EQ(p.run->elements[4].code, '-');
    EXPECT_EQ(SkelvRun_GetPlacementX(p.run, 4), 7);
    EXPECT_EQ(word->elements[1].extra, nullptr);
    SkelvRun_Destroy(word);
    EXPECT_EQ(p.run->lastSaved, 3);
    // Composing from the start undoes it and reports the paragraph's end as it was.
    SkelvLineResult r{};
    EXPECT_EQ(SkelvLine_Compose(p.run, 0, 9, 0x7FFFFFFF, 0, 0, p.justifier, nullptr, nullptr, nullptr, &r), 8);
    EXPECT_EQ(p.run->count, 8);
    EXPECT_EQ(p.run->elements[4].code, 'd');
    EXPECT_EQ(p.run->lastSaved, -1);
    EXPECT_EQ(r.lineEnd, 8);
    // A substitution inside a substitution comes back whole with `all`.
    SkelvRun* one = SkelvRun_Create(&p.host.ops, &error, 0);
    SkelvRun_AppendText(one, reinterpret_cast<const uint16_t*>(u"xy"), 0, 2, SkelvUtf16_Next, 0);
    SkelvRun_Substitute(p.run, 0, 2, one, 0, 2);
    SkelvRun_Substitute(p.run, 0, 1, one, 1, 2);
    SkelvRun_Destroy(one);
    EXPECT_EQ(p.run->elements[0].code, 'y');
    EXPECT_EQ(SkelvRun_Restore(p.run, 0, 1), 0);
    EXPECT_EQ(p.run->elements[0].code, 'a');
    EXPECT_EQ(p.run->elements[1].code, 'b');
    EXPECT_EQ(SkelvRun_RestoreFrom(p.run, 0), 0);
}

}  // namespace

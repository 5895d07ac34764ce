// The input method's preedit as its callbacks change it: clauses from runs of feedback, the caret
// and change ranges clamped to the text, over-long text refused, characters beyond the basic
// plane counted as two UTF-16 units.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "core/sdoactions/testing/CorePlayerHooksEnvironment.h"
#include "platformplayer/window/XimPreedit.h"

namespace {

constexpr uint32_t R = XimPreedit::kReverse;
constexpr uint32_t U = XimPreedit::kUnderline;
constexpr uint32_t kThin = XimPreedit::kClause;
constexpr uint32_t kThick = XimPreedit::kClause | XimPreedit::kThickClause;

using Clause = std::array<int64_t, 3>;  // start, end, attributes

std::vector<Clause> Triples(const std::vector<CompositionClause>& clauses) {
    std::vector<Clause> out;
    for (const CompositionClause& c : clauses) out.push_back({c.relativeStart, c.relativeEnd, c.attributes});
    return out;
}

TEST(XimPreedit, DrawsBecomeTheCompositionItsCaretAndClauses) {
    struct Step {
        const char* what;
        int32_t caret, first, length;
        std::u32string text;
        std::vector<uint32_t> feedback;
        std::u16string shown;
        int32_t shownCaret;
        std::vector<Clause> clauses;
    };
    const std::vector<Step> steps = {
        {"typed", 2, 0, 0, U"\u304B\u306A", {U, U}, u"\u304B\u306A", 2, {{0, 2, kThin}}},
        {"converting the first", 1, 0, 2, U"\u4EEE\u306A", {R, U}, u"\u4EEE\u306A", 1, {{0, 1, kThick}, {1, 2, kThin}}},
        {"a plain run gives no clause", 3, 2, 0, U"x", {0}, u"\u4EEE\u306Ax", 3, {{0, 1, kThick}, {1, 2, kThin}}},
        {"a range past the end is clamped", 99, 1, 1000, U"", {}, u"\u4EEE", 1, {{0, 1, kThick}}},
        {"negative positions start at 0", -5, -3, -1, U"a", {}, u"a\u4EEE", 0, {{1, 2, kThick}}},
        {"beyond the basic plane",
         2,
         0,
         1,
         U"\U0001F600",
         {U},
         u"\U0001F600\u4EEE",
         3,
         {{0, 2, kThin}, {2, 3, kThick}}},
    };
    XimPreedit preedit;
    preedit.Start();
    for (const Step& s : steps) {
        ASSERT_TRUE(preedit.Draw(s.caret, s.first, s.length, s.text, s.feedback)) << s.what;
        EXPECT_EQ(preedit.Text(), s.shown) << s.what;
        EXPECT_EQ(preedit.Caret(), s.shownCaret) << s.what;
        EXPECT_EQ(Triples(preedit.Clauses()), s.clauses) << s.what;
    }
    preedit.MoveCaret(-1);
    EXPECT_EQ(preedit.Caret(), 0);
    preedit.MoveCaret(100);
    EXPECT_EQ(preedit.Caret(), 3);
    // Text that would pass the bound is refused whole.
    EXPECT_FALSE(preedit.Draw(0, 0, 0, std::u32string(XimPreedit::kMaxLength, U'a'), {}));
    EXPECT_EQ(preedit.Text(), u"\U0001F600\u4EEE");
    preedit.Done();
    EXPECT_FALSE(preedit.Active());
    EXPECT_TRUE(preedit.Text().empty());
}

}  // namespace

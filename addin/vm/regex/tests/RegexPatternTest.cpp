#include "vm/regex/RegexPattern.h"
#include "vm/memory/SystemAlloc.h"
#include "vm/regex/RegexStackGuard.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <string>

namespace {

// The text of group `number` of the last match, or "<none>".
std::string group(const RegexMatch& match, int number) {
    char* bytes = nullptr;
    const int length = pcre_get_substring(nullptr, nullptr, &match, static_cast<int>(match.pairs), number, &bytes);
    if (length < 0) return "<none>";
    std::string text(bytes, static_cast<size_t>(length));
    EXPECT_EQ(bytes[length], 0);
    zvm::systemFree(bytes);
    return text;
}

TEST(RegexPatternTest, ScriptOptionsApplyToEveryPattern) {
    struct Case {
        const char* pattern;
        const char* subject;
        int pairs;  // negative: the library's code
        const char* whole;
    } cases[] = {
        {"\\u0041", "xAy", 1, "A"},              // \uHHHH
        {"[]", "abc", PCRE2_ERROR_NOMATCH, ""},  // an empty class matches nothing
        {"a[]|b", "ab", 1, "b"},
        {"(a)?\\1b", "b", 2, "b"},     // an unset back-reference matches empty
        {"^\\w$", "\xE9", 1, "\xE9"},  // Unicode properties: e acute is a letter
        {"(x)(y)?", "x", 3, "x"},
    };
    for (const Case& c : cases) {
        RegexPattern pattern;
        const char* error = nullptr;
        int offset = -1;
        ASSERT_TRUE(pcre_compile(&pattern, c.pattern, -1, 0, &error, &offset, nullptr)) << c.pattern << ": " << error;
        RegexMatch match;
        const int rc =
            pcre_exec(&pattern, c.subject, static_cast<int32_t>(std::string(c.subject).size()), 0, 0, &match);
        EXPECT_EQ(rc, c.pairs) << c.pattern;
        if (rc > 0) EXPECT_EQ(group(match, 0), c.whole) << c.pattern;
    }
}

TEST(RegexPatternTest, SubstringsAndReusedMatchData) {
    RegexPattern pattern;
    ASSERT_TRUE(pcre_compile(&pattern, "(\\d+)(-)?", 9, PCRE2_CASELESS, nullptr, nullptr, nullptr));
    uint32_t captures = 0;
    EXPECT_EQ(RegexPattern::info(&pattern, PCRE2_INFO_CAPTURECOUNT, &captures), 0);
    EXPECT_EQ(captures, 2u);
    RegexMatch match;
    ASSERT_EQ(pcre_exec(&pattern, "ab12", 4, 0, 0, &match), 3);
    pcre2_match_data* first = match.matchData;
    EXPECT_EQ(group(match, 1), "12");
    EXPECT_EQ(group(match, 2), "<none>");  // did not take part
    EXPECT_EQ(group(match, 3), "<none>");  // no such group
    EXPECT_EQ(group(match, -1), "<none>");
    ASSERT_EQ(pcre_exec(&pattern, "7-", 2, 0, 0, &match), 3);
    EXPECT_EQ(match.matchData, first);
    EXPECT_EQ(match.offsets[0], 0u);
    EXPECT_EQ(match.offsets[1], 2u);
    EXPECT_EQ(group(match, 2), "-");
    EXPECT_EQ(pcre_exec(&pattern, "none", 4, 0, 0, &match), PCRE2_ERROR_NOMATCH);
    EXPECT_EQ(group(match, 0), "<none>");  // after a failed match nothing is set
}

TEST(RegexPatternTest, BadInputIsRefused) {
    RegexPattern pattern;
    const char* error = nullptr;
    int offset = -1;
    EXPECT_FALSE(pcre_compile(&pattern, "ab(", -1, 0, &error, &offset, nullptr));
    ASSERT_NE(error, nullptr);
    EXPECT_NE(std::string(error), "");
    EXPECT_EQ(offset, 3);
    EXPECT_EQ(pattern.code, nullptr);
    RegexMatch match;
    EXPECT_EQ(pcre_exec(&pattern, "ab", 2, 0, 0, &match), PCRE2_ERROR_NULL);
    ASSERT_TRUE(pcre_compile(&pattern, "b", 1, 0, nullptr, nullptr, nullptr));
    EXPECT_EQ(pcre_exec(&pattern, "ab", -2, 0, 0, &match), PCRE2_ERROR_BADOFFSET);
    EXPECT_EQ(pcre_exec(&pattern, "ab", 2, -1, 0, &match), PCRE2_ERROR_BADOFFSET);
    EXPECT_EQ(pcre_exec(&pattern, "ab", 2, 3, 0, &match), PCRE2_ERROR_BADOFFSET);
    EXPECT_EQ(pcre_exec(&pattern, "ab", -1, 0, 0, &match), 1);  // zero-terminated
    EXPECT_EQ(pcre_exec(&pattern, "ab", 2, 0, 0xFFFFFFFF, &match), PCRE2_ERROR_BADOPTION);
}

TEST(RegexPatternTest, BorrowedContextsSurviveRelease) {
    RegexPattern owner;
    ASSERT_TRUE(RegexPattern::createContexts(&owner));
    ASSERT_TRUE(pcre_compile(&owner, "a", 1, 0, nullptr, nullptr, nullptr));
    {
        RegexPattern borrower;
        borrower.borrowed = true;
        borrower.code = owner.code;
        borrower.generalContext = owner.generalContext;
        borrower.compileContext = owner.compileContext;
        borrower.matchContext = owner.matchContext;
    }
    RegexMatch match;
    EXPECT_EQ(pcre_exec(&owner, "a", 1, 0, 0, &match), 1);
    void* slot = nullptr;
    assignPointer(&slot, &owner);
    EXPECT_EQ(slot, &owner);
}

std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '(') + "a" + std::string(static_cast<size_t>(depth), ')');
}

// The engine's side of the guard: its overflow error unwinds by long jump.
std::jmp_buf g_overflowJump;
int g_overflows = 0;
void raiseOverflow(void* context) {
    ++*static_cast<int*>(context);
    std::longjmp(g_overflowJump, 1);
}

// Compiles under a stack limit `headroom` bytes below this frame; true when the overflow was raised.
bool compileRaises(RegexPattern& pattern, const std::string& text, uintptr_t headroom, bool* compiled) {
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const RegexStackGuard previous =
        setRegexStackGuard({reinterpret_cast<const void*>(here - headroom), raiseOverflow, &g_overflows});
    volatile bool raised = false;
    if (setjmp(g_overflowJump) == 0) {
        *compiled =
            pcre_compile(&pattern, text.c_str(), static_cast<int32_t>(text.size()), 0, nullptr, nullptr, nullptr);
    } else {
        raised = true;
    }
    setRegexStackGuard(previous);
    return raised;
}

TEST(RegexPatternTest, DeepNestingRaisesTheEnginesStackOverflow) {
    RegexPattern pattern;
    // The least headroom in which a shallow pattern compiles: the library's own frames.
    uintptr_t headroom = 1024;
    bool compiled = false;
    while (compileRaises(pattern, nested(2), headroom, &compiled)) headroom *= 2;
    ASSERT_TRUE(compiled);
    const int before = g_overflows;
    EXPECT_TRUE(compileRaises(pattern, nested(240), headroom * 2, &compiled));
    EXPECT_EQ(g_overflows, before + 1);
    // Without a guard the library's nesting limit refuses what is deeper still, without a crash.
    const std::string deep = nested(100000);
    const char* error = nullptr;
    EXPECT_FALSE(pcre_compile(&pattern, deep.c_str(), -1, 0, &error, nullptr, nullptr));
    // A guard without its raise call stops the compilation with an error.
    const auto here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    const RegexStackGuard previous =
        setRegexStackGuard({reinterpret_cast<const void*>(here - headroom * 2), nullptr, nullptr});
    const std::string text = nested(240);
    EXPECT_FALSE(pcre_compile(&pattern, text.c_str(), -1, 0, &error, nullptr, nullptr));
    setRegexStackGuard(previous);
    EXPECT_TRUE(pcre_compile(&pattern, text.c_str(), -1, 0, &error, nullptr, nullptr));
}

}  // namespace

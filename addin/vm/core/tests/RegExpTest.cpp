// RegExp construction, flags, the compiled-pattern cache and exec over the test builtin library.

#include "RegExpFixture.h"

namespace {

class RegExpTest : public RegExpFixture {};

TEST_F(RegExpTest, ConstructionGivesSourceFlagsAndText) {
    struct Row {
        const char* pattern;
        const char* flags;  // null: no flags argument
        const char* source;
        const char* shown;
        bool global, ignoreCase, multiline;
    } rows[] = {
        {"a", "ig", "a", "/a/gi", true, true, false},
        {"a", "gimsx", "a", "/a/gimsx", true, true, true},
        {"a", "qz", "a", "/a/", false, false, false},
        {"/ab/g", nullptr, "/ab/g", "//ab/g/g", true, false, false},
        {"/ab/g", "", "/ab/g", "//ab/g/", false, false, false},
        {"/a\\/b/m", nullptr, "/a\\/b/m", "//a\\/b/m/m", false, false, true},
        {"", nullptr, "", "//", false, false, false},
    };
    for (const Row& r : rows) {
        RegExpObject* x = re(r.pattern, r.flags);
        EXPECT_EQ(text(x->source()), r.source) << r.pattern;
        EXPECT_EQ(text(x->toString()), r.shown) << r.pattern;
        EXPECT_EQ(x->global(), r.global) << r.pattern;
        EXPECT_EQ(x->ignoreCase(), r.ignoreCase) << r.pattern;
        EXPECT_EQ(x->multiline(), r.multiline) << r.pattern;
        EXPECT_EQ(x->lastIndex(), 0);
    }
    // The slash form is compiled as it stands: it matches its own text.
    EXPECT_EQ(execText(re("/ab/g")->exec(us("x/ab/g"))), "[\"/ab/g\",1]");
    EXPECT_EQ(re("/ab/g")->exec(us("ab")), kNullAtom);
    RegExpObject* none = keep(static_cast<RegExpObject*>(atomPtr(construct(regExpClass(), {}))));
    EXPECT_EQ(text(none->source()), "");
    auto* proto = static_cast<RegExpObject*>(regExpClass()->prototypePtr());
    EXPECT_EQ(text(proto->source()), "(?:)");
    EXPECT_EQ(execText(proto->exec(us("z"))), "[\"\",0]");
}

TEST_F(RegExpTest, CallingWithARegExpGivesItCopyingSharesItsPatternAndFlagsThrow) {
    RegExpObject* g = re("b", "g");
    EXPECT_EQ(call(regExpClass(), {g->toAtom()}), g->toAtom());
    EXPECT_EQ(call(regExpClass(), {g->toAtom(), kUndefinedAtom}), g->toAtom());
    Atom copied = keepAtom(construct(regExpClass(), {g->toAtom()}));
    auto* copy = static_cast<RegExpObject*>(atomPtr(copied));
    EXPECT_NE(copy, g);
    EXPECT_TRUE(copy->global());
    EXPECT_EQ(copy->source(), g->source());
    EXPECT_EQ(error([&] { construct(regExpClass(), {g->toAtom(), u("g")}); }), "TypeError 1100");
    EXPECT_EQ(error([&] { call(regExpClass(), {g->toAtom(), u("i")}); }), "TypeError 1100");
    // A call with a text constructs.
    Atom made = keepAtom(call(regExpClass(), {u("c")}));
    EXPECT_EQ(text(static_cast<RegExpObject*>(atomPtr(made))->source()), "c");
}

// The engine's entry point (the String methods' text patterns) makes an instance of the class
// given, with the flags of the slash form only when no flags text is given.
TEST_F(RegExpTest, TheEngineMakesRegExpsOfTheClass) {
    RegExpObject* slash = keep(core()->newRegExp(regExpClass(), us("/a/g"), nullptr));
    EXPECT_TRUE(regExpClass()->isInstance(slash->toAtom()));
    EXPECT_TRUE(slash->global());
    RegExpObject* plain = keep(core()->newRegExp(regExpClass(), us("/a/g"), us("")));
    EXPECT_FALSE(plain->global());
    EXPECT_EQ(execText(plain->exec(us("x/a/g"))), "[\"/a/g\",1]");
}

TEST_F(RegExpTest, APatternThatDoesNotCompileNeverMatches) {
    for (const char* bad : {"(", "[a", "a{2,1}", "(?<", "\\"}) {
        RegExpObject* x = re(bad, "g");
        EXPECT_EQ(x->exec(us("( [a \\")), kNullAtom) << bad;
        EXPECT_EQ(x->search(us("(")), -1) << bad;
        EXPECT_EQ(text(x->replaceWithString(us("(a"), us("-"))), "(a") << bad;
    }
}

uintptr_t here() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

std::string nested(int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

// A pattern that nests deeper than the engine's stack allows raises the engine's overflow, which
// script can catch; a shallow one compiles within the same limit.
TEST_F(RegExpTest, APatternNestedPastTheStackLimitRaisesTheEnginesOverflow) {
    core()->throwOnOverflow = true;
    Atom shallow = u(nested(2)), deep = u(nested(240));
    uintptr_t headroom = 16 * 1024;
    for (;; headroom *= 2) {
        ASSERT_LT(headroom, uintptr_t{64} << 20);
        core()->setStackLimit(here() - headroom);
        const int before = core()->overflows;
        Thrown t = thrown([&] { construct(regExpClass(), {shallow}); });
        if (!t.threw && core()->overflows == before) break;
    }
    const int before = core()->overflows;
    Thrown t = thrown([&] { construct(regExpClass(), {deep}); });
    core()->setStackLimit(0);
    EXPECT_TRUE(t.threw);
    EXPECT_EQ(core()->overflows, before + 1);
    // Without a limit the same pattern compiles and matches.
    EXPECT_EQ(execText(re(nested(240))->exec(us("a"))).substr(0, 4), "[\"a\"");
}

TEST_F(RegExpTest, ExecResultsAndLastIndex) {
    struct Row {
        const char* pattern;
        const char* flags;
        const char* subject;
        const char* expected;
    } rows[] = {
        {"(a)|(b)", "", "b", "[\"b\",null,\"b\",0]"},
        // Groups past the highest that took part are not in the result.
        {"(a)|(b)", "", "a", "[\"a\",\"a\",0]"},
        {"$", "", "\xC3\xA9", "[\"\",1]"},
        {"b", "",
         "\xF0\x9F\x98\x80"
         "b",
         "[\"b\",2]"},
        {".", "", "\xF0\x9F\x98\x80", "[\"\\ud83d\\ude00\",0]"},
        {"(?P<x>a)", "", "ba", "[\"a\",\"a\",1]"},
        {"e", "i",
         "\xC3\x89"
         "E",
         "[\"E\",1]"},
        {"\xC3\xA9", "i", "x\xC3\x89", "[\"\\u00c9\",1]"},
    };
    for (const Row& r : rows) EXPECT_EQ(execText(re(r.pattern, r.flags)->exec(us(r.subject))), r.expected) << r.pattern;

    // A global RegExp moves lastIndex in UTF-16 units and resets it when a match fails.
    RegExpObject* g = re("a", "g");
    String* s = us("\xF0\x9F\x98\x80"
                   "a\xC3\xA9"
                   "a");
    EXPECT_EQ(execText(g->exec(s)), "[\"a\",2]");
    EXPECT_EQ(g->lastIndex(), 3);
    EXPECT_EQ(execText(g->exec(s)), "[\"a\",4]");
    EXPECT_EQ(g->lastIndex(), 5);
    EXPECT_EQ(g->exec(s), kNullAtom);
    EXPECT_EQ(g->lastIndex(), 0);
    for (int32_t beyond : {6, 100, -1}) {
        g->setLastIndex(beyond);
        EXPECT_FALSE(g->test(s)) << beyond;
        EXPECT_EQ(g->lastIndex(), 0);
    }
    // A start inside a surrogate pair moves to the pair's end.
    g->setLastIndex(1);
    EXPECT_EQ(execText(g->exec(s)), "[\"a\",2]");
    // Not global: lastIndex is neither read nor written.
    RegExpObject* once = re("a");
    once->setLastIndex(4);
    EXPECT_EQ(execText(once->exec(s)), "[\"a\",2]");
    EXPECT_EQ(once->lastIndex(), 4);
    // A null subject reads as "null".
    EXPECT_EQ(execText(re("u")->exec(nullptr)), "[\"u\",1]");
}

TEST_F(RegExpTest, OnlyThePythonNamedGroupFormMakesNamedProperties) {
    struct Row {
        const char* pattern;
        bool named;
    } rows[] = {{"(?P<x>a)", true}, {"(?<x>a)", false}, {"(?'x'a)", false}};
    for (const Row& r : rows) {
        RegExpObject* x = re(r.pattern);
        EXPECT_EQ(x->hasNamedGroups(), r.named) << r.pattern;
        Atom result = x->exec(us("a"));
        ASSERT_FALSE(atomIsNull(result)) << r.pattern;
        auto* array = static_cast<ZvmObject*>(atomPtr(result));
        EXPECT_EQ(js(array->getAtomProperty(name("x")->toAtom())), r.named ? "\"a\"" : "null") << r.pattern;
        EXPECT_EQ(js(array->getAtomProperty(name("input")->toAtom())), "\"a\"");
    }
    // A named group that did not take part has the empty string.
    Atom result = re("(?P<x>a)|(?P<y>b)")->exec(us("b"));
    EXPECT_EQ(js(static_cast<ZvmObject*>(atomPtr(result))->getAtomProperty(name("x")->toAtom())), "\"\"");
}

TEST_F(RegExpTest, TheCacheCompilesAPairOnceAndCopiesShareIt) {
    String* pattern = core()->internConstantString("c+");
    String* flags = core()->internConstantString("g");
    auto made = [&] {
        Atom a = construct(regExpClass(), {pattern->toAtom(), flags->toAtom()});
        return keep(static_cast<RegExpObject*>(atomPtr(a)));
    };
    RegExpObject* a = made();
    RegExpObject* b = made();
    EXPECT_TRUE(core()->regexpCache().contains(pattern, flags));
    EXPECT_TRUE(a->global() && b->global());
    EXPECT_EQ(execText(b->exec(us("acc"))), "[\"cc\",1]");
    EXPECT_EQ(b->lastIndex(), 3);
    EXPECT_EQ(a->lastIndex(), 0);
    // Reset (as a collection does): the next one compiles afresh and still matches.
    core()->regexpCache().reset();
    EXPECT_EQ(execText(made()->exec(us("c"))), "[\"c\",0]");
    EXPECT_EQ(execText(a->exec(us("xc"))), "[\"c\",1]");
}

}  // namespace

namespace {

uintptr_t frameAddress() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

std::string nestedGroups(int depth) { return std::string(depth, '(') + "a" + std::string(depth, ')'); }

}  // namespace

// A pattern whose nesting reaches below the engine's stack limit raises its stack overflow; with
// room enough the same construction compiles.
TEST_F(RegExpTest, CompilationBelowTheStackLimitRaisesTheStackOverflow) {
    core()->throwOnOverflow = true;
    // Made before the throwing calls: nothing with a destructor may live across them.
    Atom shallow = u(nestedGroups(2));
    Atom deep = u(nestedGroups(240));
    auto raises = [&](Atom pattern, uintptr_t headroom) {
        core()->setStackLimit(frameAddress() - headroom);
        Thrown t = thrown([&] { construct(regExpClass(), {pattern}); });
        core()->setStackLimit(0);
        return t.threw;
    };
    // The least headroom in which a shallow pattern compiles: the construction's own frames.
    uintptr_t headroom = 4096;
    while (raises(shallow, headroom)) headroom *= 2;
    const int before = core()->overflows;
    EXPECT_TRUE(raises(deep, headroom * 2));
    EXPECT_EQ(core()->overflows, before + 1);
    // Without a limit the same pattern compiles and matches.
    RegExpObject* unlimited = re(nestedGroups(240));
    EXPECT_NE(unlimited->exec(us("a")), kNullAtom);
}

// Objects that nothing counted holds go by the reap of the zero-count table while scripts run,
// without a collection: what only the value stack, a register, an element or a counted chain
// reaches stays. Debug builds check every reap against a full mark from the roots, and stop the
// program when a count is missing (a planted one below).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ActionRun.h"
#include "CollectedRounds.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

using Lines = std::vector<std::string>;

// No collection comes due in these tests: what goes, goes by counting.
constexpr size_t kNoCollection = size_t{1} << 40;
constexpr uint32_t kReapEvery = 64;
constexpr int kRounds = 2000;

void CountOnly(ActionInterpreter* in) {
    in->Heap().SetMinCollectBytes(kNoCollection);
    in->Heap().SetMinReapEntries(kReapEvery);
}

// Each round: an object literal stored in a timeline variable (dropping the last round's), an
// array made and dropped at once, and a call (its activation and arguments).
const std::string kFunction = "defineFunction \"f\" \"q\" fEnd\npush \"q\"\ngetVariable\nreturn\nfEnd:\n";
const std::string kStoredAndReplaced = "push \"o\" \"m\" 1 1\ninitObject\nsetVariable\n";
const std::string kNeverStored = "push \"x\" 1\ninitArray\npop\n";
const std::string kCall = "push 1 1 \"f\"\ncallFunction\npop\n";

TEST(CountedReapTest, GarbageOfAVersion9MovieGoesByCountingWithoutACollection) {
    ActionInterpreter in;
    CountOnly(&in);
    const size_t objectsBefore = in.Heap().ObjectCount();
    EXPECT_EQ(ActionRun::Lines(9,
                               kFunction + legacycode::Rounds(kStoredAndReplaced + kNeverStored + kCall, kRounds) +
                                   "push \"o\"\ngetVariable\npush \"m\"\ngetMember\ntrace",
                               &in),
              Lines{"1"});
    EXPECT_EQ(in.Heap().Collections(), 0u);
    EXPECT_GE(in.Heap().Reaps(), 3u);
    // Three or more objects a round (the literal, the array, the call's activation and arguments).
    EXPECT_GE(in.Heap().ObjectsReaped(), size_t{3} * kRounds - 2 * objectsBefore);
    // What is left waits for the next reap: a share of the heap at most.
    EXPECT_LE(in.Heap().ObjectCount(), 2 * objectsBefore + kReapEvery);
}

// Old content's objects stay out of the table until a counted reference to them is given back.
TEST(CountedReapTest, OnlyObjectsOnceStoredGoByCountingInVersion8) {
    struct Row {
        int32_t version;
        std::string body;
        bool reaped;
    };
    for (const Row& row : {Row{8, kNeverStored, false}, Row{9, kNeverStored, true}, Row{8, kStoredAndReplaced, true},
                           Row{9, kStoredAndReplaced, true}}) {
        ActionInterpreter in;
        CountOnly(&in);
        ActionRun::Lines(row.version, legacycode::Rounds(row.body, kRounds), &in);
        EXPECT_EQ(in.Heap().Collections(), 0u) << row.version << row.body;
        if (row.reaped)
            EXPECT_GE(in.Heap().ObjectsReaped(), size_t{kRounds} / 4) << row.version << row.body;
        else
            EXPECT_EQ(in.Heap().ObjectsReaped(), 0u) << row.version << row.body;
    }
}

struct Kept {
    const char* name;
    std::string source;
    Lines expected;
};

class CountedReapKeepTest : public testing::TestWithParam<Kept> {};

const std::string kChurn = legacycode::Rounds(kStoredAndReplaced + kNeverStored, kRounds);

// Each program puts an object where one referrer holds it, counted or not, churns through many
// reaps and reads the object back.
TEST_P(CountedReapKeepTest, WhatAReferrerReachesSurvivesReaps) {
    const Kept& c = GetParam();
    ActionInterpreter in;
    CountOnly(&in);
    EXPECT_EQ(ActionRun::Lines(9, c.source, &in), c.expected) << c.name;
    EXPECT_GE(in.Heap().Reaps(), 3u) << c.name;
    EXPECT_EQ(in.Heap().Collections(), 0u) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Referrers, CountedReapKeepTest,
    testing::Values(
        Kept{"AChainOfMembers",
             "push \"k\" 0\ninitObject\nsetVariable\npush \"k\"\ngetVariable\npush \"c\" \"n\" 5 1\ninitObject\n"
             "setMember\n" +
                 kChurn + "push \"k\"\ngetVariable\npush \"c\"\ngetMember\npush \"n\"\ngetMember\ntrace",
             {"5"}},
        Kept{"AnElement",
             "push \"n\" 6 1\ninitObject\npush 1\ninitArray\npush \"a\"\nstackSwap\nsetVariable\n" + kChurn +
                 "push \"a\"\ngetVariable\npush 0\ngetMember\npush \"n\"\ngetMember\ntrace",
             {"6"}},
        Kept{"TheValueStackAndARegister",
             "push \"n\" 7 1\ninitObject\npush \"n\" 8 1\ninitObject\nstoreRegister 2\npop\n" + kChurn +
                 "push \"n\"\ngetMember\ntrace\npush reg:2\npush \"n\"\ngetMember\ntrace",
             {"7", "8"}},
        Kept{"APrototype",
             "push \"p\" 0\ninitObject\nsetVariable\npush \"p\"\ngetVariable\npush \"__proto__\" \"n\" 9 1\n"
             "initObject\nsetMember\n" +
                 kChurn + "push \"p\"\ngetVariable\npush \"n\"\ngetMember\ntrace",
             {"9"}},
        // The closure's scope chain holds the activation of the call that made it.
        Kept{"AClosuresScope",
             "defineFunction \"mk\" mkEnd\npush \"v\" \"n\" 10 1\ninitObject\ndefineLocal\n"
             "defineFunction \"\" gEnd\npush \"v\"\ngetVariable\npush \"n\"\ngetMember\nreturn\ngEnd:\nreturn\n"
             "mkEnd:\npush \"g\" 0 \"mk\"\ncallFunction\nsetVariable\n" +
                 kChurn + "push 0 \"g\"\ncallFunction\ntrace",
             {"10"}},
        Kept{"AWatchsData",
             "push \"w\" 0\ninitObject\nsetVariable\ndefineFunction \"cb\" \"p\" \"o\" \"n\" \"d\" cbEnd\n"
             "push \"d\"\ngetVariable\nreturn\ncbEnd:\npush \"n\" 11 1\ninitObject\npush \"cb\"\ngetVariable\n"
             "push \"x\" 3\npush \"w\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n" +
                 kChurn +
                 "push \"w\"\ngetVariable\npush \"x\" 1\nsetMember\npush \"w\"\ngetVariable\npush \"x\"\n"
                 "getMember\npush \"n\"\ngetMember\ntrace",
             {"11"}}),
    [](const testing::TestParamInfo<Kept>& info) { return std::string(info.param.name); });

// Objects that wait in the table while an element holds them do not bring the next reap nearer:
// the reaps come with new garbage, not at every step.
TEST(CountedReapTest, ObjectsAnElementHoldsDoNotMakeEveryStepReap) {
    ActionInterpreter in;
    CountOnly(&in);
    constexpr int kHeld = 3000;
    const std::string held = "push 0\nstoreRegister 2\npop\nmake:\npush \"n\" 1 1\ninitObject\npush reg:2\n"
                             "increment\nstoreRegister 2\npush " +
                             std::to_string(kHeld) + "\nless2\nif make\npush " + std::to_string(kHeld) +
                             "\ninitArray\npush \"a\"\nstackSwap\nsetVariable\n";
    EXPECT_EQ(ActionRun::Lines(9, held + kChurn + "push \"a\"\ngetVariable\npush \"length\"\ngetMember\ntrace", &in),
              Lines{std::to_string(kHeld)});
    // About one reap for every kReapEvery objects of garbage (two a round), not one a step.
    EXPECT_LE(in.Heap().Reaps(), size_t{4 * kRounds / kReapEvery});
    EXPECT_GE(in.Heap().ObjectsReaped(), size_t{kRounds});
}

// A chain of 5,000 objects dropped at once goes wave by wave, without deep recursion.
TEST(CountedReapTest, ALongChainDroppedGoesWithoutRecursion) {
    ActionInterpreter in;
    CountOnly(&in);
    constexpr int kLinks = 5000;
    const std::string build = "push \"h\" null\nsetVariable\npush 0\nstoreRegister 2\npop\nchain:\n"
                              "push \"h\" \"next\" \"h\"\ngetVariable\npush 1\ninitObject\nsetVariable\n"
                              "push reg:2\nincrement\nstoreRegister 2\npush " +
                              std::to_string(kLinks) + "\nless2\nif chain\n";
    ActionRun::Lines(9, build, &in);
    EXPECT_EQ(in.Heap().ObjectsReaped(), 0u);
    EXPECT_EQ(ActionRun::Lines(9, "push \"h\"\ngetVariable\npush \"next\"\ngetMember\ntypeOf\ntrace", &in),
              Lines{"object"});
    EXPECT_EQ(ActionRun::Lines(9, "push \"h\" null\nsetVariable\n" + kChurn + "push \"h\"\ngetVariable\ntrace", &in),
              Lines{"null"});
    EXPECT_GE(in.Heap().ObjectsReaped(), size_t{kLinks});
    EXPECT_EQ(in.Heap().Collections(), 0u);
}

// A store that took no count: the object sits in the table while a variable holds it.
void PlantAMissingCount(ActionInterpreter* in) {
    ActionRun::Lines(9, "push \"_global\"\ngetVariable\npush \"victim\" \"n\" 1 1\ninitObject\nsetMember\n", in);
    ScriptVariable* v = in->Global()->FindVariableExact(in->Intern("victim"));
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->Value().IsObject());
    v->Value().GetObject()->Release();
    ASSERT_TRUE(v->Value().GetObject()->InTable());
}

TEST(CountedReapDeathTest, AReapThatWouldFreeWhatTheRootsReachStops) {
    if (!ScriptHeap::kReapChecked) GTEST_SKIP() << "the check runs in debug builds";
    EXPECT_DEATH(
        {
            ActionInterpreter in;
            CountOnly(&in);
            PlantAMissingCount(&in);
            ActionRun::Lines(9, kChurn, &in);
        },
        "a reap would free object 0x[0-9a-f]+ \\(type 0, [0-9]+ variables\\) that the roots reach through object");
}

}  // namespace

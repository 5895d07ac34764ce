// The fields few objects need live in a record of their own, made on the first write that changes
// one: every other object shares one empty record, which no write may reach.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ActionRun.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

TEST(ScriptObjectExtraTest, WritesThatChangeNothingLeaveTheSharedEmptyRecord) {
    ScriptHeap heap;
    ScriptObject o;
    o.SetPrimitive(ScriptAtom::Undefined());
    o.SetNativeData(nullptr);
    o.SetInterfaces({});
    EXPECT_EQ(o.FindWatch(heap.Intern("x"), true), nullptr);
    o.DropWatch(heap.Intern("x"), true);
    EXPECT_FALSE(o.HasExtra());

    ScriptObject other, third;
    other.SetPrimitive(ScriptAtom::FromBoolean(true));
    third.TakeWatch(heap.Intern("x"), true);
    EXPECT_TRUE(other.HasExtra());
    EXPECT_TRUE(third.HasExtra());
    // Nothing written to one object shows through the shared record in another.
    EXPECT_EQ(o.Primitive().word, ScriptAtom::Undefined().word);
    EXPECT_EQ(o.WatchTable(), nullptr);
    EXPECT_EQ(other.WatchTable(), nullptr);

    // A prototype's interfaces are set once.
    const std::vector<ScriptAtom> first{ScriptAtom::FromObjectPtr(&other)}, second{ScriptAtom::FromObjectPtr(&third)};
    o.SetInterfaces(first);
    o.SetInterfaces(second);
    ASSERT_EQ(o.Interfaces().size(), 1u);
    EXPECT_EQ(o.Interfaces()[0].word, first[0].word);
}

TEST(ScriptObjectExtraTest, OnlyObjectsThatNeedTheRecordGetOne) {
    ActionInterpreter in;
    ActionRun::Lines(
        7,
        "push \"plain\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "push \"literal\" 0\ninitObject\nsetVariable\n"
        "push \"list\" 1 2 2\ninitArray\nsetVariable\n"
        "push \"text\" \"abc\" 1 \"String\"\nnewObject\nsetVariable\n"
        "push \"watched\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "defineFunction \"onX\" on_x_end\non_x_end:\n"
        "push \"onX\"\ngetVariable\npush \"x\" 2 \"watched\"\ngetVariable\npush \"watch\"\ncallMethod\npop\n"
        "push \"unwatched\" 0 \"Object\"\nnewObject\nsetVariable\n"
        "push \"x\" 1 \"unwatched\"\ngetVariable\npush \"unwatch\"\ncallMethod\npop\n",
        &in);
    struct Case {
        const char* name;
        bool extra;
    };
    const Case cases[] = {{"plain", false}, {"literal", false}, {"list", false},
                          {"text", true},   {"watched", true},  {"unwatched", false}};
    for (const Case& c : cases) {
        ScriptAtom value;
        ASSERT_TRUE(in.GetVariableAt(nullptr, c.name, &value)) << c.name;
        ASSERT_TRUE(value.IsObject()) << c.name;
        EXPECT_EQ(value.GetObject()->HasExtra(), c.extra) << c.name;
    }
}

}  // namespace

// Scope chains: the limit on entries, pruning by position, and lists that share their tails with
// the closures that hold them.
#include <gtest/gtest.h>

#include <vector>

#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptScopeEntry.h"

namespace {

using Ref = ScriptScopeEntry::Ref;

std::vector<const ScriptObject*> Objects(const Ref& list) {
    std::vector<const ScriptObject*> out;
    for (const ScriptScopeEntry* e = list.get(); e != nullptr; e = e->Next()) out.push_back(e->Object());
    return out;
}

TEST(ScriptScopeEntryTest, AFullListIsGivenBackUnchanged) {
    std::vector<ScriptObject> objects(ScriptScopeEntry::kMaxEntries + 1);
    Ref list;
    for (int i = 0; i < ScriptScopeEntry::kMaxEntries; ++i) {
        Ref pushed = ScriptScopeEntry::Push(&objects[i], list, 10 + i, 100 - i);
        ASSERT_FALSE(pushed == list) << i;
        list = pushed;
    }
    EXPECT_EQ(list->Count(), ScriptScopeEntry::kMaxEntries);
    EXPECT_TRUE(ScriptScopeEntry::Push(&objects.back(), list, 30, 40) == list);
    // A call's activation goes in front all the same: its locals live there.
    EXPECT_EQ(ScriptScopeEntry::Enter(&objects.back(), list)->Count(), ScriptScopeEntry::kMaxEntries + 1);
}

TEST(ScriptScopeEntryTest, PruningPassesBlocksThatNoLongerCoverThePosition) {
    ScriptObject timeline, outer, inner;
    const Ref base = ScriptScopeEntry::Enter(&timeline, {});
    const Ref withOuter = ScriptScopeEntry::Push(&outer, base, 10, 50);
    const Ref withInner = ScriptScopeEntry::Push(&inner, withOuter, 20, 30);
    struct Case {
        int32_t position;
        std::vector<const ScriptObject*> left;
    };
    const Case cases[] = {
        {25, {&inner, &outer, &timeline}},
        {20, {&inner, &outer, &timeline}},
        {30, {&inner, &outer, &timeline}},
        {31, {&outer, &timeline}},
        {10, {&outer, &timeline}},
        {51, {&timeline}},
        {5, {&timeline}},
    };
    for (const Case& c : cases) {
        // Fresh entries each time: pruning marks the ones it passes.
        const Ref o = ScriptScopeEntry::Push(&outer, base, 10, 50);
        const Ref list = ScriptScopeEntry::Push(&inner, o, 20, 30);
        EXPECT_EQ(Objects(ScriptScopeEntry::Prune(list, c.position)), c.left) << c.position;
    }
    // A closure made inside the inner block keeps its entry once the block is passed, and
    // positions of other code (its body's) never prune it again.
    const Ref closure = withInner;
    EXPECT_EQ(Objects(ScriptScopeEntry::Prune(withInner, 60)), (std::vector<const ScriptObject*>{&timeline}));
    EXPECT_EQ(Objects(ScriptScopeEntry::Prune(closure, 5)),
              (std::vector<const ScriptObject*>{&inner, &outer, &timeline}));
    // A throw leaving a block drops its entry whatever the position.
    const Ref thrown = ScriptScopeEntry::Push(&inner, base, 20, 30);
    EXPECT_EQ(Objects(ScriptScopeEntry::Pop(thrown)), (std::vector<const ScriptObject*>{&timeline}));
    EXPECT_TRUE(ScriptScopeEntry::Pop(base) == base);
}

TEST(ScriptScopeEntryTest, ReplacingAnEntryLeavesListsThatShareItAlone) {
    ScriptObject global, timeline, other, with;
    const Ref base = ScriptScopeEntry::Enter(&timeline, ScriptScopeEntry::Enter(&global, {}));
    const Ref list = ScriptScopeEntry::Push(&with, base, 10, 20);
    const Ref closure = list;
    const Ref replaced = ScriptScopeEntry::Replace(list, 2, &other);
    EXPECT_EQ(Objects(replaced), (std::vector<const ScriptObject*>{&with, &other, &global}));
    EXPECT_EQ(replaced->Start(), 10);
    EXPECT_EQ(replaced->End(), 20);
    EXPECT_EQ(Objects(closure), (std::vector<const ScriptObject*>{&with, &timeline, &global}));
    EXPECT_TRUE(ScriptScopeEntry::Replace(list, 7, &other) == list);
}

}  // namespace

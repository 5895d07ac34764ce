// The name index over a slot array: growth at 80 percent, clean rebuilds when many entries are
// deleted, and names differing only by case sharing one probe sequence.
#include <gtest/gtest.h>

#include <string>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptNameTable.h"
#include "core/sdoactions/ScriptVariableIndex.h"

namespace {

constexpr uint32_t kSlots = 64;

struct Fixture {
    ScriptHeap heap;
    ScriptVariableArray slots{kSlots};

    uint32_t Name(uint32_t slot, const std::string& text) {
        slots[slot].nameWord = reinterpret_cast<uintptr_t>(heap.Intern(text));
        return slot;
    }
    uint32_t Found(const ScriptVariableIndex& index, const std::string& text, bool caseSensitive) {
        return index.At(index.Find(slots, heap.Intern(text), caseSensitive));
    }
};

// Both name tables size by the one rule.
TEST(ScriptVariableIndexTest, SizesArePowersOfTwoFromTwo) {
    for (const auto& [requested, capacity] : {std::pair{0u, 2u}, std::pair{1u, 2u}, std::pair{2u, 2u},
                                              std::pair{3u, 4u}, std::pair{16u, 16u}, std::pair{17u, 32u}}) {
        EXPECT_EQ(ScriptVariableIndex(requested).Capacity(), capacity) << requested;
        EXPECT_EQ(ScriptNameTable(requested).Capacity(), capacity) << requested;
    }
}

TEST(ScriptVariableIndexTest, GrowsAtEightyPercentOrRebuildsWhenManyAreDeleted) {
    for (const uint32_t deleted : {0u, 4u, 5u}) {
        Fixture f;
        ScriptVariableIndex index(16);
        for (uint32_t i = 0; i < 12; ++i) index.Insert(f.slots, f.Name(i, "n" + std::to_string(i)), true);
        for (uint32_t i = 0; i < deleted; ++i)
            index.MarkDeleted(index.Find(f.slots, f.heap.Intern("n" + std::to_string(i)), true));
        EXPECT_EQ(index.Capacity(), 16u);
        index.Insert(f.slots, f.Name(12, "n12"), true);
        EXPECT_EQ(index.Capacity(), deleted >= 5 ? 16u : 32u) << deleted;
        EXPECT_EQ(index.UsedEntries(), 13 - deleted) << deleted;
        EXPECT_EQ(index.DeletedEntries(), 0u) << deleted;
        for (uint32_t i = 0; i <= 12; ++i)
            EXPECT_EQ(f.Found(index, "n" + std::to_string(i), true), i < deleted ? ScriptVariableIndex::kEmpty : i)
                << deleted << " n" << i;
    }
}

TEST(ScriptVariableIndexTest, NamesDifferingByCaseShareAProbeSequence) {
    Fixture f;
    ScriptVariableIndex index(16);
    index.Insert(f.slots, f.Name(0, "foo"), true);
    EXPECT_EQ(f.Found(index, "Foo", false), 0u);
    EXPECT_EQ(f.Found(index, "Foo", true), ScriptVariableIndex::kEmpty);
    index.Insert(f.slots, f.Name(1, "Foo"), true);
    EXPECT_EQ(index.UsedEntries(), 2u);
    EXPECT_EQ(f.Found(index, "Foo", true), 1u);
    EXPECT_EQ(f.Found(index, "FOO", false), 0u);
    // Removed and entered again: a new entry past the deleted mark.
    index.MarkDeleted(index.Find(f.slots, f.heap.Intern("foo"), true));
    EXPECT_EQ(f.Found(index, "FOO", false), 1u);
    index.Insert(f.slots, f.Name(2, "foo"), true);
    EXPECT_EQ(index.UsedEntries(), 3u);
    EXPECT_EQ(index.DeletedEntries(), 1u);
    EXPECT_EQ(f.Found(index, "foo", true), 2u);
}

}  // namespace

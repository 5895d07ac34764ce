// The name table: growth at 80 percent or a clean rebuild when many entries are deleted,
// both case rules over one probe sequence, and a seeded run against a model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptNameTable.h"

namespace {

void* Value(uintptr_t v) { return reinterpret_cast<void*>(v); }

std::string NameOf(uint32_t i) { return "n" + std::to_string(i); }

TEST(ScriptNameTableTest, GrowsAtEightyPercentOrRebuildsWhenManyAreDeleted) {
    for (const uint32_t deleted : {0u, 4u, 5u}) {
        ScriptHeap heap;
        ScriptNameTable table(16);
        for (uint32_t i = 0; i < 12; ++i) table.Insert(heap.Intern(NameOf(i)), Value(i + 10), true);
        for (uint32_t i = 0; i < deleted; ++i) EXPECT_TRUE(table.Remove(heap.Intern(NameOf(i)), true));
        EXPECT_EQ(table.Capacity(), 16u);
        EXPECT_EQ(table.UsedEntries(), 12u);
        EXPECT_EQ(table.DeletedEntries(), deleted);
        table.Insert(heap.Intern(NameOf(12)), Value(22), true);
        EXPECT_EQ(table.Capacity(), deleted >= 5 ? 16u : 32u) << deleted;
        EXPECT_EQ(table.UsedEntries(), 13 - deleted) << deleted;
        EXPECT_EQ(table.DeletedEntries(), 0u) << deleted;
        for (uint32_t i = 0; i <= 12; ++i) {
            void* v = nullptr;
            const bool found = table.Lookup(heap.Intern(NameOf(i)), &v, true);
            EXPECT_EQ(found, i >= deleted) << deleted << " " << NameOf(i);
            if (found) EXPECT_EQ(v, Value(i + 10)) << deleted << " " << NameOf(i);
        }
    }
}

TEST(ScriptNameTableTest, NamesDifferingByCaseShareAProbeSequence) {
    ScriptHeap heap;
    const ScriptString* lower = heap.Intern("foo");
    const ScriptString* mixed = heap.Intern("Foo");
    ScriptNameTable table(16);
    table.Insert(lower, Value(1), true);
    const uint32_t home = table.Find(lower, true);
    void* v = nullptr;
    EXPECT_TRUE(table.Lookup(mixed, &v, false));
    EXPECT_EQ(v, Value(1));
    EXPECT_EQ(table.Find(mixed, false), home);
    EXPECT_FALSE(table.Lookup(mixed, &v, true));
    // The exact probe passes foo's entry and takes the next position of the same sequence.
    table.Insert(mixed, Value(2), true);
    EXPECT_EQ(table.UsedEntries(), 2u);
    EXPECT_EQ(table.Find(mixed, true), (home + 7) & 15);
    EXPECT_TRUE(table.Lookup(mixed, &v, true));
    EXPECT_EQ(v, Value(2));
    EXPECT_TRUE(table.Lookup(heap.Intern("FOO"), &v, false));
    EXPECT_EQ(v, Value(1));
    // Ignoring case, an insertion takes the first entry of the sequence that matches.
    table.Insert(heap.Intern("FOO"), Value(3), false);
    EXPECT_EQ(table.UsedEntries(), 2u);
    EXPECT_EQ(table.At(home).Name(), heap.Intern("FOO"));
    EXPECT_TRUE(table.Lookup(lower, &v, false));
    EXPECT_EQ(v, Value(3));
}

TEST(ScriptNameTableTest, ARemovedNameComesBackPastItsDeletedMark) {
    ScriptHeap heap;
    const ScriptString* name = heap.Intern("x");
    ScriptNameTable table(16);
    table.Insert(name, Value(1), true);
    const uint32_t first = table.Find(name, true);
    EXPECT_TRUE(table.Remove(name, true));
    EXPECT_FALSE(table.Remove(name, true));
    EXPECT_EQ(table.At(first).key, ScriptNameTable::kDeletedKey);
    EXPECT_EQ(table.At(first).value, nullptr);
    void* v = Value(9);
    EXPECT_FALSE(table.Lookup(name, &v, false));
    EXPECT_EQ(v, Value(9));
    table.Insert(name, Value(2), false);
    EXPECT_NE(table.Find(name, true), first);
    EXPECT_EQ(table.UsedEntries(), 2u);
    EXPECT_EQ(table.DeletedEntries(), 1u);
    EXPECT_TRUE(table.Lookup(name, &v, true));
    EXPECT_EQ(v, Value(2));
}

ScriptNameTable* s_releasing = nullptr;
std::vector<uintptr_t> s_released;

void Release(void* value) {
    // Every entry is gone before the first value is let go.
    uint32_t live = 0;
    s_releasing->ForEach([&](const ScriptString*, void*) { ++live; });
    EXPECT_EQ(live, 0u);
    s_released.push_back(reinterpret_cast<uintptr_t>(value));
}

TEST(ScriptNameTableTest, ReleaseAllLetsGoOfEveryLiveValueOnce) {
    ScriptHeap heap;
    ScriptNameTable table(4);
    for (uint32_t i = 0; i < 6; ++i) table.Insert(heap.Intern(NameOf(i)), Value(i + 100), true);
    table.Remove(heap.Intern(NameOf(2)), true);
    table.Insert(heap.Intern(NameOf(4)), Value(200), true);
    const uint32_t capacity = table.Capacity();
    s_releasing = &table;
    s_released.clear();
    table.ReleaseAll(Release);
    std::sort(s_released.begin(), s_released.end());
    EXPECT_EQ(s_released, (std::vector<uintptr_t>{100, 101, 103, 105, 200}));
    EXPECT_EQ(table.Capacity(), capacity);
    EXPECT_EQ(table.UsedEntries(), 0u);
    EXPECT_EQ(table.DeletedEntries(), 0u);
    void* v = nullptr;
    EXPECT_FALSE(table.Lookup(heap.Intern(NameOf(0)), &v, true));
}

// Seeded inserts, removals and lookups under one case rule per table, names in several case
// forms, against a map: every answer and the set of entries after each step.
TEST(ScriptNameTableTest, AnswersWhatAModelAnswers) {
    for (const bool caseSensitive : {true, false}) {
        ScriptHeap heap;
        std::vector<const ScriptString*> names;
        for (uint32_t i = 0; i < 40; ++i)
            for (const char* form : {"k", "K"}) names.push_back(heap.Intern(form + std::to_string(i) + "x"));
        // Keyed by the rule's identity of a name: its address, or its lower-case twin's.
        std::map<const ScriptString*, std::pair<const ScriptString*, uintptr_t>> model;
        auto keyOf = [&](const ScriptString* n) { return caseSensitive ? n : n->fold; };
        ScriptNameTable table(0);
        std::mt19937 random(79);
        for (int step = 0; step < 20000; ++step) {
            const ScriptString* name = names[random() % names.size()];
            const uint32_t op = random() % 8;
            if (op < 4) {
                const uintptr_t value = static_cast<uintptr_t>(step) + 2;
                table.Insert(name, Value(value), caseSensitive);
                model[keyOf(name)] = {name, value};
            } else if (op < 6) {
                ASSERT_EQ(table.Remove(name, caseSensitive), model.erase(keyOf(name)) == 1) << step;
            } else {
                void* v = nullptr;
                const auto found = model.find(keyOf(name));
                ASSERT_EQ(table.Lookup(name, &v, caseSensitive), found != model.end()) << step;
                if (found != model.end()) ASSERT_EQ(v, Value(found->second.second)) << step;
            }
            std::map<const ScriptString*, std::pair<const ScriptString*, uintptr_t>> held;
            table.ForEach([&](const ScriptString* n, void* v) {
                EXPECT_TRUE(held.emplace(keyOf(n), std::pair{n, reinterpret_cast<uintptr_t>(v)}).second) << step;
            });
            ASSERT_EQ(held, model) << step << (caseSensitive ? " case-sensitive" : " ignoring case");
            ASSERT_LT(table.UsedEntries() * 5, table.Capacity() * 4) << step;
        }
    }
}

}  // namespace

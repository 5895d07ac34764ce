// The count word of legacy objects and their heap's zero-count table: stores into engine memory
// count, the last release puts an object in the table, a reference takes it out and clears its
// entry, 254 references make the count sticky, and old content's objects stay out of the table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/sdoactions/ScriptCounted.h"
#include "core/sdoactions/ScriptObject.h"
#include "core/sdoactions/ScriptZeroCountTable.h"

namespace {

ScriptAtom AtomOf(ScriptObject* o) { return ScriptAtom::FromObjectPtr(o); }

TEST(ScriptCountedTest, StoresCountAndTheLastReleaseEntersTheTable) {
    ScriptHeap heap;
    ScriptZeroCountTable& table = heap.ZeroCountTable();
    ScriptObject* holder = heap.Adopt(new ScriptObject);
    ScriptObject* o = heap.Adopt(new ScriptObject);
    ASSERT_TRUE(o->InTable());
    const uint32_t madeAt = o->TableIndex();
    EXPECT_EQ(table.At(madeAt), o);
    EXPECT_EQ(o->RefCount(), 0u);

    // A reference takes it out and clears its entry.
    ScriptVariable* v = holder->SetVariable(heap.Intern("a"), AtomOf(o), 0);
    EXPECT_FALSE(o->InTable());
    EXPECT_EQ(table.At(madeAt), nullptr);
    EXPECT_EQ(o->RefCount(), 1u);
    EXPECT_EQ(o->CountWord() & ~ScriptCounted::kCountMask, 0u);

    // Storing what the slot holds changes nothing.
    holder->AssignSlot(v, AtomOf(o));
    holder->AssignSlot(v, v->Value());
    EXPECT_EQ(o->RefCount(), 1u);

    // Counted stores: another variable, the prototype, an interface, a scope entry.
    holder->SetVariable(heap.Intern("b"), AtomOf(o), 0);
    holder->SetProto(o);
    holder->SetInterfaces({AtomOf(o)});
    {
        const ScriptScopeEntry::Ref scope = ScriptScopeEntry::Push(o, ScriptScopeEntry::Ref(), 0, 0);
        EXPECT_EQ(o->RefCount(), 6u);
    }
    // The prototype counts twice: its variable and the cached pointer.
    EXPECT_EQ(o->RefCount(), 5u);
    holder->SetProto(ScriptAtom::Null());
    EXPECT_EQ(holder->CachedProto(), nullptr);
    EXPECT_EQ(o->RefCount(), 3u);
    EXPECT_TRUE(holder->RemoveVariable(heap.Intern("b"), true));
    EXPECT_EQ(o->RefCount(), 2u);

    // A word of engine memory outside any variable stores by the same rules.
    ScriptAtom word;
    word.SetObject(o);
    word.Assign(word);
    EXPECT_EQ(o->RefCount(), 3u);
    word.SetUndefined();
    EXPECT_EQ(o->RefCount(), 2u);
    word.SetObject(nullptr);
    EXPECT_TRUE(word.IsUndefined());
    word.Assign(AtomOf(o));
    word.ClearHeapSlot();
    EXPECT_EQ(word.word, 0u);
    EXPECT_EQ(o->RefCount(), 2u);

    // Values of other kinds touch no count.
    holder->AssignSlot(v, heap.NewString("text"));
    EXPECT_EQ(o->RefCount(), 1u);
    EXPECT_FALSE(o->InTable());
    // The last reference given back (the interfaces go with the holder): in the table again, at a
    // new entry.
    holder->ReleaseCounted();
    EXPECT_EQ(o->RefCount(), 0u);
    ASSERT_TRUE(o->InTable());
    EXPECT_EQ(table.At(o->TableIndex()), o);
    EXPECT_NE(o->TableIndex(), madeAt);
}

TEST(ScriptCountedTest, The254thReferenceMakesTheCountSticky) {
    ScriptHeap heap;
    ScriptObject* holder = heap.Adopt(new ScriptObject);
    ScriptObject* o = heap.Adopt(new ScriptObject);
    std::vector<const ScriptString*> names;
    for (int i = 0; i < 300; ++i) names.push_back(heap.Intern("v" + std::to_string(i)));
    for (int i = 0; i < 253; ++i) holder->SetVariable(names[i], AtomOf(o), 0);
    EXPECT_FALSE(o->IsSticky());
    EXPECT_EQ(o->RefCount(), 253u);
    holder->SetVariable(names[253], AtomOf(o), 0);
    EXPECT_TRUE(o->IsSticky());
    EXPECT_EQ(o->CountWord() & ScriptCounted::kCountMask, ScriptCounted::kStickyCount);
    for (int i = 254; i < 300; ++i) holder->SetVariable(names[i], AtomOf(o), 0);
    // Every reference gone, and still counted as held: counting never frees it.
    for (int i = 0; i < 300; ++i) holder->RemoveVariable(names[i], true);
    EXPECT_TRUE(o->IsSticky());
    EXPECT_FALSE(o->InTable());
    EXPECT_EQ(o->CountWord() & ScriptCounted::kCountMask, ScriptCounted::kStickyCount);
}

TEST(ScriptCountedTest, ObjectsOfVersion8AndOlderLeaveTheTableAtOnce) {
    struct Row {
        int32_t version;
        bool inTable;
    };
    for (const Row& row : {Row{5, false}, Row{8, false}, Row{9, true}, Row{10, true}}) {
        ScriptHeap heap;
        int32_t version = row.version;
        heap.SetVersionSource(&version);
        ScriptObject* o = heap.Adopt(new ScriptObject);
        EXPECT_EQ(o->InTable(), row.inTable) << row.version;
        EXPECT_EQ(o->RefCount(), 0u) << row.version;
        EXPECT_EQ(heap.ZeroCountTable().Live(), row.inTable ? 1u : 0u) << row.version;
        // A reference given back still puts it in the table, whatever its version.
        ScriptObject* holder = heap.Adopt(new ScriptObject);
        ScriptVariable* v = holder->SetVariable(heap.Intern("a"), AtomOf(o), 0);
        holder->AssignSlot(v, ScriptAtom::Undefined());
        EXPECT_TRUE(o->InTable()) << row.version;
    }
}

TEST(ScriptCountedTest, TheTableIndexesItsEntriesAcross4KBBlocks) {
    ScriptZeroCountTable table;
    std::vector<ScriptObject*> objects;
    constexpr uint32_t kObjects = 2 * ScriptZeroCountTable::kEntriesPerBlock + 1;
    for (uint32_t i = 0; i < kObjects; ++i) {
        objects.push_back(new ScriptObject);
        objects.back()->ScriptCounted::Adopt(&table, false);
    }
    EXPECT_EQ(table.Blocks(), 3u);
    EXPECT_EQ(table.Live(), kObjects);
    struct Row {
        uint32_t object;
        uint32_t block;
        uint32_t entry;
    };
    for (const Row& row : {Row{0, 0, 0}, Row{511, 0, 511}, Row{512, 1, 0}, Row{1024, 2, 0}}) {
        const uint32_t word = objects[row.object]->CountWord();
        EXPECT_NE(word & ScriptCounted::kInTable, 0u) << row.object;
        EXPECT_EQ((word >> 17) & 0x7FF, row.block) << row.object;
        EXPECT_EQ((word >> 8) & 0x1FF, row.entry) << row.object;
        EXPECT_EQ(word & ScriptCounted::kCountMask, ScriptCounted::kNoReferences) << row.object;
        EXPECT_EQ(table.At(row.object), objects[row.object]);
    }
    // An object that goes leaves its entry cleared; its word is 0 while it goes.
    delete objects[1];
    EXPECT_EQ(table.At(1), nullptr);
    objects[2]->Reference();
    EXPECT_EQ(table.At(2), nullptr);
    EXPECT_EQ(table.Live(), kObjects - 2);
    // Compaction renumbers what stays, in order, and gives back the blocks past it.
    for (uint32_t i = 3; i < 600; ++i) objects[i]->StopCounting();
    table.Compact();
    EXPECT_EQ(table.Used(), kObjects - 599);
    EXPECT_EQ(table.Blocks(), 1u);
    EXPECT_EQ(table.At(0), objects[0]);
    EXPECT_EQ(table.At(1), objects[600]);
    EXPECT_EQ(objects[600]->TableIndex(), 1u);
    EXPECT_EQ(table.At(kObjects - 600), objects[kObjects - 1]);
    for (uint32_t i = 0; i < kObjects; ++i)
        if (i != 1) delete objects[i];
    EXPECT_EQ(table.Live(), 0u);
}

}  // namespace

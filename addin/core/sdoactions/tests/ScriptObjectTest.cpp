// The variable storage of legacy objects: lookups beside a plain model of the variables in order
// (adds, also of names differing only by case and of repeated names, removals, both case rules),
// holes and compaction, the name index, holders, enumeration and the prototype slot.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/sdoactions/LegacyNatives.h"
#include "core/sdoactions/ScriptAtom.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

struct Entry {
    const ScriptString* name;
    int32_t tag;  // the value, unique per add
};

struct Model {
    std::vector<Entry> vars;  // live variables in order

    int32_t Find(const ScriptString* name, bool caseSensitive) const {
        for (size_t i = 0; i < vars.size(); ++i)
            if (caseSensitive ? vars[i].name == name : vars[i].name->fold == name->fold) return static_cast<int32_t>(i);
        return -1;
    }
};

std::vector<int32_t> TagsInOrder(const ScriptObject& o, bool backwards = false) {
    std::vector<int32_t> tags;
    for (ScriptObjectIterator it(&o, backwards); const ScriptVariable* v = it.Next();)
        tags.push_back(v->Value().GetInt());
    return tags;
}

std::vector<int32_t> TagsOf(const Model& model) {
    std::vector<int32_t> tags;
    for (const Entry& e : model.vars) tags.push_back(e.tag);
    return tags;
}

TEST(ScriptObjectIndexTest, LookupsFindWhatAScanInOrderFinds) {
    ScriptHeap heap;
    std::vector<const ScriptString*> pool;
    for (int i = 0; i < 24; ++i) {
        pool.push_back(heap.Intern("v" + std::to_string(i)));
        if (i % 3 == 0) pool.push_back(heap.Intern("V" + std::to_string(i)));
    }
    std::mt19937 random(79);
    ScriptObject o;
    Model model;
    bool everIndexed = false;
    bool everCompactedInPlace = false;
    for (int step = 0; step < 20000; ++step) {
        const ScriptString* name = pool[random() % pool.size()];
        const bool caseSensitive = random() % 2 == 0;
        const int op = static_cast<int>(random() % 10);
        if (op < 3) {
            // As assignments do: only a name not there yet, but now and then a repeated one.
            if (model.Find(name, caseSensitive) < 0 || op == 0) {
                const uint32_t capacity = o.Capacity();
                const bool full = o.UsedSlots() == capacity;
                o.Add(name, ScriptAtom::FromInlineInt(step), 0);
                model.vars.push_back({name, step});
                everCompactedInPlace = everCompactedInPlace || (full && o.Capacity() == capacity);
            }
        } else if (op == 3) {
            const int32_t at = model.Find(name, caseSensitive);
            ASSERT_EQ(o.RemoveVariable(name, caseSensitive), at >= 0) << step;
            if (at >= 0) model.vars.erase(model.vars.begin() + at);
        } else {
            ScriptVariable* v = o.FindOwn(name, caseSensitive);
            const int32_t at = model.Find(name, caseSensitive);
            ASSERT_EQ(v != nullptr, at >= 0) << step << " " << name->text;
            if (v != nullptr)
                ASSERT_EQ(v->Value().GetInt(), model.vars[static_cast<size_t>(at)].tag) << step << " " << name->text;
        }
        ASSERT_EQ(o.LiveCount(), model.vars.size());
        ASSERT_EQ(TagsInOrder(o), TagsOf(model)) << step;
        everIndexed = everIndexed || o.Indexed();
    }
    EXPECT_TRUE(everIndexed);
    EXPECT_TRUE(everCompactedInPlace);
}

const ScriptString* NameAt(ScriptHeap& heap, int i) { return heap.Intern("n" + std::to_string(i)); }

void AddNames(ScriptHeap& heap, ScriptObject& o, int from, int to) {
    for (int i = from; i < to; ++i) o.Add(NameAt(heap, i), ScriptAtom::FromInlineInt(i), 0);
}

// Removal leaves a hole that nothing fills until the slots run out; then the live slots move to
// the front in order, into an array twice as large only when three quarters of them are live.
TEST(ScriptObjectSlotsTest, HolesGoOnlyWhenTheSlotsRunOut) {
    struct Case {
        const char* name;
        int removed;  // of 8 slots, before the ninth variable
        uint32_t capacity;
        uint32_t used;
    };
    const Case kCases[] = {
        {"AllLiveDoubles", 0, 16, 9},
        {"ThreeQuartersLiveDoubles", 2, 16, 7},
        {"FewerLiveCompactsInPlace", 3, 8, 6},
        {"MostlyHolesCompactsInPlace", 7, 8, 2},
    };
    for (const Case& c : kCases) {
        ScriptHeap heap;
        ScriptObject o(kObjectPlain, 8);
        AddNames(heap, o, 0, 8);
        ScriptVariable* kept = o.FindOwn(NameAt(heap, 7), true);
        for (int i = 0; i < c.removed; ++i) ASSERT_TRUE(o.RemoveVariable(NameAt(heap, i), true)) << c.name;
        // A hole keeps its place, and the slots after it stay where they were.
        EXPECT_EQ(o.UsedSlots(), 8u) << c.name;
        EXPECT_EQ(o.FindOwn(NameAt(heap, 7), true), kept) << c.name;
        const uint32_t generation = o.ArrayGeneration();
        o.Add(NameAt(heap, 8), ScriptAtom::FromInlineInt(8), 0);
        EXPECT_EQ(o.Capacity(), c.capacity) << c.name;
        EXPECT_EQ(o.UsedSlots(), c.used) << c.name;
        EXPECT_NE(o.ArrayGeneration(), generation) << c.name;
        std::vector<int32_t> expected;
        for (int i = c.removed; i <= 8; ++i) expected.push_back(i);
        EXPECT_EQ(TagsInOrder(o), expected) << c.name;
        for (int i = 0; i <= 8; ++i) {
            ScriptVariable* v = o.FindOwn(NameAt(heap, i), true);
            ASSERT_EQ(v != nullptr, i >= c.removed) << c.name << " n" << i;
            if (v != nullptr) EXPECT_EQ(v->Value().GetInt(), i) << c.name;
        }
    }
}

TEST(ScriptObjectSlotsTest, ObjectsStartWithFourSlotsAndIndexTheNinth) {
    ScriptHeap heap;
    ScriptObject small(kObjectPlain, 1);
    EXPECT_EQ(small.Capacity(), ScriptObject::kMinCapacity);
    ScriptObject o;
    AddNames(heap, o, 0, 8);
    EXPECT_FALSE(o.Indexed());
    AddNames(heap, o, 8, 9);
    ASSERT_TRUE(o.Indexed());
    EXPECT_EQ(o.Index()->Capacity(), ScriptVariableIndex::kInitialSize);
    EXPECT_EQ(o.Index()->UsedEntries(), 9u);
    // Removing and adding again keeps lookups right, through the deleted marks.
    EXPECT_TRUE(o.RemoveVariable(NameAt(heap, 3), true));
    EXPECT_EQ(o.Index()->DeletedEntries(), 1u);
    EXPECT_EQ(o.FindOwn(NameAt(heap, 3), true), nullptr);
    o.Add(NameAt(heap, 3), ScriptAtom::FromInlineInt(33), 0);
    EXPECT_EQ(o.FindOwn(NameAt(heap, 3), true)->Value().GetInt(), 33);
    EXPECT_EQ(o.Index()->UsedEntries(), 10u);
    // An object made large enough indexes from the start.
    ScriptObject large(kObjectPlain, 12);
    EXPECT_TRUE(large.Indexed());
}

// The index holds only the first slot of a name added twice; removing that one finds the next.
TEST(ScriptObjectSlotsTest, ARepeatedNameIsFoundAgainAfterTheFirstGoes) {
    ScriptHeap heap;
    ScriptObject o;
    AddNames(heap, o, 0, 10);
    o.Add(NameAt(heap, 2), ScriptAtom::FromInlineInt(22), 0);
    EXPECT_EQ(o.FindOwn(NameAt(heap, 2), true)->Value().GetInt(), 2);
    EXPECT_TRUE(o.RemoveVariable(NameAt(heap, 2), true));
    ASSERT_NE(o.FindOwn(NameAt(heap, 2), true), nullptr);
    EXPECT_EQ(o.FindOwn(NameAt(heap, 2), true)->Value().GetInt(), 22);
    EXPECT_TRUE(o.RemoveVariable(NameAt(heap, 2), true));
    EXPECT_EQ(o.FindOwn(NameAt(heap, 2), true), nullptr);
}

TEST(ScriptObjectSlotsTest, NamesDifferingByCaseMeetOnlyIgnoringCase) {
    for (const int count : {3, 12}) {  // scanned, then indexed
        ScriptHeap heap;
        ScriptObject o;
        AddNames(heap, o, 0, count);
        o.Add(heap.Intern("Foo"), ScriptAtom::FromInlineInt(100), 0);
        EXPECT_EQ(o.FindOwn(heap.Intern("foo"), true), nullptr) << count;
        ASSERT_NE(o.FindOwn(heap.Intern("foo"), false), nullptr) << count;
        EXPECT_EQ(o.FindOwn(heap.Intern("FOO"), false)->Value().GetInt(), 100) << count;
        o.Add(heap.Intern("foo"), ScriptAtom::FromInlineInt(101), 0);
        EXPECT_EQ(o.FindOwn(heap.Intern("foo"), true)->Value().GetInt(), 101) << count;
        EXPECT_EQ(o.FindOwn(heap.Intern("Foo"), true)->Value().GetInt(), 100) << count;
        EXPECT_EQ(o.FindOwn(heap.Intern("FOO"), false)->Value().GetInt(), 100) << count;
        EXPECT_FALSE(o.RemoveVariable(heap.Intern("FOO"), true)) << count;
        EXPECT_TRUE(o.RemoveVariable(heap.Intern("FOO"), false)) << count;
        EXPECT_EQ(o.FindOwn(heap.Intern("fOO"), false)->Value().GetInt(), 101) << count;
    }
}

TEST(ScriptObjectSlotsTest, EnumerationSkipsHolesAndEndsWhenTheSlotsMove) {
    ScriptHeap heap;
    ScriptObject o;
    AddNames(heap, o, 0, 4);
    EXPECT_TRUE(o.RemoveVariable(NameAt(heap, 1), true));
    EXPECT_EQ(TagsInOrder(o), (std::vector<int32_t>{0, 2, 3}));
    EXPECT_EQ(TagsInOrder(o, true), (std::vector<int32_t>{3, 2, 0}));
    // Adding to the full array during the walk moves the slots: the walk ends there.
    std::vector<int32_t> seen;
    ScriptObjectIterator it(&o);
    while (const ScriptVariable* v = it.Next()) {
        seen.push_back(v->Value().GetInt());
        if (seen.size() == 1) o.Add(NameAt(heap, 9), ScriptAtom::FromInlineInt(9), 0);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0}));
    // Without a move, what is added is met too.
    seen.clear();
    ScriptObjectIterator more(&o);
    while (const ScriptVariable* v = more.Next()) {
        seen.push_back(v->Value().GetInt());
        if (seen.size() == 1) o.Add(NameAt(heap, 10), ScriptAtom::FromInlineInt(10), 0);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{0, 2, 3, 9, 10}));
}

TEST(ScriptObjectSlotsTest, FlagsBeyondTheNameWordLiveInAHolder) {
    struct Case {
        uint16_t flags;
        bool holder;
        uint16_t stored;
    };
    const Case kCases[] = {
        {0, false, 0},
        {kVarDontEnum | kVarDontDelete, false, kVarDontEnum | kVarDontDelete},
        {kVarReadOnly, true, kVarReadOnly},
        {kVarVersion6 | kVarDontEnum, true, kVarVersion6 | kVarDontEnum},
        // The caller's option to write over read-only is never stored.
        {kVarOverwriteReadOnly | kVarDontDelete, false, kVarDontDelete},
    };
    ScriptHeap heap;
    for (const Case& c : kCases) {
        ScriptObject o;
        ScriptVariable* v = o.Add(heap.Intern("x"), ScriptAtom::Undefined(), c.flags);
        EXPECT_EQ(v->HasHolder(), c.holder) << c.flags;
        EXPECT_EQ(v->GetFlags(), c.stored) << c.flags;
        EXPECT_EQ(v->Name(), heap.Intern("x")) << c.flags;
    }
    ScriptObject o;
    ScriptVariable* v = o.Add(heap.Intern("y"), ScriptAtom::Undefined(), kVarDontEnum);
    v->AddFlags(kVarVersion7);
    EXPECT_EQ(v->GetFlags(), kVarDontEnum | kVarVersion7);
    v->ClearFlags(kVarDontEnum | kVarVersion7);
    EXPECT_EQ(v->GetFlags(), 0);
    EXPECT_EQ(v->GetMarks(), 0);
    v->SetMark0();
    EXPECT_EQ(v->GetMarks(), 1);
    EXPECT_EQ(v->GetNameAtom(), ScriptAtom::FromString(heap.Intern("y"), true));
    EXPECT_EQ(o.FindOwn(heap.Intern("y"), true), v);
}

// SetVariable leaves a read-only variable unless told to write over it.
TEST(ScriptObjectSlotsTest, ReadOnlyVariablesKeepTheirValue) {
    ScriptHeap heap;
    ScriptObject o;
    const ScriptString* name = heap.Intern("r");
    o.Add(name, ScriptAtom::FromInlineInt(1), kVarReadOnly);
    EXPECT_EQ(o.SetVariable(name, ScriptAtom::FromInlineInt(2), 0), nullptr);
    EXPECT_EQ(o.FindOwn(name, true)->Value().GetInt(), 1);
    ASSERT_NE(o.SetVariable(name, ScriptAtom::FromInlineInt(3), kVarOverwriteReadOnly), nullptr);
    EXPECT_EQ(o.FindOwn(name, true)->Value().GetInt(), 3);
    EXPECT_EQ(o.FindOwn(name, true)->GetFlags(), kVarReadOnly);
}

TEST(ScriptObjectProtoTest, ThePrototypeIsAHiddenUndeletableVariable) {
    ScriptHeap heap;
    ScriptObject proto;
    ScriptObject o;
    EXPECT_EQ(heap.Intern("__proto__"), ScriptObject::ProtoName());
    ScriptVariable* v = o.SetProto(&proto);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetFlags(), kVarDontEnum | kVarDontDelete);
    EXPECT_EQ(o.GetProto(), &proto);
    EXPECT_EQ(o.CachedProto(), &proto);
    EXPECT_FALSE(o.RemoveVariable(ScriptObject::ProtoName(), true));
    // A value that is no object is no prototype.
    o.SetProto(ScriptAtom::FromInlineInt(5));
    EXPECT_EQ(o.GetProto(), nullptr);
    EXPECT_EQ(o.CachedProto(), nullptr);
    o.SetProto(&proto);
    // Hidden from content of version 5 and below while it carries the bit.
    o.FindOwn(ScriptObject::ProtoName(), true)->AddFlags(kVarVersion6);
    EXPECT_EQ(o.GetProto(5), nullptr);
    EXPECT_EQ(o.GetProto(6), &proto);
    // One made deletable goes with its variable.
    o.FindOwn(ScriptObject::ProtoName(), true)->ClearFlags(kVarDontDelete);
    EXPECT_TRUE(o.RemoveVariable(ScriptObject::ProtoName(), true));
    EXPECT_EQ(o.GetProto(), nullptr);
}

}  // namespace

// Bound values: an atom bound to a name reads as its value, unbinding gives the value back, a box
// never holds another; a slot keeps its binding through stores and moves, and a collection keeps
// a held box with its atoms and frees one nothing holds.
#include <gtest/gtest.h>

#include <string>

#include "core/sdoactions/ScriptAtomBox.h"
#include "core/sdoactions/ScriptObject.h"

namespace {

TEST(ScriptAtomBoxTest, BindingReadsThroughAndUnbindingGivesTheValueBack) {
    ScriptHeap heap;
    ScriptObject object;
    const ScriptAtom path = heap.Name("_level0/game:score");
    const ScriptAtom other = heap.Name("_level0/other:score");
    struct Case {
        const char* what;
        ScriptAtom value;
    } cases[] = {
        {"an integer", ScriptAtom::FromInlineInt(42)},
        {"a number", heap.FromNumber(0.5)},
        {"a string", heap.NewString("text")},
        {"a name", heap.Name("n")},
        {"an object", ScriptAtom::FromObjectPtr(&object)},
        {"undefined", ScriptAtom::Undefined()},
        {"null", ScriptAtom::Null()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptAtom a = c.value;
        EXPECT_TRUE(a.GetBindingName().IsUndefined());
        a.SetBinding(heap, path);
        ASSERT_TRUE(a.IsBound());
        EXPECT_EQ(a.Inner(), c.value);
        EXPECT_EQ(a.Inner().GetKind(), c.value.GetKind());
        EXPECT_EQ(a.GetBindingName(), path);
        // Binding again boxes the value, not the box.
        a.SetBinding(heap, other);
        ASSERT_TRUE(a.IsBound());
        EXPECT_FALSE(a.GetBox()->value.IsBound());
        EXPECT_EQ(a.Inner(), c.value);
        EXPECT_EQ(a.GetBindingName(), other);
        // A name given as a bound value binds by its inner name.
        ScriptAtom boundName = path;
        boundName.SetBinding(heap, other);
        a.SetBinding(heap, boundName);
        EXPECT_EQ(a.GetBindingName(), path);
        a.SetBinding(heap, ScriptAtom::Undefined());
        EXPECT_EQ(a, c.value);
        // Only a name binds: a string unbinds, and a plain word stays as it is.
        a.SetBinding(heap, path);
        a.SetBinding(heap, heap.NewString("_level0/game:score"));
        EXPECT_EQ(a, c.value);
        a.SetBinding(heap, ScriptAtom::Undefined());
        EXPECT_EQ(a, c.value);
    }
}

TEST(ScriptAtomBoxTest, ASlotKeepsItsBindingThroughStoresAndMoves) {
    ScriptHeap heap;
    ScriptObject o;
    const ScriptString* score = heap.Intern("score");
    const ScriptAtom path = heap.Name("_level0/game:score");
    ScriptVariable* slot = o.SetVariable(score, ScriptAtom::FromInlineInt(1), 0);
    ScriptObject::BindSlot(slot, heap, path);
    ScriptAtomBox* box = slot->Stored().GetBox();
    EXPECT_EQ(box->RefCount(), 1u);  // the slot's
    o.AssignSlot(slot, ScriptAtom::FromInlineInt(2));
    EXPECT_EQ(o.SetVariable(score, heap.NewString("three"), 0), slot);
    // A bound value stored into a slot gives it its inner value only.
    ScriptAtom bound = heap.NewString("four");
    bound.SetBinding(heap, heap.Name("elsewhere"));
    o.AssignSlot(slot, bound);
    EXPECT_EQ(slot->Stored().GetBox(), box);
    EXPECT_EQ(slot->BindingName(), path);
    EXPECT_FALSE(box->value.IsBound());
    EXPECT_EQ(slot->Value().GetString16()->text, "four");
    // Removals before it and growth move the slot: the box moves with it.
    for (int i = 0; i < 12; ++i) o.SetVariable(heap.Intern("v" + std::to_string(i)), ScriptAtom::FromInlineInt(i), 0);
    o.RemoveVariable(heap.Intern("v0"), true);
    for (int i = 12; i < 40; ++i) o.SetVariable(heap.Intern("v" + std::to_string(i)), ScriptAtom::FromInlineInt(i), 0);
    slot = o.FindVariableExact(score);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->Stored().GetBox(), box);
    EXPECT_EQ(slot->Value().GetString16()->text, "four");
    for (ScriptObjectIterator it(&o); const ScriptVariable* v = it.Next();) EXPECT_FALSE(v->Value().IsBound());
    // Binding anew leaves the old box; unbinding keeps the value.
    ScriptObject::BindSlot(slot, heap, heap.Name("_level0/moved:score"));
    EXPECT_EQ(box->RefCount(), 0u);
    EXPECT_NE(slot->Stored().GetBox(), box);
    ScriptObject::BindSlot(slot, heap, ScriptAtom::Undefined());
    EXPECT_FALSE(slot->Stored().IsBound());
    EXPECT_EQ(slot->Value().GetString16()->text, "four");
}

TEST(ScriptAtomBoxTest, ACollectionKeepsAHeldBoxWithItsAtomsAndFreesTheRest) {
    ScriptHeap heap;
    ScriptObject* o = heap.Adopt(new ScriptObject);
    ScriptVariable* kept = o->SetVariable(heap.Intern("kept"), heap.NewString("still here"), 0);
    ScriptObject::BindSlot(kept, heap, heap.Name("_level0/:kept"));
    ScriptVariable* dropped = o->SetVariable(heap.Intern("dropped"), heap.FromNumber(0.25), 0);
    ScriptObject::BindSlot(dropped, heap, heap.Name("_level0/:dropped"));
    ScriptObject::BindSlot(dropped, heap, ScriptAtom::Undefined());
    ScriptAtom loose = heap.NewString("loose");
    loose.SetBinding(heap, heap.Name("loose"));
    loose = ScriptAtom::Undefined();
    EXPECT_EQ(heap.BoxCount(), 3u);
    for (int round = 0; round < 3; ++round) {
        heap.MarkObjects();
        heap.Sweep();
    }
    EXPECT_EQ(heap.BoxCount(), 1u);
    kept = o->FindVariableExact(heap.Intern("kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->Value().GetString16()->text, "still here");
    EXPECT_EQ(kept->BindingName().GetString16()->text, "_level0/:kept");
    EXPECT_DOUBLE_EQ(o->FindVariableExact(heap.Intern("dropped"))->Value().GetNumber(), 0.25);
}

}  // namespace

// The display tree: placements in depth order, moves, removal, change marks up the parent chain
// and bounds through the matrices.
#include <gtest/gtest.h>

#include <vector>

#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

PlaceObject At(SCharacter* ch, int32_t depth, SObject* parent = nullptr) {
    PlaceObject p;
    p.flags = kPlaceHasCharacter;
    p.character = ch;
    p.depth = depth;
    p.parent = parent;
    return p;
}

TEST(DisplayListTest, PlacementsKeepDepthOrderAndRefuseATakenDepth) {
    DisplayList list(nullptr);
    SCharacter shape;
    shape.bounds = SRECT{0, 100, 0, 50};
    for (int32_t depth : {5, 1, 3, 9}) ASSERT_NE(list.PlaceObjectAt(At(&shape, depth)), nullptr);
    EXPECT_EQ(list.PlaceObjectAt(At(&shape, 3)), nullptr);
    EXPECT_EQ(list.PlaceObjectAt(At(nullptr, 4)), nullptr);
    std::vector<int32_t> depths;
    for (SObject* o = list.Root()->m_bottomChild; o != nullptr; o = o->m_above) {
        depths.push_back(o->m_depth);
        EXPECT_EQ(o->m_parent, list.Root());
    }
    EXPECT_EQ(depths, (std::vector<int32_t>{1, 3, 5, 9}));

    EXPECT_TRUE(list.RemoveObject(nullptr, 3));
    EXPECT_FALSE(list.RemoveObject(nullptr, 3));
    EXPECT_EQ(list.CountChildren(nullptr), 3);
    EXPECT_EQ(list.Root()->FindChild(3), nullptr);
    EXPECT_NE(list.Root()->FindChild(9), nullptr);
}

TEST(DisplayListTest, AMoveChangesOnlyTheGivenFields) {
    DisplayList list(nullptr);
    SCharacter a, b;
    b.type = SCharacter::kSprite;
    PlaceObject first = At(&a, 2);
    first.flags |= kPlaceHasName | kPlaceHasMatrix;
    first.name = "clip";
    first.matrix.a = first.matrix.d = 0x10000;
    first.matrix.tx = 40;
    SObject* o = list.PlaceObjectAt(first);
    ASSERT_NE(o, nullptr);

    PlaceObject move;
    move.flags = kPlaceMove | kPlaceHasRatio;
    move.depth = 2;
    move.ratio = 7;
    EXPECT_EQ(list.PlaceObjectAt(move), o);
    EXPECT_EQ(o->m_ratio, 7);
    EXPECT_EQ(o->m_matrix.tx, 40);
    EXPECT_STREQ(o->m_name, "clip");
    EXPECT_EQ(o->m_character, &a);

    move.flags = kPlaceMove | kPlaceHasCharacter;
    move.character = &b;
    EXPECT_EQ(list.PlaceObjectAt(move), o);
    EXPECT_EQ(o->m_character, &b);
    EXPECT_EQ(o->m_type, SCharacter::kSprite);
    move.depth = 3;
    EXPECT_EQ(list.PlaceObjectAt(move), nullptr);  // nothing there to move
}

TEST(SObjectTest, ModifyMarksTheAncestorsAndBoundsFollowTheMatrices) {
    DisplayList list(nullptr);
    SCharacter box;
    box.bounds = SRECT{0, 100, 0, 50};
    PlaceObject outer = At(&box, 1);
    outer.flags |= kPlaceHasMatrix;
    outer.matrix.a = outer.matrix.d = 0x20000;  // x2
    outer.matrix.tx = 1000;
    SObject* parent = list.PlaceObjectAt(outer);
    PlaceObject inner = At(&box, 1, parent);
    inner.flags |= kPlaceHasMatrix;
    inner.matrix.a = inner.matrix.d = 0x10000;
    inner.matrix.ty = 200;
    SObject* child = list.PlaceObjectAt(inner);
    ASSERT_NE(child, nullptr);

    list.Root()->ClearChanges();
    parent->ClearChanges();
    child->ClearChanges();
    child->Modify(SObject::kChangedDrawing);
    EXPECT_EQ(child->m_changes, SObject::kChangedDrawing);
    EXPECT_EQ(parent->m_changes, SObject::kChangedBelow);
    EXPECT_EQ(list.Root()->m_changes, SObject::kChangedBelow);

    SRECT r;
    parent->CalcBounds(&r, true);
    EXPECT_EQ(r, (SRECT{0, 100, 0, 250}));
    parent->CalcBounds(&r, false);
    EXPECT_EQ(r, (SRECT{1000, 1200, 0, 500}));
    list.Root()->CalcBounds(&r, true);
    EXPECT_EQ(r, (SRECT{1000, 1200, 0, 500}));
    EXPECT_EQ(child->GetDwzVersion(), SObject::kVersionWithoutMovie);
    EXPECT_EQ(child->GetDisplayList(), &list);
}

TEST(DisplayListTest, ScaleFactorsStartAtOneAndReadZeroOutsideTheSet) {
    DisplayList list(nullptr);
    ScaleFactorSet& set = list.m_scaleFactors;
    EXPECT_EQ(set.Get(ScaleFactorSet::kContentsScale), 1.0f);
    set.Set(ScaleFactorSet::kProduct, 2.5f);  // follows the other two only
    set.Set(3, 9.0f);
    EXPECT_EQ(set.Get(ScaleFactorSet::kProduct), 1.0f);
    EXPECT_EQ(set.Get(3), 0.0f);
    EXPECT_EQ(set.Get(-1), 0.0f);
}

TEST(DisplayListTest, TheProductFollowsTheContentsScaleAndTheZoom) {
    ScaleFactorSet set, other;
    set.Set(ScaleFactorSet::kContentsScale, 2.0f);
    set.Set(ScaleFactorSet::kBrowserZoom, 1.25f);
    set.Set(ScaleFactorSet::kBrowserZoom, 0.0f);  // not above 0: ignored
    set.Set(ScaleFactorSet::kContentsScale, -1.0f);
    EXPECT_EQ(set.Get(ScaleFactorSet::kProduct), 2.5f);
    EXPECT_EQ(set.Scale(3), 8);     // 7.5 to even
    EXPECT_EQ(set.Scale(5), 12);    // 12.5 to even
    EXPECT_EQ(set.Unscale(11), 4);  // 4.4
    EXPECT_TRUE(set.Differs(other));
    other.Set(ScaleFactorSet::kContentsScale, 2.0f);
    other.Set(ScaleFactorSet::kBrowserZoom, 1.25f);
    EXPECT_FALSE(set.Differs(other));
}

}  // namespace

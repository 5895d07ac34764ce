// Geometry of the display tree against hand-computed matrices: concatenation down to the stage,
// stage and pixel bounds, hit tests with their cache, colour transforms, and the dirty region.
#include <gtest/gtest.h>

#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/splay/DwzTags.h"

namespace {

GeomMatrix Fixed(int32_t a, int32_t b, int32_t c, int32_t d, int32_t tx, int32_t ty) {
    GeomMatrix m;
    m.a = a, m.b = b, m.c = c, m.d = d, m.tx = tx, m.ty = ty;
    return m;
}

PlaceObject At(SCharacter* character, int32_t depth, SObject* parent, const GeomMatrix& m) {
    PlaceObject p;
    p.flags = kPlaceHasCharacter | kPlaceHasMatrix;
    p.character = character;
    p.depth = depth;
    p.parent = parent;
    p.matrix = m;
    return p;
}

// The stage at a quarter of a twip a device unit, moved by (8, -4); A at (400, 200) in twips,
// 400 by 200; B inside A turned a quarter (x' = -y, y' = x), 100 by 40, so B covers A's
// x -40..0, y 0..100: twips 360..400 by 200..300, device 98..108 by 46..71. A covers device
// 108..208 by 46..96.
struct Scene {
    DisplayList list{nullptr};
    SCharacter boxA, boxB;
    SObject* a = nullptr;
    SObject* b = nullptr;
    Scene() {
        boxA.bounds = {0, 400, 0, 200};
        boxB.bounds = {0, 100, 0, 40};
        list.SetStageMatrix(Fixed(0x4000, 0, 0, 0x4000, 8, -4));
        list.m_stageRect = {0, 2000, 0, 2000};
        a = list.PlaceObjectAt(At(&boxA, 1, nullptr, Fixed(0x10000, 0, 0, 0x10000, 400, 200)));
        b = list.PlaceObjectAt(At(&boxB, 1, a, Fixed(0, 0x10000, -0x10000, 0, 0, 0)));
    }
};

TEST(SObjectGeometryTest, MatricesConcatenateDownToTheStage) {
    Scene s;
    GeomMatrix m;
    s.b->GetConcatenatedMatrix(&m);
    EXPECT_EQ(m, Fixed(0, 0x10000, -0x10000, 0, 400, 200));
    ASSERT_TRUE(s.b->GetStageMatrix(&m));
    EXPECT_EQ(m, Fixed(0, 0x4000, -0x4000, 0, 108, 46));

    // Device (103, 58) back in B's space: (-y + 400) / 4 + 8 = 103, (x + 200) / 4 - 4 = 58.
    SPOINT p{103, 58};
    ASSERT_TRUE(s.b->GetStageMatrix(&m, &p));
    EXPECT_EQ(p, (SPOINT{48, 20}));

    SRECT r;
    ASSERT_TRUE(s.b->GetStageBounds(&r));
    EXPECT_EQ(r, (SRECT{98, 108, 46, 71}));
    ASSERT_TRUE(s.a->GetStageBounds(&r));  // A with B inside it
    EXPECT_EQ(r, (SRECT{98, 208, 46, 96}));
    // At 4 device units a pixel: the start rounds down, the size up.
    s.b->GetPixelBounds(&r);
    EXPECT_EQ(r, (SRECT{24, 27, 11, 18}));

    EXPECT_TRUE(s.b->HasAncestor(s.a));
    EXPECT_TRUE(s.b->HasAncestor(s.list.Root()));
    EXPECT_FALSE(s.a->HasAncestor(s.b));

    SObject loose(nullptr, &s.list);  // on no tree
    EXPECT_FALSE(loose.GetStageMatrix(&m));
    EXPECT_FALSE(loose.GetStageBounds(&r));
    EXPECT_TRUE(SRECT::IsEmpty(r));
}

TEST(SObjectGeometryTest, HitTestsFindTheTopmostVisibleObject) {
    Scene s;
    struct Case {
        SPOINT twips;
        SObject* expected;
    };
    const Case cases[] = {
        {{380, 250}, s.b},                             // device (103, 58): inside B only
        {{600, 300}, s.a},                             // (158, 71)
        {{360, 200}, s.b},                             // B's corner, edges included
        {{356, 250}, nullptr},                         // (97, 58): left of B
        {{300, 300}, nullptr}, {{2500, 10}, nullptr},  // outside the stage
    };
    for (const Case& c : cases) {
        EXPECT_EQ(s.list.HitTestPoint(c.twips, 0), c.expected) << c.twips.x << "," << c.twips.y;
        s.list.ClearHitCache();
    }

    // C above A over the same area; hidden, masks and clip layers are passed over.
    SObject* c = s.list.PlaceObjectAt(At(&s.boxA, 2, nullptr, Fixed(0x10000, 0, 0, 0x10000, 400, 200)));
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), c);
    EXPECT_EQ(s.list.HitTestPoint({380, 250}, 0), s.b);  // B is A's, below C, but C does not cover it
    for (uint32_t flag : {SObject::kVisible, 0u}) {
        c->m_flags = flag == 0 ? SObject::kVisible | SObject::kIsMask : 0;
        c->Modify(SObject::kChangedDrawing);
        EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), s.a);
    }
    c->m_flags = SObject::kVisible;
    c->m_clipDepth = 5;
    c->Modify(SObject::kChangedDrawing);
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), s.a);
    EXPECT_EQ(s.list.FindObjectAtPoint({158, 71}), s.a);
}

TEST(SObjectGeometryTest, TheHitCacheAnswersAgainUntilTheTreeChanges) {
    Scene s;
    SObject* c = s.list.PlaceObjectAt(At(&s.boxA, 2, nullptr, Fixed(0x10000, 0, 0, 0x10000, 400, 200)));
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), c);
    c->m_flags = 0;  // changed without telling: the cached answer stands
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), c);
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 1), s.a);  // other flags: asked afresh
    c->m_flags = SObject::kVisible;
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), c);
    // Removing the cached object forgets the answer instead of keeping a dangling one.
    ASSERT_TRUE(s.list.RemoveObject(nullptr, 2));
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), s.a);
    s.list.SetStageMatrix(Fixed(0x10000, 0, 0, 0x10000, 0, 0));
    EXPECT_EQ(s.list.HitTestPoint({600, 300}, 0), s.a);
    EXPECT_EQ(s.list.HitTestPoint({380, 250}, 0), s.b);
    EXPECT_EQ(s.list.HitTestPoint({1000, 1000}, 0), nullptr);
}

TEST(SObjectGeometryTest, ColorTransformsConcatenateUpTheTree) {
    Scene s;
    s.a->m_cxform.kind = ColorTransformRecord::kHasMultiply;
    s.a->m_cxform.aMul = 128;
    s.b->m_cxform.kind = ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd;
    s.b->m_cxform.aMul = 128;
    s.b->m_cxform.aAdd = 10;
    s.b->m_cxform.rAdd = -20;
    ColorTransformRecord r;
    s.b->GetConcatenatedColorTransform(&r);
    EXPECT_EQ(r.aMul, 64);
    EXPECT_EQ(r.aAdd, 5);  // A halves B's output
    EXPECT_EQ(r.rMul, 256);
    EXPECT_EQ(r.rAdd, -20);
    EXPECT_EQ(r.kind, ColorTransformRecord::kHasMultiply | ColorTransformRecord::kHasAdd);
}

TEST(SObjectGeometryTest, ChangesDirtyTheCoveredArea) {
    Scene s;
    EXPECT_EQ(s.list.DirtyBounds().xmin, SRECT::kUnboundedMin);  // the new stage matrix
    s.list.ResetDirty();
    EXPECT_TRUE(SRECT::IsEmpty(s.list.DirtyBounds()));
    s.b->m_devBounds = {98, 108, 46, 71};
    s.b->Modify(SObject::kChangedDrawing);
    EXPECT_EQ(s.list.DirtyBounds(), (SRECT{98, 108, 46, 71}));
    EXPECT_TRUE(s.b->m_flags & SObject::kTelemetryModified);
    const SRECT extra{0, 10, 200, 210};
    s.b->Modify(SObject::kChangedDrawing, &extra);
    EXPECT_EQ(s.list.DirtyBounds(), (SRECT{0, 108, 46, 210}));

    s.list.ResetDirty();
    s.a->m_devBounds = {108, 208, 46, 96};
    s.list.ClearChildren(s.a);  // B goes: its area and A's
    EXPECT_EQ(s.list.DirtyBounds(), (SRECT{98, 208, 46, 96}));
    s.list.ResetDirty();
    ASSERT_TRUE(s.list.RemoveObject(nullptr, 1));
    EXPECT_EQ(s.list.DirtyBounds(), (SRECT{108, 208, 46, 96}));
    s.list.ResetDirty();
    s.list.SetStageMatrix(Fixed(0x4000, 0, 0, 0x4000, 8, -4));  // unchanged
    EXPECT_TRUE(SRECT::IsEmpty(s.list.DirtyBounds()));
}

TEST(SObjectGeometryTest, TheCameraScalesAndAlignsTheSourceInTheView) {
    // 550 by 400 pixels of movie in a view of 1100 by 600 at antialias factor 4: the view is
    // 4400 by 2400 device units, 0.4 of a source twip wide and 0.3 high.
    const SRECT movie{0, 11000, 0, 8000};
    struct Case {
        SRECT view;
        uint32_t mode;
        float a, d;
        int32_t tx, ty;
    };
    const Case cases[] = {
        {{0, 1100, 0, 600}, DisplayList::kShowAll, 0.3f, 0.3f, 548, 0},  // centred 550, down to 548
        {{0, 1100, 0, 600}, DisplayList::kNoBorder, 0.4f, 0.4f, 0, -400},
        {{0, 1100, 0, 600}, DisplayList::kExactFit, 0.4f, 0.3f, 0, 0},
        {{0, 1100, 0, 600}, DisplayList::kNoScale, 0.2f, 0.2f, 1100, 400},  // 4 / 20 a twip
        {{0, 1100, 0, 600}, DisplayList::kNoScale | DisplayList::kAlignLeft | DisplayList::kAlignTop, 0.2f, 0.2f, 0, 0},
        {{0, 1100, 0, 600},
         DisplayList::kNoScale | DisplayList::kAlignRight | DisplayList::kAlignBottom,
         0.2f,
         0.2f,
         2200,
         800},
        {{10, 1110, 20, 620}, DisplayList::kNoScale | DisplayList::kNoAlignment, 0.2f, 0.2f, -40, -80},
        {{10, 1110, 20, 620}, DisplayList::kExactFit | DisplayList::kAlignLeft, 0.4f, 0.3f, 40, 80},
        // Within two pixels of the movie's aspect: both scales kept.
        {{0, 551, 0, 400}, DisplayList::kShowAll, 2204.0f / 11000.0f, 0.2f, 0, 0},
        {SRECT{}, DisplayList::kShowAll, 0.2f, 0.2f, 0, 0},  // no view: the movie's own size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        DisplayList list(nullptr);
        list.SetCamera(movie, c.view, 2, c.mode);
        GeomMatrix m;
        list.GetStageMatrix(&m);
        EXPECT_FLOAT_EQ(static_cast<float>(m.GetA()), c.a);
        EXPECT_FLOAT_EQ(static_cast<float>(m.GetD()), c.d);
        EXPECT_EQ(m.b, 0);
        EXPECT_EQ(m.c, 0);
        EXPECT_EQ(m.tx, c.tx);
        EXPECT_EQ(m.ty, c.ty);
        EXPECT_EQ(DisplayList::GetAntialiasFactor(&list, nullptr), 4);
    }
}

// The camera gives the stage rectangle the view shows, letterbox and crop included, and pointer
// queries inside it find objects.
TEST(SObjectGeometryTest, TheCameraSetsTheStageRectangleTheViewShows) {
    const SRECT movie{0, 11000, 0, 8000};
    const struct {
        uint32_t mode;
        SRECT stage;
    } cases[] = {
        {DisplayList::kShowAll, {-1827, 12840, 0, 8000}},  // bars left and right
        {DisplayList::kNoBorder, {0, 11000, 1000, 7000}},  // top and bottom cut
        {DisplayList::kNoScale | DisplayList::kAlignLeft | DisplayList::kAlignTop, {0, 22000, 0, 12000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        DisplayList list(nullptr);
        list.SetCamera(movie, {0, 1100, 0, 600}, 2, c.mode);
        EXPECT_NEAR(list.m_stageRect.xmin, c.stage.xmin, 1);
        EXPECT_NEAR(list.m_stageRect.xmax, c.stage.xmax, 1);
        EXPECT_NEAR(list.m_stageRect.ymin, c.stage.ymin, 1);
        EXPECT_NEAR(list.m_stageRect.ymax, c.stage.ymax, 1);
    }
    DisplayList list(nullptr);
    SCharacter box;
    box.bounds = {0, 1000, 0, 1000};
    list.SetCamera(movie, {0, 1100, 0, 600}, 2, DisplayList::kShowAll);
    // In the left bar, outside the movie's frame but shown.
    SObject* bar = list.PlaceObjectAt(At(&box, 1, nullptr, Fixed(0x10000, 0, 0, 0x10000, -1500, 0)));
    EXPECT_EQ(list.HitTestPoint({-1000, 500}, 0), bar);
    EXPECT_EQ(list.HitTestPoint({-2000, 500}, 0), nullptr);  // left of what the view shows
}

TEST(SObjectGeometryTest, TheCameraFollowsQualityScaleFactorsAndSkipsRepeats) {
    DisplayList list(nullptr);
    list.m_scaleFactors.Set(ScaleFactorSet::kContentsScale, 2.0f);
    list.m_contentScale = 1.5f;
    list.SetCamera({0, 11000, 0, 8000}, {0, 1100, 0, 600}, 0, DisplayList::kNoScale | DisplayList::kAlignLeft);
    GeomMatrix m;
    list.GetStageMatrix(&m);
    EXPECT_FLOAT_EQ(static_cast<float>(m.GetA()), 0.15f);  // 1 * 1.5 * 2 / 20
    EXPECT_EQ(DisplayList::GetAntialiasFactor(&list, nullptr), 1);
    EXPECT_EQ(list.m_bitmapFlags, 0u);  // level 0: no smoothing

    list.m_bestBitmapFiltering = true;
    list.SetCamera({0, 11000, 0, 8000}, {0, 1100, 0, 600}, 4, DisplayList::kExactFit);
    EXPECT_EQ(DisplayList::GetAntialiasFactor(&list, nullptr), 16);
    EXPECT_EQ(list.m_bitmapFlags, DisplayList::kBitmapSmoothing | DisplayList::kBitmapBestFiltering);
    list.ResetDirty();
    list.SetCamera({0, 11000, 0, 8000}, {0, 1100, 0, 600}, 4, DisplayList::kExactFit);
    EXPECT_TRUE(SRECT::IsEmpty(list.DirtyBounds()));  // nothing changed
    list.SetCamera({0, 10, 0, 10}, {0, 100, 0, 50}, 0, DisplayList::kExactFit);
    list.GetStageMatrix(&m);
    EXPECT_FLOAT_EQ(static_cast<float>(m.GetA()), 6.25f);  // a source below 16 twips counts as 16
    EXPECT_FLOAT_EQ(static_cast<float>(m.GetD()), 3.125f);
    EXPECT_FALSE(SRECT::IsEmpty(list.DirtyBounds()));
}

}  // namespace

// The services of display objects: the legacy transform properties, bounds in every space,
// colour transforms, masks and single line edges.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/DisplayBounds.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sdisplay/GraphicsDataCollection.h"
#include "core/sdisplay/LegacyTransform.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/REdge.h"
#include "core/sobject/SObject.h"
#include "platform/PlayerTrace.h"

namespace {

class ObjectServicesTest : public ::testing::Test {
protected:
    ObjectServicesTest() : display(&player) {}
    SObject* Child(SObject* parent, int32_t depth) {
        SObject* o = new SObject(&player, &display);
        o->m_depth = depth;
        o->m_parent = parent;
        SObject** link = &parent->m_bottomChild;
        while (*link != nullptr) link = &(*link)->m_above;
        *link = o;
        return o;
    }
    // A drawn rectangle in twips.
    static void Rect(SObject* o, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        DrawingCommandList* list = DrawingCommandList::Ensure(o);
        list->BeginFill(o, 0xFF0000, false, 100);
        list->MoveTo(o, x0, y0);
        list->LineTo(o, x1, y0);
        list->LineTo(o, x1, y1);
        list->LineTo(o, x0, y1);
        list->EndFill(o);
    }
    static GeomMatrix Float(double a, double b, double c, double d, int32_t tx = 0, int32_t ty = 0) {
        GeomMatrix m;
        m.kind = GeomMatrix::kFloat;
        m.Set(a, b, c, d, tx, ty);
        return m;
    }

    CorePlayer player;
    DisplayList display;
};

TEST_F(ObjectServicesTest, SetMatrixDecomposesIntoScalesAndRotation) {
    struct Case {
        const char* what;
        GeomMatrix m;
        double xScale, yScale, rotation;
    };
    const Case cases[] = {
        {"identity", Float(1, 0, 0, 1), 100, 100, 0},
        {"wider by the fast path", Float(2, 0, 0, 1), 200, 100, 0},
        {"taller by the fast path", Float(1, 0, 0, -1), 100, -100, 0},
        {"a quarter turn", Float(0, 1, -1, 0), 100, 100, 90},
        {"mirrored on both axes: a half turn", Float(-1, 0, 0, -1), 100, 100, 180},
        {"mirrored on one axis", Float(-1, 0, 0, 2), 100, -200, 180},
    };
    for (const Case& c : cases) {
        SObject* o = Child(display.Root(), 1);
        LegacyTransform::SetMatrix(o, c.m);
        EXPECT_NEAR(o->m_xScale, c.xScale, 1e-4) << c.what;
        EXPECT_NEAR(o->m_yScale, c.yScale, 1e-4) << c.what;
        EXPECT_NEAR(o->m_rotation, c.rotation, 1e-4) << c.what;
        display.RemoveObject(display.Root(), 1);
    }
    SObject* turned = Child(display.Root(), 1);
    LegacyTransform::SetMatrix(turned, Float(0, 1, -1, 0));
    EXPECT_EQ(turned->m_xAxisAngle, 90 << 16);
    EXPECT_EQ(turned->m_yAxisAngle, turned->m_xAxisAngle);  // no skew
}

TEST_F(ObjectServicesTest, LegacyPropertiesRebuildTheMatrix) {
    SObject* o = Child(display.Root(), 1);
    Rect(o, 0, 0, 2000, 1000);  // 100 x 50 pixels
    LegacyTransform::SetMatrix(o, Float(1, 0, 0, 1, 300, 400));

    ASSERT_TRUE(LegacyTransform::SetLegacyTransformProperty(o, LegacyTransform::kWidth, 50));
    EXPECT_NEAR(o->m_xScale, 50, 1e-9);
    EXPECT_NEAR(o->m_yScale, 100, 1e-9);
    EXPECT_NEAR(o->m_matrix.GetA(), 0.5, 1e-4);
    EXPECT_EQ(o->m_matrix.tx, 300);  // the translation stays

    ASSERT_TRUE(LegacyTransform::SetLegacyTransformProperty(o, LegacyTransform::kRotation, 450));
    EXPECT_EQ(o->m_rotation, 450);  // kept beyond what the matrix can carry back
    EXPECT_NEAR(o->m_matrix.GetA(), 0, 1e-4);
    EXPECT_NEAR(o->m_matrix.GetB(), 0.5, 1e-4);
    EXPECT_NEAR(o->m_matrix.GetC(), -1, 1e-4);

    ASSERT_TRUE(LegacyTransform::SetLegacyTransformProperty(o, LegacyTransform::kXScale,
                                                            std::numeric_limits<double>::quiet_NaN()));
    EXPECT_EQ(o->m_matrix.GetA(), 0);
    EXPECT_EQ(o->m_matrix.GetB(), 0);
    EXPECT_FALSE(LegacyTransform::SetLegacyTransformProperty(o, 5, 1));
}

TEST_F(ObjectServicesTest, BoundsInEverySpace) {
    SObject* parent = Child(display.Root(), 1);
    parent->m_matrix = Float(1, 0, 0, 1, 1000, 0);
    SObject* child = Child(parent, 1);
    Rect(child, 0, 0, 100, 50);
    child->m_matrix = Float(2, 0, 0, 2, 10, 20);
    Child(parent, 2);  // empty: changes nothing
    SObject* other = Child(display.Root(), 2);
    other->m_matrix = Float(1, 0, 0, 1, 500, 500);

    SRECT r;
    DisplayBounds::GetBounds(child, true, &r);
    EXPECT_EQ(r, (SRECT{0, 100, 0, 50}));
    DisplayBounds::BoundsIn(child, nullptr, &r);
    EXPECT_EQ(r, (SRECT{10, 210, 20, 120}));
    DisplayBounds::BoundsIn(parent, nullptr, &r);
    EXPECT_EQ(r, (SRECT{1010, 1210, 20, 120}));
    DisplayBounds::BoundsIn(child, other, &r);
    EXPECT_EQ(r, (SRECT{510, 710, -480, -380}));
    DisplayBounds::CalcBoundsInSpace(parent, GeomMatrix(), &r, true, false);
    EXPECT_EQ(r, (SRECT{10, 210, 20, 120}));

    // A scroll rectangle bounds the object and its children to itself.
    SObjectCachedSurface scroll;
    scroll.scrolls = true;
    scroll.scrollX = 40, scroll.scrollY = 10, scroll.scrollWidth = 60, scroll.scrollHeight = 30;
    parent->m_cachedSurface = &scroll;
    DisplayBounds::BoundsIn(parent, nullptr, &r);
    EXPECT_EQ(r, (SRECT{1000, 1060, 0, 30}));
    DisplayBounds::BoundsIn(parent, other, &r);
    EXPECT_EQ(r, (SRECT{500, 560, -500, -470}));
    parent->m_cachedSurface = nullptr;

    // A stroke widens the bounds with strokes only.
    DrawingCommandList* list = DrawingCommandList::Of(child);
    list->LineStyle(child, 2, 0, false, 0, 100, 0);
    list->MoveTo(child, 0, 0);
    list->LineTo(child, 100, 0);
    DisplayBounds::GetBounds(child, true, &r);
    EXPECT_EQ(r, (SRECT{-20, 120, -20, 50}));
    DisplayBounds::GetBounds(child, false, &r);
    EXPECT_EQ(r, (SRECT{0, 100, 0, 50}));
}

TEST_F(ObjectServicesTest, MasksLinkBothWaysAndReleaseEarlierPartners) {
    SObject* a = Child(display.Root(), 1);
    SObject* m1 = Child(display.Root(), 2);
    SObject* m2 = Child(display.Root(), 3);
    EXPECT_FALSE(DisplaySetters::SetMask(a, a));
    EXPECT_EQ(a->m_maskPartner, nullptr);

    m1->m_clipDepth = 5;  // a clip layer becomes a mask: no clip depth any more
    ASSERT_TRUE(DisplaySetters::SetMask(a, m1));
    EXPECT_EQ(a->m_maskPartner, m1);
    EXPECT_EQ(m1->m_maskPartner, a);
    EXPECT_TRUE(m1->m_flags & SObject::kIsMask);
    EXPECT_EQ(m1->m_clipDepth, 0);

    ASSERT_TRUE(DisplaySetters::SetMask(a, m2));
    EXPECT_EQ(m1->m_maskPartner, nullptr);
    EXPECT_FALSE(m1->m_flags & SObject::kIsMask);
    EXPECT_EQ(m2->m_maskPartner, a);

    // m2 was a mask; as the masked object of another it loses that role.
    SObject* b = Child(display.Root(), 4);
    ASSERT_TRUE(DisplaySetters::SetMask(m2, b));
    EXPECT_EQ(a->m_maskPartner, nullptr);
    EXPECT_FALSE(m2->m_flags & SObject::kIsMask);
    EXPECT_EQ(b->m_maskPartner, m2);

    ASSERT_TRUE(DisplaySetters::SetMask(m2, nullptr));
    EXPECT_EQ(b->m_maskPartner, nullptr);
    EXPECT_FALSE(b->m_flags & SObject::kIsMask);
}

TEST_F(ObjectServicesTest, ColorTransformsLineEdgesAndChains) {
    SObject* o = Child(display.Root(), 1);
    ColorTransform half;
    half.channel[ColorTransform::kAlpha].mul = 128;
    half.UpdateKind();
    EXPECT_TRUE(DisplaySetters::SetColorTransform(o, half));
    EXPECT_FALSE(DisplaySetters::SetColorTransform(o, half));
    EXPECT_EQ(o->m_cxform.aMul, 128);

    REdge* edges = nullptr;
    DisplaySetters::AddLineEdge(SPOINT{0, 10}, SPOINT{0, 0}, nullptr, REdge::kRuleToggle, &edges, nullptr);
    ASSERT_NE(edges, nullptr);
    EXPECT_EQ(edges->anchor1, (SPOINT{0, 0}));
    EXPECT_EQ(edges->anchor2, (SPOINT{0, 10}));
    EXPECT_EQ(edges->control, (SPOINT{0, 5}));
    EXPECT_EQ(edges->dir, -1);
    DisplaySetters::AddLineEdge(SPOINT{0, 10}, SPOINT{40, 10}, nullptr, REdge::kRuleToggle, &edges, nullptr);
    EXPECT_EQ(edges->next, nullptr);  // level: nothing added
    // While graphics data is collected a level line is kept.
    display.collectingGraphicsData = true;
    DisplaySetters::AddLineEdge(SPOINT{0, 10}, SPOINT{40, 10}, nullptr, REdge::kRuleToggle, &edges, nullptr, &display);
    display.collectingGraphicsData = false;
    ASSERT_NE(edges->next, nullptr);
    EXPECT_EQ(edges->anchor2, (SPOINT{40, 10}));
    EXPECT_EQ(edges->dir, 1);
    REdge::FreeList(edges);

    // An object made by script and never placed belongs to no movie.
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    SObject loose(&player, &display);
    EXPECT_EQ(DisplaySetters::GetToplevel(&loose), nullptr);
    SetPlayerTraceObserver(nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("SObject has NULL parent pointer"), std::string::npos);

    SObject* inner = Child(o, 1);
    SObject* owner = Child(display.Root(), 2);
    EXPECT_FALSE(DisplaySetters::IsOnChain(inner, nullptr, owner));
    EXPECT_TRUE(DisplaySetters::IsOnChain(inner, inner, display.Root()));
}

}  // namespace

#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"

namespace {

using Aux = SObjectAuxiliaryData;

TEST_F(ObjectServicesTest, OptionalPropertiesAreCopiedOnFirstDifferingWrite) {
    SObject* a = Child(display.Root(), 1);
    SObject* b = Child(display.Root(), 2);
    // Defaults stored: nothing is copied.
    Aux::SetTabIndex(a, -1);
    Aux::SetScale9Grid(a, SRECT{});
    SRECT otherEmpty;
    otherEmpty.xmax = 5;  // empty by its xmin, whatever else it holds
    Aux::SetScale9Grid(a, otherEmpty);
    Aux::SetFocusRect(a, -1);
    Aux::SetBlendShader(a, nullptr);
    EXPECT_FALSE(Aux::IsPrivate(a));

    Aux::SetTabIndex(a, 3);
    ASSERT_TRUE(Aux::IsPrivate(a));
    EXPECT_EQ(Aux::Read(a).tabIndex, 3);
    EXPECT_FALSE(Aux::IsPrivate(b));  // the other object still reads the defaults
    EXPECT_EQ(Aux::Read(b).tabIndex, -1);
    EXPECT_EQ(Aux::Defaults().tabIndex, -1);
    Aux::ClearTabIndex(a);
    EXPECT_EQ(Aux::Read(a).tabIndex, -1);

    // The focus rectangle keeps the other render flags.
    Aux::SetRenderFlag8(b);
    ASSERT_TRUE(Aux::IsPrivate(b));
    Aux::SetFocusRect(b, 1);
    EXPECT_EQ(Aux::GetFocusRect(b), 1);
    Aux::SetFocusRect(b, -1);
    EXPECT_EQ(Aux::GetFocusRect(b), -1);
    EXPECT_TRUE(Aux::Read(b).renderFlags & Aux::kRenderFlag8);
    Aux::SetRenderFlag8(b, false);
    EXPECT_FALSE(Aux::Read(b).renderFlags & Aux::kRenderFlag8);

    // Placement's fields mark the object changed only when they change.
    a->m_changes = 0;
    Aux::SetBlendMode(a, a->m_blendMode);
    EXPECT_EQ(a->m_changes, 0u);
    Aux::SetBlendMode(a, 3);
    EXPECT_TRUE(a->m_changes & SObject::kChangedDrawing);
}

TEST_F(ObjectServicesTest, BlendModesByNameAndNumber) {
    EXPECT_EQ(Aux::BlendModeName(0), nullptr);
    EXPECT_STREQ(Aux::BlendModeName(1), "normal");
    EXPECT_STREQ(Aux::BlendModeName(14), "hardlight");
    EXPECT_EQ(Aux::BlendModeName(15), nullptr);
    EXPECT_EQ(Aux::ParseBlendMode("multiply"), 3);
    EXPECT_EQ(Aux::ParseBlendMode("12"), 12);
    EXPECT_EQ(Aux::ParseBlendMode("shiny"), -1);
    EXPECT_EQ(Aux::ParseBlendMode("99"), -1);
    EXPECT_EQ(Aux::ParseBlendMode(""), -1);
}

// Each node bound to a script object carries its two listener counts as that object.
struct Listeners {
    int32_t touch = 0, gesture = 0;
};
void NodeListeners(const SObject* node, int32_t* touch, int32_t* gesture) {
    const auto* listeners = static_cast<const Listeners*>(node->GetScriptObject());
    *touch = listeners->touch;
    *gesture = listeners->gesture;
}

// A subtree's counts add up its own script object's and every descendant's, nodes without a
// script object counting nothing but still passing on their children's.
TEST_F(ObjectServicesTest, ListenerCountsOfASubtree) {
    auto* previous = DisplaySetters::s_hooks.listenerCounts;
    DisplaySetters::s_hooks.listenerCounts = NodeListeners;
    Listeners top{1, 0}, deep{2, 3}, side{0, 4};
    SObject* a = Child(display.Root(), 1);
    a->SetScriptObject(&top);
    SObject* plain = Child(a, 1);  // no script object
    SObject* b = Child(plain, 1);
    b->SetScriptObject(&deep);
    SObject* c = Child(a, 2);
    c->SetScriptObject(&side);
    SObject* elsewhere = Child(display.Root(), 2);
    elsewhere->SetScriptObject(&side);

    int32_t first = -1, second = -1;
    DisplaySetters::CountFrameListeners(a, &first, &second);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 7);
    DisplaySetters::CountFrameListeners(plain, &first, &second);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    DisplaySetters::CountFrameListeners(display.Root(), &first, &second);
    EXPECT_EQ(first, 3);
    EXPECT_EQ(second, 11);
    // Without the bindings nothing counts.
    DisplaySetters::s_hooks.listenerCounts = nullptr;
    DisplaySetters::CountFrameListeners(a, &first, &second);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    DisplaySetters::s_hooks.listenerCounts = previous;
    for (SObject* o : {a, b, c, elsewhere}) o->SetScriptObject(nullptr);
}

}  // namespace

// readGraphicsData's walk: an invisible object gives nothing; children are read through their
// matrices only when the object has a script object, and only those with script objects that it
// may read; the display list collects until the walk ends.
TEST_F(ObjectServicesTest, GraphicsDataWalkReadsTheChildrenItsScriptObjectMayRead) {
    int owners[3] = {};
    SObject* parent = Child(display.Root(), 1);
    Rect(parent, 0, 0, 20, 20);
    SObject* readable = Child(parent, 1);
    readable->m_matrix.tx = 100;
    Rect(readable, 0, 0, 20, 20);
    SObject* refused = Child(parent, 2);
    Rect(refused, 0, 0, 40, 40);
    SObject* unscripted = Child(parent, 3);
    Rect(unscripted, 0, 0, 60, 60);
    readable->SetScriptObject(&owners[0]);
    refused->SetScriptObject(&owners[1]);
    static const SObject* s_refused = nullptr;
    s_refused = refused;
    DisplaySetters::s_hooks.mayReadDrawing = [](const SObject*, const SObject* target) { return target != s_refused; };

    // The x of every move of the records: one subpath per drawing read.
    auto moves = [](const std::vector<double>& records) {
        std::vector<double> xs;
        for (size_t i = 0; i + 2 < records.size(); ++i) {
            // A solid fill's segment: 0, rule, stroke, width, 0, colour, alpha, then the path.
            if (records[i] == 0 && i + 7 < records.size() && records[i + 4] == 0) {
                i += 7;
                while (i + 2 < records.size() && records[i] != 0) {
                    if (records[i] == 1) xs.push_back(records[i + 1]);
                    i += records[i] == 3 ? 5 : 3;
                }
                --i;
            }
        }
        return xs;
    };
    struct Case {
        const char* what;
        bool scripted, recurse, visible;
        std::vector<double> xs;
    };
    const Case cases[] = {
        {"no recursion", true, false, true, {0}},
        {"the readable child through its matrix", true, true, true, {0, 100}},
        {"no script object: no children", false, true, true, {0}},
        {"invisible", true, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        parent->SetScriptObject(c.scripted ? &owners[2] : nullptr);
        parent->m_flags = c.visible ? parent->m_flags | SObject::kVisible : parent->m_flags & ~SObject::kVisible;
        const std::vector<double> records = GraphicsDataCollection::Collect(parent, c.recurse, nullptr);
        EXPECT_EQ(display.collectingGraphicsData, c.visible);
        EXPECT_EQ(display.collectingGraphicsDataEdges, c.visible);
        GraphicsDataCollection::End(parent);
        EXPECT_FALSE(display.collectingGraphicsData);
        EXPECT_FALSE(display.collectingGraphicsDataEdges);
        EXPECT_EQ(moves(records), c.xs);
    }
    DisplaySetters::s_hooks.mayReadDrawing = nullptr;
    for (SObject* o : {parent, readable, refused}) o->SetScriptObject(nullptr);
}

// A legacy movie's root gets the script object the bindings make for it, held weakly; without
// bindings, or when they make none, the root keeps none.
TEST_F(ObjectServicesTest, ALegacyMoviesRootIsGivenTheScriptObjectTheBindingsMake) {
    static int s_made = 0;
    static const SObject* s_askedFor = nullptr;
    SObject* root = Child(display.Root(), 1);
    EXPECT_EQ(DisplaySetters::CreateLegacyMovieScriptObject(root), nullptr);

    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) { lines.emplace_back(line); });
    DisplaySetters::s_hooks.makeLegacyMovieObject = [](SObject* node, PlayerToplevel*) -> void* {
        s_askedFor = node;
        return nullptr;
    };
    EXPECT_EQ(DisplaySetters::CreateLegacyMovieScriptObject(root), nullptr);
    EXPECT_EQ(s_askedFor, root);
    EXPECT_EQ(root->GetScriptObject(), nullptr);
    EXPECT_EQ(root->m_flags & SObject::kWeakScriptObject, 0u);

    DisplaySetters::s_hooks.makeLegacyMovieObject = [](SObject*, PlayerToplevel*) -> void* { return &s_made; };
    EXPECT_EQ(DisplaySetters::CreateLegacyMovieScriptObject(root), &s_made);
    DisplaySetters::s_hooks.makeLegacyMovieObject = nullptr;
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(root->GetScriptObject(), &s_made);
    EXPECT_NE(root->m_flags & SObject::kWeakScriptObject, 0u);
    // A root that belongs to no movie finds no toplevel, and says so each time.
    ASSERT_EQ(lines.size(), 2u);
    for (const std::string& line : lines) EXPECT_NE(line.find("SObject has NULL parent pointer"), std::string::npos);
    root->SetScriptObject(nullptr);
}

// The glyph settings record of a text object is made once by the text code's maker and kept with
// the object; without a maker there is none, and the shared defaults are never written.
TEST_F(ObjectServicesTest, AGlyphRendererIsMadeOnFirstNeedAndKeptWithTheObject) {
    struct Record final : ObjectGlyphRenderer {
        int32_t serial = 0;
    };
    static int32_t s_made = 0;
    SObject* text = Child(display.Root(), 1);
    EXPECT_EQ(SObjectAuxiliaryData::GetGlyphRenderer(text), nullptr);
    EXPECT_FALSE(SObjectAuxiliaryData::IsPrivate(text));

    s_made = 0;
    const SObjectAuxiliaryData::MakeGlyphRendererEntry make =
        [](const SObject*) -> std::unique_ptr<ObjectGlyphRenderer> {
        auto r = std::make_unique<Record>();
        r->serial = ++s_made;
        return r;
    };
    ObjectGlyphRenderer* first = SObjectAuxiliaryData::GetGlyphRenderer(text, make);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(SObjectAuxiliaryData::GetGlyphRenderer(text, make), first);
    EXPECT_EQ(s_made, 1);
    EXPECT_TRUE(SObjectAuxiliaryData::IsPrivate(text));
    EXPECT_EQ(SObjectAuxiliaryData::Defaults().glyphRenderer, nullptr);

    auto replacement = std::make_unique<Record>();
    replacement->serial = 99;
    SObjectAuxiliaryData::SetGlyphRenderer(text, std::move(replacement));
    EXPECT_EQ(static_cast<Record*>(SObjectAuxiliaryData::GetGlyphRenderer(text, make))->serial, 99);
    // Cleared, the next need makes a new one; a reader that makes none finds none.
    SObjectAuxiliaryData::SetGlyphRenderer(text, nullptr);
    EXPECT_EQ(SObjectAuxiliaryData::GetGlyphRenderer(text), nullptr);
    EXPECT_EQ(static_cast<Record*>(SObjectAuxiliaryData::GetGlyphRenderer(text, make))->serial, 2);
}

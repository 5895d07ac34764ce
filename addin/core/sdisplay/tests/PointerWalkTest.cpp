// The pointer's hit test over script content, on a hand-built tree whose nodes carry what the
// script bindings would tell of them: nested Sprites, mouseChildren and mouseEnabled turned off,
// a hidden hit area, a script button and the stage's own mouseChildren.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sdisplay/CachedSurfaceRecord.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sdisplay/DrawingCommandList.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

constexpr int32_t kSize = 40;  // pixels
using Facts = DisplayHitTest::ScriptMouseFacts;

// The facts hang off each node as its bound script object would.
bool NodeFacts(SObject* node, Facts* out) {
    const auto* facts = static_cast<const Facts*>(node->GetScriptObject());
    if (facts == nullptr) return false;
    *out = *facts;
    return true;
}

Facts Sprite() {
    Facts f;
    f.interactive = f.container = true;
    return f;
}

class PointerWalkTest : public ::testing::Test {
protected:
    PointerWalkTest() : display(&player) {
        display.SetCamera(SRECT{0, kSize * 20, 0, kSize * 20}, SRECT{0, kSize, 0, kSize}, 2, DisplayList::kShowAll);
        previous = DisplaySetters::s_hooks.scriptMouseFacts;
        DisplaySetters::s_hooks.scriptMouseFacts = NodeFacts;
        Bind(display.Root(), "stage", Sprite());
    }
    ~PointerWalkTest() override {
        DisplaySetters::s_hooks.scriptMouseFacts = previous;
        for (auto& [node, name] : names) node->SetScriptObject(nullptr);
    }

    // A node bound to a script object with the facts, drawing a rectangle (pixels) when given one.
    SObject* Node(SObject* parent, const char* name, const Facts& facts, int32_t x0 = 0, int32_t y0 = 0, int32_t x1 = 0,
                  int32_t y1 = 0) {
        // Nodes script makes have no list of their own.
        SObject* o = new SObject(&player, scriptMade ? nullptr : &display);
        o->m_parent = parent;
        SObject** link = &parent->m_bottomChild;
        int32_t depth = 1;
        for (; *link != nullptr; link = &(*link)->m_above) depth = (*link)->m_depth + 1;
        o->m_depth = depth;
        *link = o;
        if (x1 > x0) {
            DrawingCommandList* list = DrawingCommandList::Ensure(o);
            list->BeginFill(o, 0x336699, false, 100);
            list->MoveTo(o, x0 * 20, y0 * 20);
            list->LineTo(o, x1 * 20, y0 * 20);
            list->LineTo(o, x1 * 20, y1 * 20);
            list->LineTo(o, x0 * 20, y1 * 20);
            list->EndFill(o);
        }
        Bind(o, name, facts);
        return o;
    }
    void Bind(SObject* node, const char* name, const Facts& facts) {
        this->facts.push_back(std::make_unique<Facts>(facts));
        node->SetScriptObject(this->facts.back().get());
        names[node] = name;
    }
    Facts& FactsOf(SObject* node) { return *static_cast<Facts*>(node->GetScriptObject()); }
    // The pointer's target at a stage pixel, by name; "" for none.
    std::string At(int32_t x, int32_t y) {
        SObject* hit = hits.HitTestPoint(&display, x * 20, y * 20);
        return hit == nullptr ? "" : names.at(hit);
    }

    CorePlayer player;
    DisplayList display;
    DisplayHitTest hits;
    bool scriptMade = false;
    std::vector<std::unique_ptr<Facts>> facts;
    std::map<SObject*, std::string> names;
    bool (*previous)(SObject*, Facts*) = nullptr;
};

// A surface that shows its object through a 3D projection.
class ProjectedSurface final : public CachedSurfaceRecord {
public:
    void UpdateBounds(DisplayRenderer&, SObject*, const GeomMatrix&, bool, bool, bool) override {}
    bool Draw(DisplayRenderer&, SObject*, RRaster*, RenderState*, RFill*, int32_t) override { return false; }
    bool ActiveForDrawing() const override { return true; }
    bool ProjectsPixels() const override { return true; }
};

// A masked square is hit only where its mask covers it, and not at all while the mask is shown
// through a 3D projection.
TEST_F(PointerWalkTest, AMaskedObjectIsHitInsideItsFlatMaskOnly) {
    SObject* square = Node(display.Root(), "square", Sprite(), 0, 0, 40, 40);
    SObject* mask = Node(display.Root(), "mask", Sprite(), 0, 0, 20, 40);
    ASSERT_TRUE(DisplaySetters::SetMask(square, mask));
    EXPECT_EQ(At(5, 5), "square");
    EXPECT_EQ(At(30, 5), "");
    ProjectedSurface surface;
    mask->m_cachedSurface = &surface;
    EXPECT_EQ(At(5, 5), "");
    mask->m_cachedSurface = nullptr;
}

TEST_F(PointerWalkTest, TargetsFollowMouseChildrenMouseEnabledHitAreasAndButtons) {
    // Sprites nested three deep around two square Sprites, then one holding a square with its
    // children turned off, one that takes no pointer itself over a plain shape, a Sprite whose
    // hidden hit area lies elsewhere, and a script button whose hit-test state is a square.
    SObject* outer = Node(display.Root(), "outer", Sprite());
    SObject* middle = Node(outer, "middle", Sprite());
    SObject* inner = Node(middle, "inner", Sprite());
    Node(inner, "left", Sprite(), 0, 0, 10, 10);
    Node(inner, "right", Sprite(), 20, 0, 30, 10);
    SObject* closed = Node(display.Root(), "closed", Sprite());
    FactsOf(closed).mouseChildren = false;
    Node(closed, "closedSquare", Sprite(), 0, 20, 10, 30);
    SObject* disabled = Node(display.Root(), "disabled", Sprite());
    FactsOf(disabled).mouseEnabled = false;
    Node(disabled, "shape", Facts{}, 20, 20, 30, 30);
    SObject* area = Node(display.Root(), "area", Sprite());
    area->m_flags &= ~SObject::kVisible;
    Node(area, "areaSquare", Facts{}, 30, 0, 40, 10);
    Facts withArea = Sprite();
    withArea.hitArea = area;
    Node(display.Root(), "withArea", withArea, 30, 30, 40, 40);
    Facts button;
    button.interactive = button.button = true;
    SObject* buttonNode = Node(display.Root(), "button", button);
    SObject* hitState = Node(buttonNode, "hitState", Facts{}, 10, 30, 20, 40);
    hitState->m_flags &= ~SObject::kVisible;
    FactsOf(buttonNode).hitArea = hitState;

    const struct {
        int32_t x, y;
        const char* target;
    } rows[] = {
        {5, 5, "left"},       // the innermost Sprite under the point
        {25, 5, "right"},     // its sibling, through the same nested Sprites
        {15, 5, ""},          // between them: no Sprite holds the point
        {5, 25, "closed"},    // children turned off: the parent takes it
        {25, 25, "stage"},    // a container that takes no pointer: the next one up does
        {35, 5, "withArea"},  // the hidden hit area counts where it stands
        {35, 35, "stage"},    // the Sprite's own drawing does not, with a hit area
        {15, 35, "button"},   // the button's hit-test state
        {15, 25, ""},         // nothing there
    };
    for (const auto& row : rows) EXPECT_EQ(At(row.x, row.y), row.target) << row.x << "," << row.y;

    // Asked again, the same answers (nothing carried from one walk to the next).
    for (const auto& row : rows) EXPECT_EQ(At(row.x, row.y), row.target) << row.x << "," << row.y;

    // The middle Sprite turns its children off: the squares under it answer for it.
    FactsOf(middle).mouseChildren = false;
    EXPECT_EQ(At(5, 5), "middle");
    EXPECT_EQ(At(25, 5), "middle");
    FactsOf(middle).mouseChildren = true;

    // The stage turns its children off: nothing is a target, the stage included.
    FactsOf(display.Root()).mouseChildren = false;
    EXPECT_EQ(At(5, 5), "");
    EXPECT_EQ(At(15, 35), "");
}

TEST_F(PointerWalkTest, AScriptButtonWithoutAHitStateTakesNothingAndHidesItsChildren) {
    Facts button;
    button.interactive = button.button = true;
    SObject* buttonNode = Node(display.Root(), "button", button);
    Node(buttonNode, "insideSprite", Sprite(), 0, 0, 10, 10);
    // Without a hit-test state the button takes nothing, and its child Sprite is not asked.
    EXPECT_EQ(At(5, 5), "stage");
}

// A timeline's button or a script button is the parent of what it holds; a Sprite in button mode
// marks everything below it up to the stage root or a node that ends the walk.
TEST_F(PointerWalkTest, ButtonParentsAndButtonModeAncestors) {
    Facts scriptButton;
    scriptButton.interactive = scriptButton.button = true;
    SObject* buttonNode = Node(display.Root(), "button", scriptButton);
    SObject* inButton = Node(buttonNode, "inButton", Facts{});
    Facts buttonSprite = Sprite();
    buttonSprite.buttonMode = true;
    SObject* outer = Node(display.Root(), "outer", buttonSprite);
    SObject* middle = Node(outer, "middle", Sprite());
    SObject* leaf = Node(middle, "leaf", Facts{});
    SObject* plain = Node(display.Root(), "plain", Sprite());
    SObject* plainLeaf = Node(plain, "plainLeaf", Facts{});
    SObject* unbound = new SObject(&player, &display);  // no script object anywhere above
    unbound->m_parent = plainLeaf;

    EXPECT_TRUE(DisplayHitTest::IsInsideButton(inButton));
    EXPECT_FALSE(DisplayHitTest::IsInsideButton(buttonNode)) << "the stage is no button";
    EXPECT_FALSE(DisplayHitTest::IsInsideButton(leaf));
    EXPECT_FALSE(DisplayHitTest::IsInsideButton(display.Root())) << "no parent";

    EXPECT_TRUE(DisplayHitTest::HasButtonModeAncestor(leaf));
    EXPECT_TRUE(DisplayHitTest::HasButtonModeAncestor(middle));
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(outer)) << "only ancestors count, not the object";
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(plainLeaf));
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(unbound));
    // The stage root is never asked, even in button mode.
    FactsOf(display.Root()).buttonMode = true;
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(plainLeaf));
    // A node flagged to end the walk hides the button-mode Sprite above it.
    middle->m_flags |= SObject::kEndsButtonModeWalk;
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(leaf));
    EXPECT_TRUE(DisplayHitTest::HasButtonModeAncestor(middle)) << "the walk starts at the parent";
    FactsOf(outer).buttonMode = false;
    EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(middle));
    delete unbound;
}

}  // namespace

// A masked square is the target only where its mask covers it, whether its nodes are the list's
// or script's (found on the stage through their ancestors).
TEST_F(PointerWalkTest, AMaskedObjectIsTheTargetOnlyInsideItsMask) {
    for (bool made : {false, true}) {
        SCOPED_TRACE(made ? "script-made" : "the list's");
        scriptMade = made;
        SObject* holder = Node(display.Root(), made ? "scriptHolder" : "holder", Sprite());
        SObject* square = Node(holder, made ? "scriptSquare" : "square", Sprite(), 0, 0, 40, 40);
        SObject* mask = Node(holder, made ? "scriptMask" : "mask", Facts{}, 10, 10, 20, 20);
        square->m_maskPartner = mask;
        mask->m_maskPartner = square;
        mask->m_flags |= SObject::kIsMask;
        EXPECT_EQ(At(15, 15), made ? "scriptSquare" : "square");
        EXPECT_EQ(At(30, 30), "");
        holder->m_flags &= ~SObject::kVisible;
    }
}

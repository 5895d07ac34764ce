// What the display tree tells of the script objects bound to its nodes, over a compiled movie: the
// touch and gesture listeners of a subtree, which nodes sit below a Sprite in button mode, and the
// names of objects script makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "StageMovieRun.h"
#include "core/CorePlayer/CorePlayer.h"
#include "core/sdisplay/DisplayHitTest.h"
#include "core/sdisplay/DisplaySetters.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SObject.h"

namespace {

using namespace stagemovie;

// The document holds "button" (in button mode) over "plain"; "button" holds "inner", which
// holds "leaf".
const char* const kTreeClasses = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class Tree extends Sprite {
    private function heard(e: Event): void {}
    public function Tree() {
        super();
        var button: Sprite = new Sprite();
        button.buttonMode = true;
        var inner: Sprite = new Sprite();
        var leaf: Sprite = new Sprite();
        inner.addChild(leaf);
        button.addChild(inner);
        this.addChild(button);
        var plain: Sprite = new Sprite();
        this.addChild(plain);
        button.addEventListener("touchBegin", this.heard);
        inner.addEventListener("touchEnd", this.heard);
        inner.addEventListener("gestureZoom", this.heard);
        plain.addEventListener("gesturePan", this.heard);
        plain.addEventListener("enterFrame", this.heard);
        trace("built");
    }
}
}
)";

TEST(ScriptDisplayTree, ListenerCountsAndButtonModeAncestorsFollowTheScriptObjects) {
    bool checked = false;
    MovieRun run =
        Play(DocumentMovie(kTreeClasses, "Tree", 1), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            SObject* document = player->GetDisplayList()->Root()->m_bottomChild;
            ASSERT_NE(document, nullptr);
            SObject* button = document->m_bottomChild;
            ASSERT_NE(button, nullptr);
            SObject* plain = button->m_above;
            SObject* inner = button->m_bottomChild;
            ASSERT_NE(plain, nullptr);
            ASSERT_NE(inner, nullptr);
            SObject* leaf = inner->m_bottomChild;
            ASSERT_NE(leaf, nullptr);

            int32_t touch = -1, gesture = -1;
            DisplaySetters::CountFrameListeners(document, &touch, &gesture);
            EXPECT_EQ(touch, 2);
            EXPECT_EQ(gesture, 2);
            DisplaySetters::CountFrameListeners(button, &touch, &gesture);
            EXPECT_EQ(touch, 2);
            EXPECT_EQ(gesture, 1);
            DisplaySetters::CountFrameListeners(plain, &touch, &gesture);
            EXPECT_EQ(touch, 0) << "enterFrame is neither";
            EXPECT_EQ(gesture, 1);

            EXPECT_TRUE(DisplayHitTest::HasButtonModeAncestor(leaf));
            EXPECT_TRUE(DisplayHitTest::HasButtonModeAncestor(inner));
            EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(button));
            EXPECT_FALSE(DisplayHitTest::HasButtonModeAncestor(plain));
            checked = true;
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_TRUE(run.documentMade);
    EXPECT_TRUE(checked);
}

// Objects script makes carry the player's instance names, one number each in the order made, on
// the script object and on its node; a new name reaches both.
const char* const kNamedClasses = R"(
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
public class Named extends Sprite {
    public function Named() {
        super();
        var a: Sprite = new Sprite();
        var b: Shape = new Shape();
        trace(a.name.substr(0, 8), b.name.substr(0, 8), int(b.name.substr(8)) - int(a.name.substr(8)));
        this.addChild(a);
        this.addChild(b);
        trace(this.getChildByName(a.name) == a);
        b.name = "renamed";
        trace(this.getChildByName("renamed") == b, a.name);
    }
}
}
)";

TEST(ScriptDisplayTree, ObjectsScriptMakesAreNamedAsThePlayersInstances) {
    std::string firstNode, secondNode;
    MovieRun run =
        Play(DocumentMovie(kNamedClasses, "Named", 1), 2, [&](CorePlayer* player, PlayerZvmCore*, int32_t tick) {
            if (tick != 1) return;
            SObject* document = player->GetDisplayList()->Root()->m_bottomChild;
            ASSERT_NE(document, nullptr);
            SObject* a = document->m_bottomChild;
            ASSERT_NE(a, nullptr);
            ASSERT_NE(a->m_above, nullptr);
            if (a->m_name != nullptr) firstNode = a->m_name;
            if (a->m_above->m_name != nullptr) secondNode = a->m_above->m_name;
        });
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(run.lines, (Lines{"instance instance 1", "true", "true " + firstNode, "-- tick", "-- tick"}));
    EXPECT_EQ(firstNode.rfind("instance", 0), 0u);
    EXPECT_EQ(secondNode, "renamed");
}

}  // namespace

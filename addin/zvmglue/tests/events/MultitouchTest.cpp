// Multitouch and the gesture events from a compiled movie: without multitouch nothing is
// supported and the input mode stays "none"; mode names are exact; stage coordinates of gesture
// events come from their target's display object in whole twips.
#include <gtest/gtest.h>

#include "StageMovieRun.h"

namespace {

using namespace stagemovie;

const char* const kDocument = R"(
package {
import zorvel.display.Sprite;
import zorvel.events.EventDispatcher;
import zorvel.events.GestureEvent;
import zorvel.events.GesturePhase;
import zorvel.events.PressAndTapGestureEvent;
import zorvel.events.TransformGestureEvent;
import zorvel.ui.Multitouch;
import zorvel.ui.MultitouchInputMode;
public class Touch extends Sprite {
    public function Touch() {
        super();
        trace("support", Multitouch.supportsTouchEvents, Multitouch.supportsGestureEvents, Multitouch.maxTouchPoints,
              Multitouch.supportedGestures, Multitouch.inputMode, Multitouch.mapTouchToMouse);
        Multitouch.inputMode = MultitouchInputMode.GESTURE;
        Multitouch.inputMode = MultitouchInputMode.TOUCH_POINT;
        trace("after setting", Multitouch.inputMode);
        this.badModes();
        Multitouch.mapTouchToMouse = false;
        trace("map", Multitouch.mapTouchToMouse);

        var target: Sprite = new Sprite();
        target.x = 10.5;
        target.y = 4;
        this.addChild(target);
        target.addEventListener(GestureEvent.GESTURE_TWO_FINGER_TAP, this.onTwoFingerTap);
        target.dispatchEvent(new GestureEvent(GestureEvent.GESTURE_TWO_FINGER_TAP, true, false, GesturePhase.ALL,
                                              1.03, 2.01));
        target.addEventListener(PressAndTapGestureEvent.GESTURE_PRESS_AND_TAP, this.onPressAndTap);
        target.dispatchEvent(new PressAndTapGestureEvent(PressAndTapGestureEvent.GESTURE_PRESS_AND_TAP, true, false,
                                                         null, 0, 0, 0.5, NaN));
        var plain: EventDispatcher = new EventDispatcher();
        plain.addEventListener("gestureZoom", this.onZoom);
        plain.dispatchEvent(new TransformGestureEvent(TransformGestureEvent.GESTURE_ZOOM, true, false, null, 3, 4));
        var lost: GestureEvent = new GestureEvent("g", true, false, null, NaN, 1);
        trace("nan", lost.stageX, lost.stageY);
        var zoom: TransformGestureEvent = new TransformGestureEvent("gestureZoom", true, false, "update", 1, 2, 3, 4,
                                                                    5, 6, 7, true, false, true);
        zoom.velocity = 8;
        var copy: TransformGestureEvent = TransformGestureEvent(zoom.clone());
        trace(copy.scaleX, copy.scaleY, copy.rotation, copy.offsetX, copy.offsetY, copy.velocity, copy.ctrlKey,
              copy.shiftKey, copy.phase);
        trace(zoom);
    }
    private function badModes(): void {
        try {
            Multitouch.inputMode = "Gesture";
        } catch (e: ArgumentError) {
            trace("case", e.errorID);
        }
        try {
            Multitouch.inputMode = null;
        } catch (e: TypeError) {
            trace("null", e.errorID);
        }
    }
    private function onTwoFingerTap(e: GestureEvent): void { trace("at target", e.stageX, e.stageY, e.bubbles, e.phase); }
    private function onPressAndTap(e: PressAndTapGestureEvent): void { trace("tap", e.tapStageX, e.tapStageY, e.stageX); }
    private function onZoom(e: TransformGestureEvent): void { trace("not interactive", e.stageX, e.stageY); }
}
}
)";

TEST(Multitouch, WithoutMultitouchNothingIsSupportedAndGesturesMapToTheStageInTwips) {
    MovieRun run = Play(DocumentMovie(kDocument, "Touch", 1), 1);
    EXPECT_TRUE(run.documentMade);
    EXPECT_EQ(run.uncaught, 0);
    EXPECT_EQ(
        run.lines,
        (Lines{"support false false 0 null none true", "after setting none", "case 2008", "null 2007", "map false",
               // 1.03 px is 20 twips, 2.01 px 40: the stage values step by 0.05.
               "at target 11.5 6 true all",
               // A NaN tap coordinate makes both tap values NaN.
               "tap NaN NaN 10.5", "not interactive 0 0", "nan NaN NaN", "3 4 5 6 7 8 true true update",
               "[TransformGestureEvent type=\"gestureZoom\" bubbles=true cancelable=false phase=\"update\" "
               "localX=1 localY=2 stageX=0 stageY=0 scaleX=3 scaleY=4 rotation=5 offsetX=6 offsetY=7 "
               "ctrlKey=true altKey=false shiftKey=true]",
               "-- tick"}));
}

}  // namespace

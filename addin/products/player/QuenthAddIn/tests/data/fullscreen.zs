// The full-screen movie of the add-in: the key F asks the stage for full screen, Escape leaves it
// (the player's own key). Traces "ready" once the stage hears keys, "asked STATE" after the key,
// and "full BOOLEAN WIDTH" when the stage hears the change.
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.FullScreenEvent;
import zorvel.events.KeyboardEvent;
public class FullScreenMovie extends Sprite {
    private var listening: Boolean = false;
    public function FullScreenMovie() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(10, 10, 60, 60);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.listening || this.stage == null) return;
        this.stage.addEventListener(KeyboardEvent.KEY_DOWN, this.onKey);
        this.stage.addEventListener(FullScreenEvent.FULL_SCREEN, this.onFullScreen);
        this.listening = true;
        trace("ready");
    }
    private function onKey(e: KeyboardEvent): void {
        if (e.keyCode != 70) return;
        try {
            this.stage.displayState = "fullScreen";
            trace("asked", this.stage.displayState);
        } catch (error: Error) {
            trace("refused", error.errorID);
        }
    }
    private function onFullScreen(e: FullScreenEvent): void {
        trace("full", e.fullScreen, this.stage.displayState);
    }
}
}

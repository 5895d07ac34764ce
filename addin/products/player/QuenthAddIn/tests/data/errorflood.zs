// The flooding movie that fails: on its first frame it traces "line" 1000 times and throws an
// error no one catches, "Error: after the flood"; on its second it traces "two".
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class ErrorFlood extends Sprite {
    private var frames: int = 0;
    public function ErrorFlood() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.frames++;
        if (this.frames == 2) trace("two");
        if (this.frames != 1) return;
        for (var i: int = 0; i < 1000; i++) trace("line");
        throw new Error("after the flood");
    }
}
}

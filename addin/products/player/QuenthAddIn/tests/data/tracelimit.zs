// The tracing movie: on its first frame it traces "line" 1000 times, then "looped".
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class TraceLimit extends Sprite {
    private var done: Boolean = false;
    public function TraceLimit() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.done) return;
        this.done = true;
        for (var i: int = 0; i < 1000; i++) trace("line");
        trace("looped");
    }
}
}

// The quitting movie: on its first frame it sends a null command (an argument error) and
// "trapAllKeys"; on its third frame it sends "quit" through fscommand. It traces each frame,
// so a run that goes on past the third shows that the command did not end it.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.fscommand;
public class QuitMovie extends Sprite {
    private var frames: int = 0;
    public function QuitMovie() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(label: String, command: String): void {
        try {
            fscommand(command, "false");
            trace(label, "sent");
        } catch (e: Error) {
            trace(label, e.errorID);
        }
    }
    private function onEnter(e: Event): void {
        this.frames++;
        trace("frame", this.frames);
        if (this.frames == 1) {
            this.attempt("null", null);
            this.attempt("trapAllKeys", "trapAllKeys");
        }
        if (this.frames == 3) fscommand("quit");
    }
}
}

// The cursor movie (80 x 80): a button sprite at the top left (0-40, 0-40), a text field at the
// bottom right (40-80, 40-80), nothing elsewhere. The key C sets the script cursor "cross", the
// key A sets it back to "auto". Traces "ready" once the stage hears keys and "cursor NAME" after a
// key.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.KeyboardEvent;
import zorvel.text.TextField;
import zorvel.ui.Mouse;
public class CursorMovie extends Sprite {
    private var listening: Boolean = false;
    public function CursorMovie() {
        super();
        var button: Sprite = new Sprite();
        button.graphics.beginFill(0x20A040);
        button.graphics.drawRect(0, 0, 40, 40);
        button.graphics.endFill();
        button.buttonMode = true;
        this.addChild(button);
        var field: TextField = new TextField();
        field.x = 40;
        field.y = 40;
        field.width = 40;
        field.height = 40;
        field.text = "mmmmmmmm\nmmmmmmmm\nmmmmmmmm";
        this.addChild(field);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (!this.listening && this.stage != null) {
            this.stage.addEventListener(KeyboardEvent.KEY_DOWN, this.onKey);
            this.listening = true;
            trace("ready");
        }
    }
    private function onKey(e: KeyboardEvent): void {
        if (e.keyCode == 67) Mouse.cursor = "cross";
        if (e.keyCode == 65) Mouse.cursor = "auto";
        trace("cursor", Mouse.cursor);
    }
}
}

// The cursor movie (80 x 80): a button sprite at the top left (0-40, 0-40), a text field at the
// bottom right (40-80, 40-80), nothing elsewhere. The key C sets the script cursor "cross", the
// key A sets it back to "auto", the key B registers "dot" (a 16 x 16 bitmap of 0xFF2080C0 with
// its hot spot at 3, 5) and sets it, the key W sets the annotation pen "WBPen". Traces "ready"
// once the stage hears keys and "cursor NAME" after a key.
package {
import zorvel.display.BitmapData;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.KeyboardEvent;
import zorvel.geom.Point;
import zorvel.text.TextField;
import zorvel.ui.Mouse;
import zorvel.ui.MouseCursorData;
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
        if (e.keyCode == 87) Mouse.cursor = "WBPen";
        if (e.keyCode == 66) {
            var frames: Vector.<BitmapData> = new Vector.<BitmapData>();
            frames.push(new BitmapData(16, 16, true, 0xFF2080C0));
            var data: MouseCursorData = new MouseCursorData();
            data.data = frames;
            data.hotSpot = new Point(3, 5);
            Mouse.registerCursor("dot", data);
            Mouse.cursor = "dot";
        }
        trace("cursor", Mouse.cursor);
    }
}
}

// The window movie of the add-in: once it runs it titles its window, gives it a minimum size and
// keeps it in front, and traces "window ready" with the title it reads back; the key A makes the
// window a 120 x 90 palette ("paletted" once the window says so); the key B closes the window.
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.display.Window;
import zorvel.events.Event;
import zorvel.events.KeyboardEvent;
import zorvel.geom.Point;
public class WindowFrame extends Sprite {
    private var ready: Boolean = false;
    public function WindowFrame() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x20A040);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.ready || this.stage == null) return;
        this.ready = true;
        var w: Window = this.stage.window;
        w.title = "Quenth \u2014 Meeting";
        w.minSize = new Point(64, 48);
        w.alwaysInFront = true;
        w.addEventListener("windowPaletted", this.onPaletted);
        this.stage.addEventListener(KeyboardEvent.KEY_DOWN, this.onKey);
        trace("window ready", w.title == "Quenth \u2014 Meeting", w.minSize.x, w.minSize.y, w.alwaysInFront);
    }
    private function onPaletted(e: Event): void {
        trace("paletted", this.stage.window.getPaletteMode());
    }
    private function onKey(e: KeyboardEvent): void {
        if (e.keyCode == 65) this.stage.window.setPaletteMode(true, 120, 90);
        if (e.keyCode == 66) this.stage.window.close();
    }
}
}

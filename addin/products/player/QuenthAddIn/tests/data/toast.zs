// The toast movie of the add-in: once it runs it shows a toast with two buttons and traces
// "toast shown"; a click on the toast traces "toast click" with its target, and a click on the
// first button hides the toast and closes the window, which ends the program.
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.display.ToastWindow;
import zorvel.events.Event;
import zorvel.events.ToastWindowEvent;
public class ToastMovie extends Sprite {
    private var toast: ToastWindow = null;
    public function ToastMovie() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.toast != null || this.stage == null) return;
        this.toast = new ToastWindow("Meeting", 0x336699, "Alice is calling", false, "Accept", "Decline");
        this.toast.addEventListener(ToastWindowEvent.CLICK, this.onClick);
        this.toast.show();
        trace("toast shown", this.toast.type, this.toast.titleBarColor.toString(16));
    }
    private function onClick(e: ToastWindowEvent): void {
        trace("toast click", e.clickTarget);
        if (e.clickTarget != ToastWindowEvent.BUTTON1) return;
        this.toast.hide();
        this.stage.window.close();
    }
}
}

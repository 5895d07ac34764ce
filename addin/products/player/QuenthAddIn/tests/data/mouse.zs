// The pointer movie: a box sprite on an empty stage (80 x 80). A press anywhere traces what it landed on
// (the box or the stage); a click on the box traces its point in the box's own coordinates. The
// movie is ready on its third frame.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.MouseEvent;
public class MouseMovie extends Sprite {
    private var box: Sprite;
    private var frames: int = 0;
    public function MouseMovie() {
        super();
        this.box = new Sprite();
        this.box.graphics.beginFill(0x2040C0);
        this.box.graphics.drawRect(0, 0, 30, 30);
        this.box.graphics.endFill();
        this.box.x = 40;
        this.box.y = 40;
        this.addChild(this.box);
        this.box.addEventListener(MouseEvent.CLICK, this.onBoxClick);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        ++this.frames;
        if (this.frames == 1) this.stage.addEventListener(MouseEvent.MOUSE_DOWN, this.onDown);
        if (this.frames == 3) trace("ready");
    }
    private function onDown(e: MouseEvent): void {
        trace("at", Math.round(e.stageX), Math.round(e.stageY));
        trace("down", e.target == this.box ? "box" : (e.target == this.stage ? "stage" : "other"));
    }
    private function onBoxClick(e: MouseEvent): void {
        trace("click box", Math.round(e.localX), Math.round(e.localY));
    }
}
}

// The composition movie: a green ground with a red square, and, once the stage says whether it
// has StageVideo planes, "stagevideo" with the availability and the driver that draws them.
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.StageVideoAvailabilityEvent;
public class GpuComposition extends Sprite {
    public function GpuComposition() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x20A040);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        ground.graphics.beginFill(0xE02020);
        ground.graphics.drawRect(40, 40, 30, 30);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (this.stage == null) return;
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        this.stage.addEventListener(StageVideoAvailabilityEvent.STAGE_VIDEO_AVAILABILITY, this.onAvailability);
    }
    private function onAvailability(e: StageVideoAvailabilityEvent): void {
        trace("stagevideo", e.availability, e.driver);
    }
}
}

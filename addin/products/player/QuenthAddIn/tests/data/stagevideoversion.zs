// The StageVideo movie: on its first frame it traces how many StageVideo planes the stage has.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
public class StageVideoVersion extends Sprite {
    public function StageVideoVersion() {
        super();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.removeEventListener(Event.ENTER_FRAME, this.onEnter);
        trace("planes", this.stage.stageVideos.length);
        trace("planes", this.stage.stageVideos.length);
    }
}
}

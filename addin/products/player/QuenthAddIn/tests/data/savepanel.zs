// The save panel movie: on its second frame it asks the offline recorder for its output in the
// player's save panel, suggesting "meeting", and traces the answer and whether the path is the
// suggested name with the recording's extension.
package {
import zorvel.QuenthAddin.OfflineRecorder;
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
public class SavePanel extends Sprite {
    private var recorder: OfflineRecorder;
    private var frames: int = 0;
    public function SavePanel() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        this.addChild(ground);
        this.recorder = OfflineRecorder.getOfflineRecorder();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.frames++;
        if (this.frames != 2) return;
        var chosen: Boolean = this.recorder.selectFinalPath("meeting");
        var path: String = this.recorder.getOutputFileProperties().outputPath;
        trace("chose", chosen, path.length > 12 && path.lastIndexOf("/meeting.mp4") == path.length - 12);
    }
}
}

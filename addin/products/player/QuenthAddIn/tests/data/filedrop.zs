// The file drop movie: the stage (80 x 80) filled but for its right quarter on the root's own
// graphics, so that the root, a timeline, is what a drag meets, and nothing beside it. It traces
// each drag event with its point and the names of the dragged files. Ready on its third frame.
package {
import zorvel.display.Sprite;
import zorvel.events.DragDropEvent;
import zorvel.events.Event;
import zorvel.net.FileReference;
public class FileDrop extends Sprite {
    private var frames: int = 0;
    public function FileDrop() {
        super();
        this.graphics.beginFill(0x30A050);
        this.graphics.drawRect(0, 0, 60, 80);
        this.graphics.endFill();
        this.addEventListener(DragDropEvent.DRAG_FILE_OVER, this.onDrag);
        this.addEventListener(DragDropEvent.DRAG_FILE_OUT, this.onDrag);
        this.addEventListener(DragDropEvent.DRAG_FILE_DROP, this.onDrag);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        ++this.frames;
        if (this.frames == 3) trace("ready");
    }
    private function onDrag(e: DragDropEvent): void {
        var names: Array = [];
        var files: Array = e.fileReferenceList != null ? e.fileReferenceList.fileList : null;
        if (files != null) {
            for (var i: int = 0; i < files.length; ++i) names.push(FileReference(files[i]).name);
        }
        trace(e.type, Math.round(e.localX), Math.round(e.localY), names.join("|"));
    }
}
}

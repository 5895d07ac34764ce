// Files dragged from the desktop over the player's window: "dragFileOver" as the pointer enters
// an object, "dragFileOut" as it leaves, "dragFileDrop" where they are dropped.
package zorvel.events {

import zorvel.events.Event;
import zorvel.events.MouseEvent;
import zorvel.net.FileReferenceList;

public class DragDropEvent extends MouseEvent {
    public static const DRAG_FILE_OVER: String = "dragFileOver";
    public static const DRAG_FILE_OUT: String = "dragFileOut";
    public static const DRAG_FILE_DROP: String = "dragFileDrop";

    private var m_fileReferenceList: FileReferenceList;

    public function DragDropEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                  localX: Number = 0, localY: Number = 0, files: FileReferenceList = null) {
        super(type, bubbles, cancelable, localX, localY);
        this.m_fileReferenceList = files;
    }
    public function get fileReferenceList(): FileReferenceList { return this.m_fileReferenceList; }

    override public function clone(): Event {
        return new DragDropEvent(this.type, this.bubbles, this.cancelable, this.localX, this.localY,
                                 this.m_fileReferenceList);
    }
    override public function toString(): String {
        return this.formatToString("DragDropEvent", "type", "bubbles", "cancelable", "eventPhase", "localX", "localY");
    }
}

}

// The render state of a video object that shows a stream: "software" or "accelerated", with the
// decoder's description where the content may see it.
package zorvel.events {

import zorvel.events.Event;

public class VideoEvent extends Event {
    public static const RENDER_STATE: String = "renderState";

    private var m_status: String;
    private var m_codecInfo: String;

    public function VideoEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                               status: String = null, codecInfo: String = null) {
        super(type, bubbles, cancelable);
        this.m_status = status;
        this.m_codecInfo = codecInfo;
    }
    public function get status(): String { return this.m_status; }
    public function get codecInfo(): String { return this.m_codecInfo; }

    override public function clone(): Event {
        return new VideoEvent(this.type, this.bubbles, this.cancelable, this.status, this.codecInfo);
    }
    override public function toString(): String {
        return this.formatToString("VideoEvent", "type", "bubbles", "cancelable", "eventPhase", "status");
    }
}

}

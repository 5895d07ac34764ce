// A data message of a played stream as script sees it: the handler's name and its arguments in
// `info`, the message's stream time in seconds.
package zorvel.events {

import zorvel.events.Event;

public class NetDataEvent extends Event {
    public static const MEDIA_TYPE_DATA: String = "mediaTypeData";

    private var m_timestamp: Number;
    private var m_info: Object;

    public function NetDataEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                 timestamp: Number = 0, info: Object = null) {
        super(type, bubbles, cancelable);
        this.m_timestamp = timestamp;
        this.m_info = info;
    }
    public function get timestamp(): Number { return this.m_timestamp; }
    public function get info(): Object { return this.m_info; }

    override public function clone(): Event {
        return new NetDataEvent(this.type, this.bubbles, this.cancelable, this.timestamp, this.info);
    }
    override public function toString(): String {
        return this.formatToString("NetDataEvent", "type", "bubbles", "cancelable", "eventPhase", "timestamp",
                                   "info");
    }
}

}

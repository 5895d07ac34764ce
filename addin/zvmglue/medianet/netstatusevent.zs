// The status report of a connection, a stream or a shared object: an info object with its code
// and level (and whatever else the sender put in).
package zorvel.events {

import zorvel.events.Event;

public class NetStatusEvent extends Event {
    public static const NET_STATUS: String = "netStatus";

    private var m_info: Object;

    public function NetStatusEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                   info: Object = null) {
        super(type, bubbles, cancelable);
        this.m_info = info;
    }
    public function get info(): Object { return this.m_info; }
    public function set info(value: Object): void { this.m_info = value; }

    override public function clone(): Event {
        return new NetStatusEvent(this.type, this.bubbles, this.cancelable, this.info);
    }
    override public function toString(): String {
        return this.formatToString("NetStatusEvent", "type", "bubbles", "cancelable", "eventPhase", "info");
    }
}

}

// The player's network monitors: a monitor hears "netStreamCreate" for every stream the content
// it may access creates, the event carrying the new stream.
package zorvel.events {

import zorvel.events.Event;
import zorvel.net.NetStream;

public class NetMonitorEvent extends Event {
    public static const NET_STREAM_CREATE: String = "netStreamCreate";

    private var m_netStream: NetStream;

    public function NetMonitorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    netStream: NetStream = null) {
        super(type, bubbles, cancelable);
        this.m_netStream = netStream;
    }
    public function get netStream(): NetStream { return this.m_netStream; }

    override public function clone(): Event {
        return new NetMonitorEvent(this.type, this.bubbles, this.cancelable, this.netStream);
    }
    override public function toString(): String {
        return this.formatToString("NetMonitorEvent", "type", "bubbles", "cancelable", "eventPhase", "netStream");
    }
}

}

package zorvel.net {

import zorvel.events.EventDispatcher;

// Listed with the player while it lives; dropping the last reference to it ends the listing.
public class NetMonitor extends EventDispatcher {
    public function NetMonitor() {
        super();
        NetMonitor._add(this);
    }

    private static native function _add(monitor: NetMonitor): void;
}

}

// Errors nobody handled, offered to script before they reach the console: the event that carries
// one, and the dispatcher that LoaderInfo and Loader give its listeners.
package zorvel.events {

import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.events.EventDispatcher;

public class UncaughtErrorEvent extends ErrorEvent {
    public static const UNCAUGHT_ERROR: String = "uncaughtError";

    private var m_error: *;

    public function UncaughtErrorEvent(type: String = "uncaughtError", bubbles: Boolean = true,
                                       cancelable: Boolean = true, error_in: * = null) {
        super(type, bubbles, cancelable);
        this.m_error = error_in;
    }
    // The thrown value, or the error event nobody listened to.
    public function get error(): * { return this.m_error; }

    override public function clone(): Event {
        return new UncaughtErrorEvent(this.type, this.bubbles, this.cancelable, this.m_error);
    }
    override public function toString(): String {
        return this.formatToString("UncaughtErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "error");
    }
}

public class UncaughtErrorEvents extends EventDispatcher {
    public function UncaughtErrorEvents() {
        super();
    }
}

}

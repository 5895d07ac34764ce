// The least of the event model that the network, media and text classes of this library
// dispatch through: events with their type and flags, and a dispatcher that calls the listeners
// of a type in the order they were added. The display classes' full dispatcher replaces it.
package zorvel.events {

public class Event {
    public static const COMPLETE: String = "complete";
    public static const CANCEL: String = "cancel";
    public static const CONNECT: String = "connect";
    public static const CLOSE: String = "close";

    private var _type: String;
    private var _bubbles: Boolean;
    private var _cancelable: Boolean;
    public var target: Object;
    public var currentTarget: Object;

    public function Event(type: String, bubbles: Boolean = false, cancelable: Boolean = false) {
        _type = type;
        _bubbles = bubbles;
        _cancelable = cancelable;
    }
    public function get type(): String { return _type; }
    public function get bubbles(): Boolean { return _bubbles; }
    public function get cancelable(): Boolean { return _cancelable; }
    public function clone(): Event { return new Event(_type, _bubbles, _cancelable); }
}

[native(cls="EventDispatcherClass", instance="EventDispatcherObject")]
public class EventDispatcher {
    public function EventDispatcher(target: Object = null) {}

    // The listener table (type to the listeners in the order added), kept by the native instance.
    private native function get _listeners(): Object;
    private native function set _listeners(value: Object): void;

    public function addEventListener(type: String, listener: Function, useCapture: Boolean = false,
                                     priority: int = 0, useWeakReference: Boolean = false): void {
        if (this._listeners == null) this._listeners = {};
        var list: Array = this._listeners[type];
        if (list == null) {
            list = [];
            this._listeners[type] = list;
        }
        if (list.indexOf(listener) < 0) list.push(listener);
    }
    public function removeEventListener(type: String, listener: Function, useCapture: Boolean = false): void {
        if (this._listeners == null) return;
        var list: Array = this._listeners[type];
        if (list == null) return;
        var at: int = list.indexOf(listener);
        if (at >= 0) list.splice(at, 1);
    }
    public function hasEventListener(type: String): Boolean {
        if (this._listeners == null) return false;
        var list: Array = this._listeners[type];
        return list != null && list.length > 0;
    }
    public function willTrigger(type: String): Boolean { return hasEventListener(type); }
    // Listeners added while the event runs wait for the next one.
    public function dispatchEvent(event: Event): Boolean {
        event.target = this;
        event.currentTarget = this;
        if (this._listeners == null) return true;
        var list: Array = this._listeners[event.type];
        if (list == null) return true;
        var calls: Array = list.concat();
        for (var i: int = 0; i < calls.length; i++) {
            var listener: Function = calls[i];
            listener(event);
        }
        return true;
    }
}

public class TextEvent extends Event {
    public var text: String;
    public function TextEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "") {
        super(type, bubbles, cancelable);
        this.text = text;
    }
}

public class ErrorEvent extends TextEvent {
    public static const ERROR: String = "error";
    private var _errorID: int;
    public function ErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "",
                               id: int = 0) {
        super(type, bubbles, cancelable, text);
        _errorID = id;
    }
    public function get errorID(): int { return _errorID; }
}

public class IOErrorEvent extends ErrorEvent {
    public static const IO_ERROR: String = "ioError";
    public function IOErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "",
                                 id: int = 0) {
        super(type, bubbles, cancelable, text, id);
    }
}

public class SecurityErrorEvent extends ErrorEvent {
    public static const SECURITY_ERROR: String = "securityError";
    public function SecurityErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                       text: String = "", id: int = 0) {
        super(type, bubbles, cancelable, text, id);
    }
}

public class ProgressEvent extends Event {
    public static const PROGRESS: String = "progress";
    public static const SOCKET_DATA: String = "socketData";
    public var bytesLoaded: Number;
    public var bytesTotal: Number;
    public function ProgressEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                  bytesLoaded: Number = 0, bytesTotal: Number = 0) {
        super(type, bubbles, cancelable);
        this.bytesLoaded = bytesLoaded;
        this.bytesTotal = bytesTotal;
    }
}

public class OutputProgressEvent extends Event {
    public static const OUTPUT_PROGRESS: String = "outputProgress";
    public var bytesPending: Number;
    public var bytesTotal: Number;
    public function OutputProgressEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                        bytesPending: Number = 0, bytesTotal: Number = 0) {
        super(type, bubbles, cancelable);
        this.bytesPending = bytesPending;
        this.bytesTotal = bytesTotal;
    }
}

}

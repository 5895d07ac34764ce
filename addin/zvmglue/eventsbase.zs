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

public class EventDispatcher {
    private var _listeners: Object = null;

    public function EventDispatcher(target: Object = null) {}

    public function addEventListener(type: String, listener: Function, useCapture: Boolean = false,
                                     priority: int = 0, useWeakReference: Boolean = false): void {
        if (_listeners == null) _listeners = {};
        var list: Array = _listeners[type];
        if (list == null) {
            list = [];
            _listeners[type] = list;
        }
        if (list.indexOf(listener) < 0) list.push(listener);
    }
    public function removeEventListener(type: String, listener: Function, useCapture: Boolean = false): void {
        if (_listeners == null) return;
        var list: Array = _listeners[type];
        if (list == null) return;
        var at: int = list.indexOf(listener);
        if (at >= 0) list.splice(at, 1);
    }
    public function hasEventListener(type: String): Boolean {
        if (_listeners == null) return false;
        var list: Array = _listeners[type];
        return list != null && list.length > 0;
    }
    public function willTrigger(type: String): Boolean { return hasEventListener(type); }
    // Listeners added while the event runs wait for the next one.
    public function dispatchEvent(event: Event): Boolean {
        event.target = this;
        event.currentTarget = this;
        if (_listeners == null) return true;
        var list: Array = _listeners[event.type];
        if (list == null) return true;
        var calls: Array = list.concat();
        for (var i: int = 0; i < calls.length; i++) {
            var listener: Function = calls[i];
            listener(event);
        }
        return true;
    }
}

}

// The event classes of the player library: the event object, the phases and the dispatcher whose
// listener registry and dispatch through the display chain live in EventDispatcherGlue.
package zorvel.events {
import zorvel.net.URLRequestHeader;

public final class EventPhase {
    public static const CAPTURING_PHASE: uint = 1;
    public static const AT_TARGET: uint = 2;
    public static const BUBBLING_PHASE: uint = 3;
}

[native(cls="EventClass", instance="EventObject")]
public class Event {
    public static const ACTIVATE: String = "activate";
    public static const ADDED: String = "added";
    public static const ADDED_TO_STAGE: String = "addedToStage";
    public static const BROWSER_ZOOM_CHANGE: String = "browserZoomChange";
    public static const CANCEL: String = "cancel";
    public static const CHANGE: String = "change";
    public static const CLEAR: String = "clear";
    public static const CLOSE: String = "close";
    public static const WINDOWDOCKED: String = "windowDocked";
    public static const WINDOWUNDOCKED: String = "windowUndocked";
    public static const WINDOWPALETTED: String = "windowPaletted";
    public static const WINDOWUNPALETTED: String = "windowUnPaletted";
    public static const COMPLETE: String = "complete";
    public static const CONNECT: String = "connect";
    public static const COPY: String = "copy";
    public static const CUT: String = "cut";
    public static const DEACTIVATE: String = "deactivate";
    public static const ENTER_FRAME: String = "enterFrame";
    public static const FRAME_CONSTRUCTED: String = "frameConstructed";
    public static const EXIT_FRAME: String = "exitFrame";
    public static const FRAME_LABEL: String = "frameLabel";
    public static const ID3: String = "id3";
    public static const INIT: String = "init";
    public static const CHANNEL_STATE: String = "channelState";
    public static const DEVICE_CHANGE: String = "deviceChange";
    public static const MOUSE_LEAVE: String = "mouseLeave";
    public static const OPEN: String = "open";
    public static const PASTE: String = "paste";
    public static const REMOVED: String = "removed";
    public static const REMOVED_FROM_STAGE: String = "removedFromStage";
    public static const RENDER: String = "render";
    public static const RESIZE: String = "resize";
    public static const SCROLL: String = "scroll";
    public static const TEXT_INTERACTION_MODE_CHANGE: String = "textInteractionModeChange";
    public static const SELECT: String = "select";
    public static const SELECT_ALL: String = "selectAll";
    public static const SOUND_COMPLETE: String = "soundComplete";
    public static const TAB_CHILDREN_CHANGE: String = "tabChildrenChange";
    public static const TAB_ENABLED_CHANGE: String = "tabEnabledChange";
    public static const TAB_INDEX_CHANGE: String = "tabIndexChange";
    public static const UNLOAD: String = "unload";
    public static const FULLSCREEN: String = "fullScreen";
    public static const CONTEXT3D_CREATE: String = "context3DCreate";
    public static const TEXTURE_READY: String = "textureReady";
    public static const VIDEO_FRAME: String = "videoFrame";
    public static const BROWSER_FRAME: String = "browserFrame";
    public static const SUSPEND: String = "suspend";
    public static const CHANNEL_MESSAGE: String = "channelMessage";
    public static const WORKER_STATE: String = "workerState";
    public static const STOP_CONTROL: String = "stopControl";

    public function Event(type: String, bubbles: Boolean = false, cancelable: Boolean = false) {
        this.ctor(type, bubbles, cancelable);
    }
    private native function ctor(type: String, bubbles: Boolean, cancelable: Boolean): void;

    public native function get type(): String;
    public native function get bubbles(): Boolean;
    public native function get cancelable(): Boolean;
    public native function get target(): Object;
    public native function get currentTarget(): Object;
    public native function get eventPhase(): uint;
    public native function stopPropagation(): void;
    public native function stopImmediatePropagation(): void;
    public native function preventDefault(): void;
    public native function isDefaultPrevented(): Boolean;

    public function clone(): Event {
        return new Event(this.type, this.bubbles, this.cancelable);
    }

    public function toString(): String {
        return this.formatToString("Event", "type", "bubbles", "cancelable", "eventPhase");
    }

    // "[Name a=\"text\" b=value]": strings in double quotes, other values bare.
    public function formatToString(className: String, ...names): String {
        var text: String = "[" + className;
        for (var i: int = 0; i < names.length; i++) {
            var name: String = names[i];
            var value: * = this[name];
            if (value is String) {
                text += " " + name + "=\"" + value + "\"";
            } else {
                text += " " + name + "=" + value;
            }
        }
        return text + "]";
    }
}

// Loading progress: the two counts as the native routine clamped them.
public class ProgressEvent extends Event {
    public static const PROGRESS: String = "progress";
    public static const SOCKET_DATA: String = "socketData";

    private var m_bytesLoaded: Number;
    private var m_bytesTotal: Number;

    public function ProgressEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                  bytesLoaded: Number = 0, bytesTotal: Number = 0) {
        super(type, bubbles, cancelable);
        m_bytesLoaded = bytesLoaded;
        m_bytesTotal = bytesTotal;
    }
    public function get bytesLoaded(): Number { return m_bytesLoaded; }
    public function set bytesLoaded(value: Number): void { m_bytesLoaded = value; }
    public function get bytesTotal(): Number { return m_bytesTotal; }
    public function set bytesTotal(value: Number): void { m_bytesTotal = value; }

    override public function clone(): Event {
        return new ProgressEvent(this.type, this.bubbles, this.cancelable, m_bytesLoaded, m_bytesTotal);
    }
    override public function toString(): String {
        return this.formatToString("ProgressEvent", "type", "bubbles", "cancelable", "eventPhase", "bytesLoaded",
                                   "bytesTotal");
    }
}

// Text that came with an event (typed input, a link, an error's message); typed input keeps the
// native record of its key, which a clone keeps too.
[native(cls="TextEventClass", instance="TextEventObject")]
public class TextEvent extends Event {
    public static const LINK: String = "link";
    public static const TEXT_INPUT: String = "textInput";

    private var m_eventText: String;

    public function TextEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "") {
        super(type, bubbles, cancelable);
        this.m_eventText = text;
    }
    public function get text(): String { return this.m_eventText; }
    public function set text(value: String): void { this.m_eventText = value; }

    override public function clone(): Event {
        var copy: TextEvent = new TextEvent(this.type, this.bubbles, this.cancelable, this.text);
        copy.copyNativeData(this);
        return copy;
    }
    private native function copyNativeData(source: TextEvent): void;
    override public function toString(): String {
        return this.formatToString("TextEvent", "type", "bubbles", "cancelable", "eventPhase", "text");
    }
}

// A failure reported as an event: its message and error number.
public class ErrorEvent extends TextEvent {
    public static const ERROR: String = "error";

    private var m_errorNumber: int;

    public function ErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "",
                               id: int = 0) {
        super(type, bubbles, cancelable, text);
        this.m_errorNumber = id;
    }
    public function get errorID(): int { return this.m_errorNumber; }

    override public function clone(): Event {
        return new ErrorEvent(this.type, this.bubbles, this.cancelable, this.text, this.errorID);
    }
    override public function toString(): String {
        return this.formatToString("ErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "text");
    }
}

public class IOErrorEvent extends ErrorEvent {
    public static const IO_ERROR: String = "ioError";
    public static const NETWORK_ERROR: String = "networkError";
    public static const DISK_ERROR: String = "diskError";
    public static const VERIFY_ERROR: String = "verifyError";

    public function IOErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, text: String = "",
                                 id: int = 0) {
        super(type, bubbles, cancelable, text, id);
    }
    override public function clone(): Event {
        return new IOErrorEvent(this.type, this.bubbles, this.cancelable, this.text, this.errorID);
    }
    override public function toString(): String {
        return this.formatToString("IOErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "text");
    }
}

public class SecurityErrorEvent extends ErrorEvent {
    public static const SECURITY_ERROR: String = "securityError";

    public function SecurityErrorEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                       text: String = "", id: int = 0) {
        super(type, bubbles, cancelable, text, id);
    }
    override public function clone(): Event {
        return new SecurityErrorEvent(this.type, this.bubbles, this.cancelable, this.text, this.errorID);
    }
    override public function toString(): String {
        return this.formatToString("SecurityErrorEvent", "type", "bubbles", "cancelable", "eventPhase", "text");
    }
}

// A capture device's activity crossing its level: whether it became active.
public class ActivityEvent extends Event {
    public static const ACTIVITY: String = "activity";

    private var m_activating: Boolean;

    public function ActivityEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                  activating: Boolean = false) {
        super(type, bubbles, cancelable);
        this.m_activating = activating;
    }
    public function get activating(): Boolean { return this.m_activating; }
    public function set activating(value: Boolean): void { this.m_activating = value; }

    override public function clone(): Event {
        return new ActivityEvent(this.type, this.bubbles, this.cancelable, this.activating);
    }
    override public function toString(): String {
        return this.formatToString("ActivityEvent", "type", "bubbles", "cancelable", "eventPhase", "activating");
    }
}

// Where the shared screen's pointer is and what it looks like, sent as it changes.
public class ScreenCursorEvent extends Event {
    private var m_x: uint;
    private var m_y: uint;
    private var m_cursorType: int;
    private var m_leftButtonDown: Boolean;
    private var m_interactable: Boolean;

    public function ScreenCursorEvent(type: String, x: uint = 0, y: uint = 0, cursorType: int = 0,
                                      leftButtonDown: Boolean = false, interactable: Boolean = false) {
        super(type, false, false);
        this.m_x = x;
        this.m_y = y;
        this.m_cursorType = cursorType;
        this.m_leftButtonDown = leftButtonDown;
        this.m_interactable = interactable;
    }
    public function get x(): uint { return this.m_x; }
    public function get y(): uint { return this.m_y; }
    public function get cursorType(): int { return this.m_cursorType; }
    public function get leftButtonDown(): Boolean { return this.m_leftButtonDown; }
    public function get interactable(): Boolean { return this.m_interactable; }

    override public function clone(): Event {
        return new ScreenCursorEvent(this.type, this.x, this.y, this.cursorType, this.leftButtonDown,
                                     this.interactable);
    }
    override public function toString(): String {
        return this.formatToString("ScreenCursorEvent", "type", "x", "y", "cursorType", "leftButtonDown",
                                   "interactable");
    }
}

// A shared screen's (or a camera's) capture size changed: the new size, whether the shared window
// is minimised and whether a whole display is shared.
public class ScreenCameraEvent extends Event {
    public static const SIZE: String = "size";

    private var m_width: int;
    private var m_height: int;
    private var m_minimized: Boolean;
    private var m_fullscreen: Boolean;

    public function ScreenCameraEvent(type: String, width: int = 0, height: int = 0, minimized: Boolean = false,
                                      fullscreen: Boolean = false) {
        super(type, false, false);
        this.m_width = width;
        this.m_height = height;
        this.m_minimized = minimized;
        this.m_fullscreen = fullscreen;
    }
    public function get width(): int { return this.m_width; }
    public function get height(): int { return this.m_height; }
    public function get minimized(): Boolean { return this.m_minimized; }
    public function get fullscreen(): Boolean { return this.m_fullscreen; }

    override public function clone(): Event {
        return new ScreenCameraEvent(this.type, this.width, this.height, this.minimized, this.fullscreen);
    }
    override public function toString(): String {
        return this.formatToString("ScreenCameraEvent", "type", "width", "height", "minimized", "fullscreen");
    }
}

// One encoded video message a camera sent: whether it is a key frame and its payload's length.
public class CameraDiagEvent extends Event {
    private var m_frameSize: Number;
    private var m_keyFrame: Boolean;

    public function CameraDiagEvent(type: String, frameSize: Number = 0, keyFrame: Boolean = false) {
        super(type, false, false);
        this.m_frameSize = frameSize;
        this.m_keyFrame = keyFrame;
    }
    public function get frameSize(): Number { return this.m_frameSize; }
    public function get keyFrame(): Boolean { return this.m_keyFrame; }

    override public function clone(): Event {
        return new CameraDiagEvent(this.type, this.frameSize, this.keyFrame);
    }
    override public function toString(): String {
        return this.formatToString("CameraDiagEvent", "type", "frameSize", "keyFrame");
    }
}

// A status report of a device or connection: its code and level.
public class StatusEvent extends Event {
    public static const STATUS: String = "status";

    private var m_statusCode: String;
    private var m_statusLevel: String;

    public function StatusEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false, code: String = "",
                                level: String = "") {
        super(type, bubbles, cancelable);
        this.m_statusCode = code;
        this.m_statusLevel = level;
    }
    public function get code(): String { return this.m_statusCode; }
    public function set code(value: String): void { this.m_statusCode = value; }
    public function get level(): String { return this.m_statusLevel; }
    public function set level(value: String): void { this.m_statusLevel = value; }

    override public function clone(): Event {
        return new StatusEvent(this.type, this.bubbles, this.cancelable, this.code, this.level);
    }
    override public function toString(): String {
        return this.formatToString("StatusEvent", "type", "bubbles", "cancelable", "eventPhase", "code", "level");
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
    override public function clone(): Event {
        return new OutputProgressEvent(this.type, this.bubbles, this.cancelable, this.bytesPending, this.bytesTotal);
    }
}

[native(cls="EventDispatcherClass", instance="EventDispatcherObject")]
public class EventDispatcher {
    public function EventDispatcher(target: Object = null) {
        this.ctor(target);
    }
    private native function ctor(target: Object): void;

    public native function addEventListener(type: String, listener: Function, useCapture: Boolean = false,
                                            priority: int = 0, useWeakReference: Boolean = false): void;
    public native function removeEventListener(type: String, listener: Function, useCapture: Boolean = false): void;
    public native function hasEventListener(type: String): Boolean;
    public native function willTrigger(type: String): Boolean;

    // An event that was dispatched already travels as a copy, so its first journey stays as it was.
    public function dispatchEvent(event: Event): Boolean {
        if (event != null && event.target != null) event = event.clone();
        return this.dispatchEventFunction(event);
    }
    private native function dispatchEventFunction(event: Event): Boolean;

    public function toString(): String {
        return Object.prototype.toString.call(this);
    }

    // "httpResponseStatus" with the response's status, address and headers ("Name: value" lines);
    // whatever the listeners throw stays here.
    public function dispatchHttpStatusEvent(status: uint, redirected: Boolean, responseURL: String,
                                            headers: String): void {
        try {
            // The event and header classes follow in the library: found when this runs.
            var event: Object = new HTTPStatusEvent("httpResponseStatus", false, false, int(status), redirected);
            event.responseURL = responseURL;
            var list: Array = [];
            var lines: Array = headers != null ? headers.split("\r\n") : [];
            for (var i: int = 0; i < lines.length; i++) {
                var line: String = lines[i];
                var colon: int = line.indexOf(":");
                if (colon < 0) continue;
                list.push(new URLRequestHeader(line.substring(0, colon),
                                               EventDispatcher.trimHeaderValue(line.substring(colon + 1))));
            }
            event.responseHeaders = list;
            this.dispatchEvent(Event(event));
        } catch (e: *) {
        }
    }

    public static function trimHeaderValue(text: String): String {
        var start: int = 0;
        var end: int = text.length;
        while (start < end && (text.charAt(start) == " " || text.charAt(start) == "\t")) start++;
        while (end > start && (text.charAt(end - 1) == " " || text.charAt(end - 1) == "\t")) end--;
        return text.substring(start, end);
    }
}

}

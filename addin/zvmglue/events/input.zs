// Keyboard and mouse for script: the key and mouse events with their native fields
// (KeyboardGlue, MouseGlue), the keyboard's state queries and the mouse cursor.
package zorvel.events {

import zorvel.display.DisplayObject;
import zorvel.display.InteractiveObject;
import zorvel.events.Event;

[native(cls="KeyboardEventClass", instance="KeyboardEventObject")]
public class KeyboardEvent extends Event {
    public static const KEY_DOWN: String = "keyDown";
    public static const KEY_UP: String = "keyUp";

    public function KeyboardEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                  charCodeValue: uint = 0, keyCodeValue: uint = 0, keyLocationValue: uint = 0,
                                  ctrlKeyValue: Boolean = false, altKeyValue: Boolean = false,
                                  shiftKeyValue: Boolean = false) {
        super(type, bubbles, cancelable);
        this.charCode = charCodeValue;
        this.keyCode = keyCodeValue;
        this.keyLocation = keyLocationValue;
        this.ctrlKey = ctrlKeyValue;
        this.altKey = altKeyValue;
        this.shiftKey = shiftKeyValue;
    }
    public native function get charCode(): uint;
    public native function set charCode(value: uint): void;
    public native function get keyCode(): uint;
    public native function set keyCode(value: uint): void;
    public native function get keyLocation(): uint;
    public native function set keyLocation(value: uint): void;
    public native function get ctrlKey(): Boolean;
    public native function set ctrlKey(value: Boolean): void;
    public native function get altKey(): Boolean;
    public native function set altKey(value: Boolean): void;
    public native function get shiftKey(): Boolean;
    public native function set shiftKey(value: Boolean): void;
    public native function updateAfterEvent(): void;

    override public function clone(): Event {
        return new KeyboardEvent(this.type, this.bubbles, this.cancelable, this.charCode, this.keyCode,
                                 this.keyLocation, this.ctrlKey, this.altKey, this.shiftKey);
    }
    override public function toString(): String {
        return this.formatToString("KeyboardEvent", "type", "bubbles", "cancelable", "eventPhase", "charCode",
                                   "keyCode", "keyLocation", "ctrlKey", "altKey", "shiftKey");
    }
}

// The focus moved to (focusIn) or from (focusOut) an object, or is about to move by the pointer
// or the keyboard (cancelable: the change does not happen when prevented).
public class FocusEvent extends Event {
    public static const FOCUS_IN: String = "focusIn";
    public static const FOCUS_OUT: String = "focusOut";
    public static const KEY_FOCUS_CHANGE: String = "keyFocusChange";
    public static const MOUSE_FOCUS_CHANGE: String = "mouseFocusChange";

    public var relatedObject: InteractiveObject;
    public var shiftKey: Boolean;
    public var keyCode: uint;
    // The player left the related object out: its content may not be read from here.
    public var isRelatedObjectInaccessible: Boolean;

    public function FocusEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                               relatedObject: InteractiveObject = null, shiftKey: Boolean = false,
                               keyCode: uint = 0) {
        super(type, bubbles, cancelable);
        this.relatedObject = relatedObject;
        this.shiftKey = shiftKey;
        this.keyCode = keyCode;
    }
    override public function clone(): Event {
        return new FocusEvent(this.type, this.bubbles, this.cancelable, this.relatedObject, this.shiftKey,
                              this.keyCode);
    }
    override public function toString(): String {
        return this.formatToString("FocusEvent", "type", "bubbles", "cancelable", "eventPhase", "relatedObject",
                                   "shiftKey", "keyCode");
    }
}

[native(cls="MouseEventClass", instance="MouseEventObject")]
public class MouseEvent extends Event {
    public static const CLICK: String = "click";
    public static const DOUBLE_CLICK: String = "doubleClick";
    public static const MOUSE_DOWN: String = "mouseDown";
    public static const MOUSE_MOVE: String = "mouseMove";
    public static const MOUSE_OUT: String = "mouseOut";
    public static const MOUSE_OVER: String = "mouseOver";
    public static const MOUSE_UP: String = "mouseUp";
    public static const RELEASE_OUTSIDE: String = "releaseOutside";
    public static const MOUSE_WHEEL: String = "mouseWheel";
    public static const ROLL_OUT: String = "rollOut";
    public static const ROLL_OVER: String = "rollOver";
    public static const MIDDLE_CLICK: String = "middleClick";
    public static const MIDDLE_MOUSE_DOWN: String = "middleMouseDown";
    public static const MIDDLE_MOUSE_UP: String = "middleMouseUp";
    public static const RIGHT_CLICK: String = "rightClick";
    public static const RIGHT_MOUSE_DOWN: String = "rightMouseDown";
    public static const RIGHT_MOUSE_UP: String = "rightMouseUp";
    public static const CONTEXT_MENU: String = "contextMenu";

    public var relatedObject: InteractiveObject;
    public var ctrlKey: Boolean;
    public var altKey: Boolean;
    public var shiftKey: Boolean;
    public var buttonDown: Boolean;
    public var delta: int;
    // The player left the related object out: its content may not be read from here.
    public var isRelatedObjectInaccessible: Boolean;

    public function MouseEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                               localX: Number = 0, localY: Number = 0, relatedObject: InteractiveObject = null,
                               ctrlKey: Boolean = false, altKey: Boolean = false, shiftKey: Boolean = false,
                               buttonDown: Boolean = false, delta: int = 0) {
        super(type, bubbles, cancelable);
        this.localX = localX;
        this.localY = localY;
        this.relatedObject = relatedObject;
        this.ctrlKey = ctrlKey;
        this.altKey = altKey;
        this.shiftKey = shiftKey;
        this.buttonDown = buttonDown;
        this.delta = delta;
    }
    public native function updateAfterEvent(): void;
    public native function get localX(): Number;
    public native function set localX(value: Number): void;
    public native function get localY(): Number;
    public native function set localY(value: Number): void;
    public native function get movementX(): Number;
    public native function set movementX(value: Number): void;
    public native function get movementY(): Number;
    public native function set movementY(value: Number): void;

    public function get stageX(): Number { return this.target is InteractiveObject ? this._stageCoordinate(true) : 0; }
    public function get stageY(): Number { return this.target is InteractiveObject ? this._stageCoordinate(false) : 0; }
    private native function _stageCoordinate(x: Boolean): Number;

    override public function clone(): Event {
        var copy: MouseEvent = new MouseEvent(this.type, this.bubbles, this.cancelable, this.localX, this.localY,
                                              this.relatedObject, this.ctrlKey, this.altKey, this.shiftKey,
                                              this.buttonDown, this.delta);
        copy.isRelatedObjectInaccessible = this.isRelatedObjectInaccessible;
        copy.movementX = this.movementX;
        copy.movementY = this.movementY;
        return copy;
    }
    override public function toString(): String {
        return this.formatToString("MouseEvent", "type", "bubbles", "cancelable", "eventPhase", "localX", "localY",
                                   "stageX", "stageY");
    }
}

}

package zorvel.ui {

import zorvel.display.BitmapData;
import zorvel.geom.Point;

[native(cls="KeyboardClass", construct="none")]
public final class Keyboard {
    // Key codes of the modifier keys, as the events' modifier fields read them.
    public static const COMMAND: uint = 15;
    public static const SHIFT: uint = 16;
    public static const CONTROL: uint = 17;
    public static const ALTERNATE: uint = 18;
    public static native function get capsLock(): Boolean;
    public static native function get numLock(): Boolean;
    public static native function isAccessible(): Boolean;
    public static function get physicalKeyboardType(): String {
        var bits: int = Keyboard._keyboardType();
        if ((bits & 1) != 0) return "alphanumeric";
        if ((Keyboard._keyboardType() & 2) != 0) return "keypad";
        return "none";
    }
    public static native function get hasVirtualKeyboard(): Boolean;
    private static native function _keyboardType(): int;
}

[native(cls="MouseCursorDataClass", instance="MouseCursorDataObject")]
public final class MouseCursorData {
    public function MouseCursorData() {}
    public function get hotSpot(): Point { return new Point(this._hotSpot(true), this._hotSpot(false)); }
    public function set hotSpot(value: Point): void { this._setHotSpot(value.x, value.y); }
    public native function get data(): Vector.<BitmapData>;
    public native function set data(value: Vector.<BitmapData>): void;
    public native function get frameRate(): Number;
    public native function set frameRate(value: Number): void;
    private native function _hotSpot(x: Boolean): Number;
    private native function _setHotSpot(x: Number, y: Number): void;
}

[native(cls="MouseClass", construct="none")]
public final class Mouse {
    public static native function show(): void;
    public static native function hide(): void;
    public static native function get supportsCursor(): Boolean;
    public static function get supportsNativeCursor(): Boolean { return true; }
    public static native function get cursor(): String;
    public static function set cursor(value: String): void { Mouse.setCursor(value); }
    public static native function setCursor(name: String): void;
    public static native function registerCursor(name: String, cursorData: MouseCursorData): void;
    public static native function unregisterCursor(name: String): void;
}

}

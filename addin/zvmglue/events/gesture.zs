// Touch and gesture input: Multitouch's support queries and input mode over the player's state,
// and the gesture events, whose stage coordinates the native side converts. Nothing here makes
// gesture events; without multitouch the player supports neither touch nor gestures.
package zorvel.events {

import zorvel.events.Event;

public final class GesturePhase {
    public static const BEGIN: String = "begin";
    public static const UPDATE: String = "update";
    public static const END: String = "end";
    public static const ALL: String = "all";
}

[native(cls="GestureEventClass", instance="GestureEventObject")]
public class GestureEvent extends Event {
    public static const GESTURE_TWO_FINGER_TAP: String = "gestureTwoFingerTap";

    public var phase: String;
    public var ctrlKey: Boolean;
    public var altKey: Boolean;
    public var shiftKey: Boolean;

    public function GestureEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                 phase: String = null, localX: Number = 0, localY: Number = 0,
                                 ctrlKey: Boolean = false, altKey: Boolean = false, shiftKey: Boolean = false) {
        super(type, bubbles, cancelable);
        this.phase = phase;
        this.localX = localX;
        this.localY = localY;
        this.ctrlKey = ctrlKey;
        this.altKey = altKey;
        this.shiftKey = shiftKey;
    }
    public native function get localX(): Number;
    public native function set localX(value: Number): void;
    public native function get localY(): Number;
    public native function set localY(value: Number): void;
    public function get stageX(): Number {
        if (isNaN(this.localX) || isNaN(this.localY)) return NaN;
        return this.getStageX();
    }
    public function get stageY(): Number {
        if (isNaN(this.localX) || isNaN(this.localY)) return NaN;
        return this.getStageY();
    }
    private native function getStageX(): Number;
    private native function getStageY(): Number;
    public native function updateAfterEvent(): void;

    override public function clone(): Event {
        return new GestureEvent(this.type, this.bubbles, this.cancelable, this.phase, this.localX, this.localY,
                                this.ctrlKey, this.altKey, this.shiftKey);
    }
    override public function toString(): String {
        return this.formatToString("GestureEvent", "type", "bubbles", "cancelable", "phase", "localX", "localY",
                                   "stageX", "stageY", "ctrlKey", "altKey", "shiftKey");
    }
}

public class TransformGestureEvent extends GestureEvent {
    public static const GESTURE_ZOOM: String = "gestureZoom";
    public static const GESTURE_PAN: String = "gesturePan";
    public static const GESTURE_ROTATE: String = "gestureRotate";
    public static const GESTURE_DIRECTIONAL_TAP: String = "gestureDirectionalTap";
    public static const GESTURE_SWIPE: String = "gestureSwipe";

    private var m_scaleX: Number;
    private var m_scaleY: Number;
    private var m_rotation: Number;
    private var m_offsetX: Number;
    private var m_offsetY: Number;
    private var m_velocity: Number = 0;

    public function TransformGestureEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                          phase: String = null, localX: Number = 0, localY: Number = 0,
                                          scaleX: Number = 1, scaleY: Number = 1, rotation: Number = 0,
                                          offsetX: Number = 0, offsetY: Number = 0, ctrlKey: Boolean = false,
                                          altKey: Boolean = false, shiftKey: Boolean = false) {
        super(type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey);
        this.m_scaleX = scaleX;
        this.m_scaleY = scaleY;
        this.m_rotation = rotation;
        this.m_offsetX = offsetX;
        this.m_offsetY = offsetY;
    }
    public function get scaleX(): Number { return this.m_scaleX; }
    public function set scaleX(value: Number): void { this.m_scaleX = value; }
    public function get scaleY(): Number { return this.m_scaleY; }
    public function set scaleY(value: Number): void { this.m_scaleY = value; }
    public function get rotation(): Number { return this.m_rotation; }
    public function set rotation(value: Number): void { this.m_rotation = value; }
    public function get offsetX(): Number { return this.m_offsetX; }
    public function set offsetX(value: Number): void { this.m_offsetX = value; }
    public function get offsetY(): Number { return this.m_offsetY; }
    public function set offsetY(value: Number): void { this.m_offsetY = value; }
    public function get velocity(): Number { return this.m_velocity; }
    public function set velocity(value: Number): void { this.m_velocity = value; }

    override public function clone(): Event {
        var copy: TransformGestureEvent = new TransformGestureEvent(this.type, this.bubbles, this.cancelable,
            this.phase, this.localX, this.localY, this.scaleX, this.scaleY, this.rotation, this.offsetX,
            this.offsetY, this.ctrlKey, this.altKey, this.shiftKey);
        copy.velocity = this.velocity;
        return copy;
    }
    override public function toString(): String {
        return this.formatToString("TransformGestureEvent", "type", "bubbles", "cancelable", "phase", "localX",
                                   "localY", "stageX", "stageY", "scaleX", "scaleY", "rotation", "offsetX",
                                   "offsetY", "ctrlKey", "altKey", "shiftKey");
    }
}

public class PressAndTapGestureEvent extends GestureEvent {
    public static const GESTURE_PRESS_AND_TAP: String = "gesturePressAndTap";

    public function PressAndTapGestureEvent(type: String, bubbles: Boolean = true, cancelable: Boolean = false,
                                            phase: String = null, localX: Number = 0, localY: Number = 0,
                                            tapLocalX: Number = 0, tapLocalY: Number = 0, ctrlKey: Boolean = false,
                                            altKey: Boolean = false, shiftKey: Boolean = false) {
        super(type, bubbles, cancelable, phase, localX, localY, ctrlKey, altKey, shiftKey);
        this.tapLocalX = tapLocalX;
        this.tapLocalY = tapLocalY;
    }
    public native function get tapLocalX(): Number;
    public native function set tapLocalX(value: Number): void;
    public native function get tapLocalY(): Number;
    public native function set tapLocalY(value: Number): void;
    public function get tapStageX(): Number {
        if (isNaN(this.tapLocalX) || isNaN(this.tapLocalY)) return NaN;
        return this.getTapStageX();
    }
    public function get tapStageY(): Number {
        if (isNaN(this.tapLocalX) || isNaN(this.tapLocalY)) return NaN;
        return this.getTapStageY();
    }
    private native function getTapStageX(): Number;
    private native function getTapStageY(): Number;

    override public function clone(): Event {
        return new PressAndTapGestureEvent(this.type, this.bubbles, this.cancelable, this.phase, this.localX,
                                           this.localY, this.tapLocalX, this.tapLocalY, this.ctrlKey, this.altKey,
                                           this.shiftKey);
    }
    override public function toString(): String {
        return this.formatToString("PressAndTapGestureEvent", "type", "bubbles", "cancelable", "phase", "localX",
                                   "localY", "tapLocalX", "tapLocalY", "ctrlKey", "altKey", "shiftKey");
    }
}

}

package zorvel.ui {

public final class MultitouchInputMode {
    public static const NONE: String = "none";
    public static const GESTURE: String = "gesture";
    public static const TOUCH_POINT: String = "touchPoint";
}

public final class Multitouch {
    public static function get inputMode(): String { return Multitouch._getInputMode(); }
    public static function set inputMode(value: String): void { Multitouch._setInputMode(value); }
    public static native function get supportsTouchEvents(): Boolean;
    public static native function get supportsGestureEvents(): Boolean;
    public static native function get maxTouchPoints(): int;
    public static function get mapTouchToMouse(): Boolean { return Multitouch._getMapTouchToMouse(); }
    public static function set mapTouchToMouse(value: Boolean): void { Multitouch._setMapTouchToMouse(value); }
    private static native function _getInputMode(): String;
    private static native function _setInputMode(value: String): void;
    private static native function _getMapTouchToMouse(): Boolean;
    private static native function _setMapTouchToMouse(value: Boolean): void;
    public static function get supportedGestures(): Vector.<String> {
        var names: Array = Multitouch._supportedGestures();
        if (names == null) return null;
        var gestures: Vector.<String> = new Vector.<String>();
        for (var i: int = 0; i < names.length; i++) gestures.push(names[i]);
        return gestures;
    }
    private static native function _supportedGestures(): Array;
}

}

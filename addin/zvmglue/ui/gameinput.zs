// Game controllers: the devices the player's game-input service announces, their controls with
// normalised values, "change" events and cached samples. The native side (GameInputGlue) works
// on the service's devices; device and control objects are made only by it.
package zorvel.events {

import zorvel.events.Event;
import zorvel.ui.GameInputDevice;

public class GameInputEvent extends Event {
    public static const DEVICE_ADDED: String = "deviceAdded";
    public static const DEVICE_REMOVED: String = "deviceRemoved";
    public static const DEVICE_UNUSABLE: String = "deviceUnusable";

    private var m_device: GameInputDevice;

    public function GameInputEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                   device: GameInputDevice = null) {
        super(type, bubbles, cancelable);
        this.m_device = device;
    }
    public function get device(): GameInputDevice { return this.m_device; }

    override public function clone(): Event {
        return new GameInputEvent(this.type, this.bubbles, this.cancelable, this.m_device);
    }
    override public function toString(): String {
        return this.formatToString("GameInputEvent", "type", "bubbles", "cancelable", "device");
    }
}

}

package zorvel.ui {

import zorvel.events.EventDispatcher;
import zorvel.utils.ByteArray;

[native(cls="GameInputClass", instance="GameInputObject")]
public class GameInput extends EventDispatcher {
    public function GameInput() { super(); }
    public static native function get numDevices(): int;
    public static native function getDeviceAt(index: int): GameInputDevice;
    public static native function get isSupported(): Boolean;
}

[native(cls="GameInputDeviceClass", instance="GameInputDeviceObject")]
public class GameInputDevice {
    public static const MAX_BUFFER_SIZE: int = 32000;

    public native function getControlAt(i: int): GameInputControl;
    public native function get numControls(): int;
    public function startCachingSamples(numSamples: int, controls: Vector.<String>): void {
        var names: Array = null;
        if (controls != null) {
            names = [];
            for (var i: int = 0; i < controls.length; i++) names.push(controls[i]);
        }
        this.nativeStartCaching(numSamples, names);
    }
    private native function nativeStartCaching(numSamples: int, names: Array): void;
    public native function get sampleInterval(): int;
    public native function set sampleInterval(value: int): void;
    public native function stopCachingSamples(): void;
    public native function getCachedSamples(data: ByteArray, append: Boolean = false): int;
    public native function get enabled(): Boolean;
    public native function set enabled(value: Boolean): void;
    public native function get id(): String;
    public native function get name(): String;
}

[native(cls="GameInputControlClass", instance="GameInputControlObject")]
public class GameInputControl extends EventDispatcher {
    public function GameInputControl() { super(); }
    public native function get value(): Number;
    public native function get minValue(): Number;
    public native function get maxValue(): Number;
    public native function get device(): GameInputDevice;
    public native function get id(): String;
}

}

// The output device choice: one AudioDeviceManager a player, over the process's device manager,
// with its audioOutputChange event.
package zorvel.media {

import zorvel.events.EventDispatcher;

[native(cls="AudioDeviceManagerClass", instance="AudioDeviceManagerObject")]
public final class AudioDeviceManager extends EventDispatcher {
    public function AudioDeviceManager() {
        super();
    }
    // The player's one object, made at the first request.
    public static native function getInstance(): AudioDeviceManager;
    public static function get audioDeviceManager(): AudioDeviceManager { return AudioDeviceManager.getInstance(); }
    public static native function get isSupported(): Boolean;
    public native function get deviceNames(): Array;
    public native function get selectedDeviceIndex(): int;
    public native function set selectedDeviceIndex(index: int): void;
}

}

package zorvel.events {

import zorvel.events.Event;

// The selected output device changed: by the user's choice ("userSelection") or because the
// devices changed ("deviceChange").
public class AudioOutputChangeEvent extends Event {
    public static const AUDIO_OUTPUT_CHANGE: String = "audioOutputChange";

    private var m_reason: String;

    public function AudioOutputChangeEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                           reason: String = null) {
        super(type, bubbles, cancelable);
        this.m_reason = reason;
    }
    public function get reason(): String { return this.m_reason; }

    override public function clone(): Event {
        return new AudioOutputChangeEvent(this.type, this.bubbles, this.cancelable, this.reason);
    }
    override public function toString(): String {
        return this.formatToString("AudioOutputChangeEvent", "type", "bubbles", "cancelable", "eventPhase", "reason");
    }
}

}

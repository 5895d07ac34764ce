package zorvel.media {

import zorvel.events.EventDispatcher;

// A sound capture device. Microphones come from getMicrophone, one object a device; a stream that
// publishes sends the device's sound once attachAudio linked it.
[native(cls="MicrophoneClass", instance="MicrophoneObject")]
public final class Microphone extends EventDispatcher {
    private static var s_microphones: Array = [];

    public function Microphone() {
        super();
    }

    public static function get names(): Array { return Microphone._names(); }

    // The device of the index given, or the first one for -1; null when the player has none.
    public static function getMicrophone(index: int = -1): Microphone {
        if (index < 0) index = 0;
        var microphone: Microphone = Microphone.s_microphones[index];
        if (microphone != null) return microphone;
        microphone = new Microphone();
        if (!microphone._bind(index)) return null;
        Microphone.s_microphones[index] = microphone;
        return microphone;
    }

    public native function get name(): String;
    public native function get index(): int;
    public native function get rate(): int;
    public function get muted(): Boolean { return false; }

    private static native function _names(): Array;
    private native function _bind(index: int): Boolean;
}

}

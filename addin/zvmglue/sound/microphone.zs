package zorvel.media {

import zorvel.events.ErrorEvent;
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
    // Kilohertz: 5, 8, 11, 16, 22 or 44, the nearest above what is asked.
    public function set rate(khz: int): void { _setRate(khz); }
    public native function get gain(): Number;
    public native function set gain(value: Number): void;
    public native function get codec(): String;
    // "nellymoser", "speex", "pcma", "pcmu" or "aac", in any case.
    public function set codec(codecString: String): void {
        if (codecString == null) Error.throwError(TypeError, 2007, "codecString");
        if (_setCodec(codecString)) {
            dispatchEvent(new ErrorEvent(ErrorEvent.ERROR, false, false, "The codec string was unknown."));
        }
    }
    public native function get framesPerPacket(): int;
    public native function set framesPerPacket(frames: int): void;
    public native function get encodeQuality(): int;
    public native function set encodeQuality(quality: int): void;
    public native function get noiseSuppressionLevel(): int;
    public native function set noiseSuppressionLevel(level: int): void;
    public native function get enableVAD(): Boolean;
    public native function set enableVAD(on: Boolean): void;
    public native function setSilenceLevel(silenceLevel: Number, timeout: int = -1): void;
    public native function get silenceLevel(): Number;
    public native function get silenceTimeout(): int;
    public native function setUseEchoSuppression(useEchoSuppression: Boolean): void;
    public native function get useEchoSuppression(): Boolean;
    public native function get activityLevel(): Number;
    public function get muted(): Boolean { return false; }

    private static native function _names(): Array;
    private native function _bind(index: int): Boolean;
    private native function _setRate(khz: int): void;
    // True when the name is not a codec.
    private native function _setCodec(name: String): Boolean;
}

}

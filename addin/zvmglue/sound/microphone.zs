package zorvel.media {

import zorvel.events.ErrorEvent;
import zorvel.events.EventDispatcher;
import zorvel.media.MicrophoneEnhancedOptions;
import zorvel.media.SoundTransform;

// A sound capture device. Microphones come from getMicrophone, one object a device (index -2, the
// player's own sound, gives a new one each time); a stream that publishes sends the device's sound
// once attachAudio linked it.
[native(cls="MicrophoneClass", instance="MicrophoneObject")]
public final class Microphone extends EventDispatcher {
    public function Microphone() {
        super();
    }

    public static function get names(): Array { return Microphone._names(); }
    public static function get isSupported(): Boolean { return Microphone._isSupported(); }

    private static const kModeNames: Array =
        ["fullDuplex", "halfDuplex", "halfDuplex_td", "headset", "speakerMute", "off"];

    // The device of the index given, or the first one for -1, with enhanced audio off; null when
    // the player has none. One object stands for a device.
    public static function getMicrophone(index: int = -1): Microphone { return Microphone._getMicrophone(index); }

    // The same with enhanced (echo-cancelled) audio on; null unless the administrator allows it.
    public static function getEnhancedMicrophone(index: int = -1): Microphone {
        return Microphone._getEnhancedMicrophone(index);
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
    public native function get muted(): Boolean;
    // The movie plays one microphone's sound locally; on for this one takes it from another.
    public native function setLoopBack(state: Boolean = true): void;

    // A new object each time, with the values of the instance's transform.
    public function get soundTransform(): SoundTransform {
        var transform: SoundTransform = new SoundTransform();
        this._getTransform(transform);
        return transform;
    }
    public function set soundTransform(sndTransform: SoundTransform): void {
        if (sndTransform == null) Error.throwError(TypeError, 2007, "sndTransform");
        this._setTransform(sndTransform);
    }

    // The echo canceller's settings while enhanced audio is in use; null otherwise.
    public function get enhancedOptions(): MicrophoneEnhancedOptions {
        var mode: int = _enhancedMode();
        if (mode == 0) return null;
        if (mode < 1 || mode > 6) Error.throwError(ArgumentError, 2008, "mode");
        var options: MicrophoneEnhancedOptions = new MicrophoneEnhancedOptions();
        options.mode = Microphone.kModeNames[mode - 1];
        options.echoPath = _enhancedEchoPath() == 128 ? 128 : 256;
        options.nonLinearProcessing = _enhancedNonLinear();
        options.isVoiceDetected = _voiceDetected();
        return options;
    }

    // Modes in any case; an echo path other than 128 or 256 is not taken.
    public function set enhancedOptions(options: MicrophoneEnhancedOptions): void {
        if (options == null || _enhancedMode() == 0) return;
        var mode: int = 0;
        if (options.mode != null) {
            var lower: String = options.mode.toLowerCase();
            for (var i: int = 0; i < Microphone.kModeNames.length; i++) {
                if (String(Microphone.kModeNames[i]).toLowerCase() == lower) mode = i + 1;
            }
            if (mode == 0) Error.throwError(ArgumentError, 2008, "mode");
        }
        var echoPath: int = options.echoPath == 128 || options.echoPath == 256 ? options.echoPath : 0;
        _setEnhanced(mode, echoPath, options.nonLinearProcessing);
    }

    private native function _getTransform(transform: SoundTransform): void;
    private native function _setTransform(transform: SoundTransform): void;
    private static native function _names(): Array;
    // False when enhanced audio is asked for and the administrator does not allow it.
    // 0 while enhanced audio is not in use.
    private native function _enhancedMode(): int;
    private native function _enhancedEchoPath(): int;
    private native function _enhancedNonLinear(): Boolean;
    private native function _voiceDetected(): int;
    // 0: that field is kept.
    private native function _setEnhanced(mode: int, echoPath: int, nonLinearProcessing: Boolean): void;
    private static native function _isSupported(): Boolean;
    private static native function _getMicrophone(index: int): Microphone;
    private static native function _getEnhancedMicrophone(index: int): Microphone;
    private native function _setRate(khz: int): void;
    // True when the name is not a codec.
    private native function _setCodec(name: String): Boolean;
}

}

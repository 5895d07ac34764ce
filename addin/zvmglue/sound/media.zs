// SoundMixer: statics over the process-wide mixer (the natives in SoundMixerGlue).
package zorvel.media {

import zorvel.media.SoundTransform;
import zorvel.utils.ByteArray;

[native(cls="SoundMixerClass", construct="none")]
public final class SoundMixer {
    public static native function computeSpectrum(outputArray: ByteArray, FFTMode: Boolean = false,
                                                  stretchFactor: int = 0): void;
    public static native function stopAll(): void;
    public static native function areSoundsInaccessible(): Boolean;
    // The player-wide transform every sound plays through (a static accessor pair cannot both be
    // natives).
    public static function get soundTransform(): SoundTransform { return SoundMixer._getSoundTransform(); }
    public static function set soundTransform(value: SoundTransform): void { SoundMixer._setSoundTransform(value); }
    private static native function _getSoundTransform(): SoundTransform;
    private static native function _setSoundTransform(value: SoundTransform): void;
    public static function get bufferTime(): int { return SoundMixer._getBufferTime(); }
    public static function set bufferTime(value: int): void { SoundMixer._setBufferTime(value); }
    private static native function _getBufferTime(): int;
    private static native function _setBufferTime(value: int): void;
    public static function get audioPlaybackMode(): String { return null; }
    public static function set audioPlaybackMode(value: String): void {}
    public static function get useSpeakerphoneForVoice(): Boolean { return false; }
    public static function set useSpeakerphoneForVoice(value: Boolean): void {}
}

}

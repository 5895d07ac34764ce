package zorvel.media {

// The echo canceller's settings of an enhanced microphone (Microphone.enhancedOptions).
public final class MicrophoneEnhancedOptions {
    // "fullDuplex", "halfDuplex", "halfDuplex_td", "headset", "speakerMute" or "off".
    public var mode: String = "fullDuplex";
    // The echo's tail: 128 or 256.
    public var echoPath: int = 128;
    public var nonLinearProcessing: Boolean = true;
    public var autoGain: Boolean = false;
    // 1 when the microphone's last frame held voice, 0 when not, -1 not known.
    public var isVoiceDetected: int = -1;

    public function MicrophoneEnhancedOptions() {}
}

}

package zorvel.media {

import zorvel.events.EventDispatcher;

// A player's use of a capture device. Each getCamera makes a new object; objects got for the same
// device (by identifier, or the default camera) stand for the same use of it, and the newest one
// hears its events. A stream that publishes sends the device's pictures once attachCamera
// linked it.
[native(cls="CameraClass", instance="CameraObject")]
public class Camera extends EventDispatcher {
    public function Camera() {
        super();
    }

    // Element i is the name of the camera whose identifier is i.
    public static function get names(): Array { return Camera._names(); }

    // The device of the identifier given (a camera's index in decimal, or "Screen" and "Stage"),
    // or the default camera; null when there is no such device.
    public static function getCamera(name: String = null): Camera { return Camera._getCamera(name); }

    // Lists the capture devices again (cameras, then microphones).
    public static native function _scanHardware(): void;

    public static function get isSupported(): Boolean { return Camera._isSupported(); }

    // The codecs a camera publishes in.
    public static function isCodecAvailable(codec: String): Boolean {
        if (codec == null) Error.throwError(TypeError, 2007, "codec");
        return codec == "vp6" || codec == "video";
    }

    // The width goes to the nearest multiple of 16 (8 rounds up).
    public native function setMode(width: int, height: int, fps: Number, favorArea: Boolean = true): void;
    public native function setMotionLevel(motionLevel: int, timeout: int = 2000): void;
    public native function setLoopback(compress: Boolean = false): void;
    public native function setClipOffsets(left: int, top: int, right: int, bottom: int): void;
    public function setCursor(value: Boolean): void {}
    public native function get activityLevel(): Number;
    public native function get currentFPS(): Number;
    public native function get loopback(): Boolean;
    public native function get motionLevel(): int;
    public native function get motionTimeout(): int;
    public native function get position(): String;
    // Stored as script sets them; the VP6 encoder takes them within its ranges.
    public native function get performance(): int;
    public native function set performance(value: int): void;
    public native function get autoKeyframeThreshold(): int;
    public native function set autoKeyframeThreshold(value: int): void;
    public native function get noiseSensitivity(): int;
    public native function set noiseSensitivity(value: int): void;
    public native function get sharpness(): int;
    public native function set sharpness(value: int): void;
    public native function get bestQuality(): int;
    public native function set bestQuality(value: int): void;
    public native function get worstQuality(): int;
    public native function set worstQuality(value: int): void;
    public native function get spatialResampling(): Boolean;
    public native function set spatialResampling(value: Boolean): void;
    public native function get leftClip(): int;
    public native function get topClip(): int;
    public native function get rightClip(): int;
    public native function get bottomClip(): int;
    public native function setQuality(bandwidth: int, quality: int): void;
    public native function setKeyFrameInterval(keyFrameInterval: int): void;
    public native function get width(): int;
    public native function get height(): int;
    public native function get fps(): Number;
    public native function get bandwidth(): int;
    public native function get quality(): int;
    public native function get keyFrameInterval(): int;
    public native function get name(): String;
    public native function get index(): int;
    public native function get muted(): Boolean;

    private static native function _names(): Array;
    private static native function _getCamera(name: String): Camera;
    private static native function _isSupported(): Boolean;
}

}

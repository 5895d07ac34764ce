package zorvel.media {

import zorvel.events.EventDispatcher;

// A capture device. Cameras come from getCamera, one object a device; a stream that publishes
// sends the device's pictures once attachCamera linked it.
[native(cls="CameraClass", instance="CameraObject")]
public final class Camera extends EventDispatcher {
    private static var s_cameras: Array = [];

    public function Camera() {
        super();
    }

    public static function get names(): Array { return Camera._names(); }

    // The device of the name given, or the first one; null when the player has none.
    public static function getCamera(name: String = null): Camera {
        var index: int = 0;
        if (name != null) {
            index = Camera._names().indexOf(name);
            if (index < 0) return null;
        }
        var camera: Camera = Camera.s_cameras[index];
        if (camera != null) return camera;
        camera = new Camera();
        if (!camera._bind(index)) return null;
        Camera.s_cameras[index] = camera;
        return camera;
    }

    public native function setMode(width: int, height: int, fps: Number, favorArea: Boolean = true): void;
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
    public function get muted(): Boolean { return false; }

    private static native function _names(): Array;
    private native function _bind(index: int): Boolean;
}

}

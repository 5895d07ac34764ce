// Stage-video planes: the StageVideo objects the stage lists for the view's planes, and their
// events.
package zorvel.media {

import zorvel.events.EventDispatcher;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;
import zorvel.media.AVStream;
import zorvel.media.Camera;
import zorvel.media.Video;
import zorvel.net.NetStream;

// One plane; the stage makes them (never script). An attached stream decodes into a video of
// the object's own that is never on the display list.
[native(cls="StageVideoClass", instance="StageVideoObject")]
public class StageVideo extends EventDispatcher {
    private var m_left: Number = 0;
    private var m_top: Number = 0;
    private var m_width: Number = 0;
    private var m_height: Number = 0;
    private var m_panX: Number = 0;
    private var m_panY: Number = 0;
    private var m_zoomX: Number = 1;
    private var m_zoomY: Number = 1;
    private var m_depth: int = 0;
    private var m_colorSpaces: Vector.<String> = null;
    private var m_video: Video = null;
    private var m_stream: NetStream = null;
    private var m_camera: Camera = null;
    private var m_source: Object = null;
    private var m_mediaPlayer: Object = null;

    public function StageVideo() {
        super();
    }

    public function get viewPort(): Rectangle {
        return new Rectangle(this.m_left, this.m_top, this.m_width, this.m_height);
    }
    public function set viewPort(rect: Rectangle): void {
        if (rect == null) Error.throwError(TypeError, 2007, "rect");
        if (!isFinite(rect.x) || !isFinite(rect.y) || !isFinite(rect.width) || !isFinite(rect.height))
            Error.throwError(ArgumentError, 2004);
        if (rect.x < -8192 || rect.x > 8191 || rect.y < -8192 || rect.y > 8191 || rect.width > 8191 ||
            rect.height > 8191)
            Error.throwError(RangeError, 2006);
        if (rect.width < 0 || rect.height < 0) Error.throwError(ArgumentError, 2004);
        if (rect.x == this.m_left && rect.y == this.m_top && rect.width == this.m_width &&
            rect.height == this.m_height)
            return;
        this.m_left = rect.x;
        this.m_top = rect.y;
        this.m_width = rect.width;
        this.m_height = rect.height;
        this.placed();
    }

    public function get pan(): Point {
        return new Point(this.m_panX, this.m_panY);
    }
    public function set pan(point: Point): void {
        if (point == null) Error.throwError(TypeError, 2007, "pan");
        if (!isFinite(point.x) || !isFinite(point.y)) Error.throwError(ArgumentError, 2004);
        if (point.x < -1 || point.x > 1 || point.y < -1 || point.y > 1) Error.throwError(RangeError, 2006);
        if (point.x == this.m_panX && point.y == this.m_panY) return;
        this.m_panX = point.x;
        this.m_panY = point.y;
        this.placed();
    }

    public function get zoom(): Point {
        return new Point(this.m_zoomX, this.m_zoomY);
    }
    public function set zoom(point: Point): void {
        if (point == null) Error.throwError(TypeError, 2007, "zoom");
        if (!isFinite(point.x) || !isFinite(point.y)) Error.throwError(ArgumentError, 2004);
        if (point.x < 1 || point.x > 16 || point.y < 1 || point.y > 16) Error.throwError(RangeError, 2006);
        if (point.x == this.m_zoomX && point.y == this.m_zoomY) return;
        this.m_zoomX = point.x;
        this.m_zoomY = point.y;
        this.placed();
    }

    public function get depth(): int {
        return this.m_depth;
    }
    public function set depth(value: int): void {
        if (value == this.m_depth) return;
        this.m_depth = value;
        this.placed();
    }

    // The attached stream's decoded size or the attached camera's capture size, else the part of
    // the picture the surface shows.
    public function get videoWidth(): int {
        if (this.m_stream != null && this.m_video.videoWidth != 0) return this.m_video.videoWidth;
        if (this.m_camera != null) return this.m_camera.width;
        var avWidth: int = this._avStreamSurfaceSize(false);
        if (avWidth >= 0) return avWidth;
        return this._surfaceSize(false);
    }
    public function get videoHeight(): int {
        if (this.m_stream != null && this.m_video.videoHeight != 0) return this.m_video.videoHeight;
        if (this.m_camera != null) return this.m_camera.height;
        var avHeight: int = this._avStreamSurfaceSize(true);
        if (avHeight >= 0) return avHeight;
        return this._surfaceSize(true);
    }

    // The names of the colour spaces the plane can show, made on first use and kept.
    public function get colorSpaces(): Vector.<String> {
        if (this.m_colorSpaces == null) {
            var names: Vector.<String> = new Vector.<String>();
            var count: int = this._colorSpaceCount();
            for (var i: int = 0; i < count; i++) {
                var name: String = StageVideo._colorSpaceName(this._colorSpaceCode(i));
                if (name != null) names.push(name);
            }
            this.m_colorSpaces = names;
        }
        return this.m_colorSpaces;
    }

    public function attachNetStream(netStream: NetStream): void {
        if (netStream == null) {
            this.detach();
            this.m_stream = null;
            return;
        }
        if (netStream != this.m_stream) {
            this.detach();
            if (this.m_video == null) this.m_video = new Video(0, 0);
            this._presentOnPlane(this.m_video, true);
            this.m_video.attachNetStream(netStream);
            this.m_stream = netStream;
        }
        this.m_source = netStream;
    }

    // A camera the player knows shows on the plane; anything else leaves it with nothing attached.
    public function attachCamera(theCamera: Object): void {
        this.detach();
        this.m_stream = null;
        var camera: Camera = theCamera as Camera;
        if (camera != null) {
            if (this.m_video == null) this.m_video = new Video(0, 0);
            this.m_video.attachCamera(camera);
            this.m_camera = camera;
        }
        this.m_source = theCamera;
    }

    // A media stream shows on the plane; its picture goes to the plane's rectangle.
    public function attachAVStream(avStream: AVStream): void {
        this.detach();
        this.m_stream = null;
        this.m_source = avStream;
        if (avStream != null) this._attachAVStream(avStream, this.m_left, this.m_top, this.m_width, this.m_height);
    }

    // An SDK media player shows on the plane (its view's surface); what the plane showed goes.
    public function _attachMediaPlayer(player: Object): void {
        if (player == this.m_mediaPlayer) return;
        this.detach();
        this.m_stream = null;
        this.m_mediaPlayer = player;
        this.m_source = player;
    }

    private function detach(): void {
        this._detachAVStream();
        // A player shown here loses its view; the error its view setter throws for none is dropped.
        if (this.m_mediaPlayer != null) {
            var player: Object = this.m_mediaPlayer;
            this.m_mediaPlayer = null;
            try {
                player.view = null;
            } catch (e: Error) {
            }
        }
        if (this.m_video != null && this.m_stream != null) {
            this.m_video.attachNetStream(null);
            this._presentOnPlane(this.m_video, false);
        }
        if (this.m_video != null && this.m_camera != null) this.m_video.attachCamera(null);
        this.m_camera = null;
        this.m_source = null;
    }

    // The view drops the plane: every source lets go of it.
    internal function _detachSources(): void {
        this.detach();
        this.m_stream = null;
    }

    // The view lays the planes out from the placement it is given.
    private function placed(): void {
        this._layoutChanged(this.m_left, this.m_top, this.m_width, this.m_height, this.m_panX, this.m_panY,
                            this.m_zoomX, this.m_zoomY, this.m_depth);
    }
    private native function _layoutChanged(left: Number, top: Number, width: Number, height: Number, panX: Number,
                                           panY: Number, zoomX: Number, zoomY: Number, depth: int): void;
    private native function _attachAVStream(avStream: AVStream, left: Number, top: Number, width: Number,
                                            height: Number): void;
    private native function _detachAVStream(): void;
    // The surface's size while a media stream is attached and a surface exists, else -1.
    private native function _avStreamSurfaceSize(height: Boolean): int;
    // The video's stream presents its frames on this plane (false: to the video again).
    private native function _presentOnPlane(video: Video, on: Boolean): void;
    private native function _surfaceSize(height: Boolean): int;
    private native function _colorSpaceCount(): int;
    private native function _colorSpaceCode(index: int): int;
    private static native function _colorSpaceName(code: int): String;
}

// What a "stageVideoAvailability" event says of the planes.
public class StageVideoAvailability {
    public static const AVAILABLE: String = "available";
    public static const UNAVAILABLE: String = "unavailable";
}

}

package zorvel.events {

import zorvel.events.Event;

// How a StageVideo's picture is drawn now: "accelerated", "software" or "unavailable".
public class StageVideoEvent extends Event {
    public static const RENDER_STATE: String = "renderState";

    private var m_status: String;
    private var m_colorSpace: String;
    private var m_codecInfo: String;

    public function StageVideoEvent(type: String, bubbles: Boolean = false, cancelable: Boolean = false,
                                    status: String = null, colorSpace: String = null, codecInfo: String = null) {
        super(type, bubbles, cancelable);
        this.m_status = status;
        this.m_colorSpace = colorSpace;
        this.m_codecInfo = codecInfo;
    }
    public function get status(): String { return this.m_status; }
    public function get colorSpace(): String { return this.m_colorSpace; }
    public function get codecInfo(): String { return this.m_codecInfo; }

    override public function clone(): Event {
        return new StageVideoEvent(this.type, this.bubbles, this.cancelable, this.status, this.colorSpace,
                                   this.codecInfo);
    }
    override public function toString(): String {
        return this.formatToString("StageVideoEvent", "type", "bubbles", "cancelable", "eventPhase", "status",
                                   "colorSpace");
    }
}

// Whether the stage's video planes can be used, why not, and what draws them.
public class StageVideoAvailabilityEvent extends Event {
    public static const STAGE_VIDEO_AVAILABILITY: String = "stageVideoAvailability";

    private var m_availability: String;
    private var m_reason: String;
    private var m_driver: String;

    public function StageVideoAvailabilityEvent(type: String, bubbles: Boolean = false,
                                                cancelable: Boolean = false, availability: String = null,
                                                reason: String = null, driver: String = null) {
        super(type, bubbles, cancelable);
        this.m_availability = availability;
        this.m_reason = reason;
        this.m_driver = driver;
    }
    public function get availability(): String { return this.m_availability; }
    public function get reason(): String { return this.m_reason; }
    public function get driver(): String { return this.m_driver; }

    override public function clone(): Event {
        return new StageVideoAvailabilityEvent(this.type, this.bubbles, this.cancelable, this.availability,
                                               this.reason, this.driver);
    }
    override public function toString(): String {
        return this.formatToString("StageVideoAvailabilityEvent", "type", "bubbles", "cancelable", "eventPhase",
                                   "availability");
    }
}

}

// Where an SDK player's video shows: a sprite that places a StageVideo plane where it sits on the
// stage, fitted to the video by a scale policy. The SDK player draws into the view's surface.
package com.velnor.brandlo.mediacore.view {

import zorvel.geom.Rectangle;

public interface MediaPlayerViewScalePolicy {
    function adjust(rect: Rectangle, videoWidth: Number, videoHeight: Number): Rectangle;
}

// The whole video inside the rectangle, centred, with bars where the aspect ratios differ.
public class MaintainAspectRatioScalePolicy implements MediaPlayerViewScalePolicy {
    public function MaintainAspectRatioScalePolicy() {
    }
    public function adjust(rect: Rectangle, videoWidth: Number, videoHeight: Number): Rectangle {
        if (!(videoHeight > 0)) return rect;
        var ratio: Number = videoWidth / videoHeight;
        var r: Rectangle = rect.clone();
        var h: Number = r.width / ratio;
        if (h < rect.height) {
            r.width = rect.width;
            r.height = h;
            return MaintainAspectRatioScalePolicy.adjustToCenter(rect, r);
        }
        var w: Number = r.height * ratio;
        if (w < rect.width) {
            r.width = w;
            r.height = rect.height;
            return MaintainAspectRatioScalePolicy.adjustToCenter(rect, r);
        }
        return rect;
    }
    public static function adjustToCenter(outer: Rectangle, inner: Rectangle): Rectangle {
        inner.x = outer.x + outer.width / 2 - inner.width / 2;
        inner.y = outer.y + outer.height / 2 - inner.height / 2;
        return inner;
    }
}

}

package com.velnor.brandlo.mediacore {

import com.velnor.brandlo.mediacore.MediaPlayer;
import com.velnor.brandlo.mediacore.view.MaintainAspectRatioScalePolicy;
import com.velnor.brandlo.mediacore.view.MediaPlayerViewScalePolicy;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Point;
import zorvel.geom.Rectangle;
import zorvel.media.StageVideo;

// The requested rectangle is kept in the parent's coordinates; the sprite's own position and
// size do not change. One refresh at the end of a frame after any change.
[native(cls="KSDKMediaPlayerViewClass", instance="KSDKMediaPlayerViewObject")]
public class MediaPlayerView extends Sprite {
    private var _needsUpdating: Boolean;
    private var _presentOnStage: Boolean;
    private var _scalePolicy: MediaPlayerViewScalePolicy;
    private var _surface: Rectangle;
    private var _stageVideo: StageVideo;

    public static function create(stageVideo: StageVideo): MediaPlayerView {
        return new MediaPlayerView(stageVideo);
    }

    public function MediaPlayerView(stageVideo: StageVideo) {
        super();
        this.viewCtor(stageVideo);
        this._stageVideo = stageVideo;
        this._needsUpdating = false;
        this._surface = new Rectangle(0, 0, 0, 0);
        this._scalePolicy = new MaintainAspectRatioScalePolicy();
        this.addEventListener(Event.ADDED_TO_STAGE, this.onAddedToStage);
        this.addEventListener(Event.REMOVED_FROM_STAGE, this.onRemovedFromStage);
    }
    private native function viewCtor(stageVideo: StageVideo): void;

    override public function set x(value: Number): void {
        this._surface.x = value;
        this.markForRefresh();
    }
    override public function set y(value: Number): void {
        this._surface.y = value;
        this.markForRefresh();
    }
    override public function set width(value: Number): void {
        this._surface.width = value;
        this.markForRefresh();
    }
    override public function set height(value: Number): void {
        this._surface.height = value;
        this.markForRefresh();
    }

    public function get scalePolicy(): MediaPlayerViewScalePolicy {
        return this._scalePolicy;
    }
    public function set scalePolicy(value: MediaPlayerViewScalePolicy): void {
        if (value == null) throw new ArgumentError("The scale policy must not be null.");
        if (value == this._scalePolicy) return;
        this._scalePolicy = value;
        this.markForRefresh();
    }

    public function markForRefresh(): void {
        if (this._needsUpdating) return;
        this._needsUpdating = true;
        this.addEventListener(Event.EXIT_FRAME, this.onExitFrame);
    }

    public function mapSurfaceToStage(rect: Rectangle): Rectangle {
        var mapped: Rectangle = rect;
        if (this.parent != null) {
            var topLeft: Point = this.parent.localToGlobal(new Point(rect.x, rect.y));
            var bottomRight: Point = this.parent.localToGlobal(new Point(rect.x + rect.width, rect.y + rect.height));
            mapped = new Rectangle(topLeft.x, topLeft.y, bottomRight.x - topLeft.x, bottomRight.y - topLeft.y);
        }
        return this._scalePolicy.adjust(mapped, this.videoWidth(), this.videoHeight());
    }

    public function onAddedToStage(event: Event): void {
        this._presentOnStage = true;
        this.markForRefresh();
    }
    public function onRemovedFromStage(event: Event): void {
        this._presentOnStage = false;
    }
    public function onExitFrame(event: Event): void {
        this._needsUpdating = false;
        this.removeEventListener(Event.EXIT_FRAME, this.onExitFrame);
        if (!this._presentOnStage) return;
        var r: Rectangle = this.mapSurfaceToStage(this._surface);
        this.setPos(r.x, r.y);
        this.setSize(r.width, r.height);
    }

    public native function videoWidth(): int;
    public native function videoHeight(): int;

    // The stage video's viewport in whole pixels; 0 without a stage video.
    public function getX(): int {
        return this._stageVideo != null ? int(this._stageVideo.viewPort.x) : 0;
    }
    public function getY(): int {
        return this._stageVideo != null ? int(this._stageVideo.viewPort.y) : 0;
    }
    public function getWidth(): int {
        return this._stageVideo != null ? int(this._stageVideo.viewPort.width) : 0;
    }
    public function getHeight(): int {
        return this._stageVideo != null ? int(this._stageVideo.viewPort.height) : 0;
    }
    // 3 without a stage video; the viewport's checks throw out of here.
    public function setSize(width: int, height: int): int {
        if (this._stageVideo == null) return 3;
        var r: Rectangle = this._stageVideo.viewPort;
        r.width = width;
        r.height = height;
        this._stageVideo.viewPort = r;
        return 0;
    }
    public function setPos(x: int, y: int): int {
        if (this._stageVideo == null) return 3;
        var r: Rectangle = this._stageVideo.viewPort;
        r.x = x;
        r.y = y;
        this._stageVideo.viewPort = r;
        return 0;
    }
    public native function getNativeSurfaceType(): int;

    // The player the view is given to shows on its stage video, which lets go of what it showed.
    internal function _attachPlayer(player: MediaPlayer): void {
        if (this._stageVideo != null) this._stageVideo._attachMediaPlayer(player);
    }
}

}

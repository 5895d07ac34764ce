// The stage capture movie: a blue stage with a light grey box that moves on its first three frames.
// Its first frame traces what the capture objects make of bad and good settings; a "multiple"
// capture with the base "shot" takes the three pictures of the moving box and is cancelled; a
// clipped "current" capture takes its picture during the call; an object armed with an unknown
// text never hears a frame. Traces "done" once it has finished.
package {
import zorvel.automation.StageCapture;
import zorvel.automation.StageCaptureEvent;
import zorvel.display.BitmapData;
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.geom.Rectangle;
public class StageCaptureMovie extends Sprite {
    private var shots: StageCapture = new StageCapture();
    private var clip: StageCapture = new StageCapture();
    private var idle: StageCapture = new StageCapture();
    private var box: Shape = new Shape();
    private var frame: int = 0;
    private var taken: int = 0;
    public function StageCaptureMovie() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        this.addChild(ground);
        this.box.graphics.beginFill(0xF0F0F0);
        this.box.graphics.drawRect(0, 0, 10, 10);
        this.box.graphics.endFill();
        this.addChild(this.box);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        this.frame++;
        if (this.frame == 1) {
            this.settings();
            this.shots.fileNameBase = "shot";
            this.shots.addEventListener(StageCaptureEvent.CAPTURE, this.onShot);
            this.shots.capture("multiple");
            this.idle.addEventListener(StageCaptureEvent.CAPTURE, this.onIdle);
            this.idle.capture("later");
        }
        if (this.frame <= 3) this.box.x = this.frame * 20;
        if (this.frame == 6) {
            var fresh: BitmapData = this.idle.captureBitmapData();
            trace("fresh", fresh.width, fresh.height, fresh.getPixel(65, 5).toString(16), fresh.getPixel(5, 5).toString(16));
            this.clip.fileNameBase = "clip";
            this.clip.clipRect = new Rectangle(55, 0, 20, 10);
            this.clip.addEventListener(StageCaptureEvent.CAPTURE, this.onClip);
            trace("current begin");
            this.clip.capture("current");
            trace("current end");
        }
        if (this.frame == 8) trace("done");
    }
    private function settings(): void {
        try {
            this.shots.captureSource = null;
        } catch (error: Error) {
            trace("captureSource null", error.errorID);
        }
        try {
            this.shots.captureSource = "window";
        } catch (error: Error) {
            trace("captureSource window", error.errorID);
        }
        this.shots.captureSource = "stage";
        trace("captureSource", this.shots.captureSource);
        this.shots.captureSource = "raster";
        var bases: Array = ["a/b", "a..b", "", "shot 1-x.y_z", "caf\u00e9"];
        for (var i: int = 0; i < bases.length; ++i) {
            this.shots.fileNameBase = bases[i];
            trace("base", i, this.shots.fileNameBase);
        }
        this.shots.clipRect = new Rectangle(10, 10, 0, 20);
        trace("clip empty", this.shots.clipRect);
        this.shots.clipRect = new Rectangle(0, 0, 100, 100);
        trace("clip outside", this.shots.clipRect);
        this.shots.clipRect = new Rectangle(10.4, 20.6, 30, 40);
        var kept: Rectangle = this.shots.clipRect;
        trace("clip kept", kept.x, kept.y, kept.width, kept.height);
        this.shots.clipRect = null;
        trace("clip none", this.shots.clipRect);
        this.shots.capturePTS = 10.5;
        trace("pts", this.shots.capturePTS);
        this.shots.capturePTS = -1;
    }
    private function onShot(e: StageCaptureEvent): void {
        var picture: BitmapData = this.shots.captureBitmapData();
        trace("shot", e.url, e.checksum.toString(16), picture.width, picture.height,
              picture.getPixel(this.box.x + 5, 5).toString(16), e.bubbles, e.cancelable);
        if (++this.taken == 3) this.shots.cancel();
    }
    private function onClip(e: StageCaptureEvent): void {
        var picture: BitmapData = this.clip.captureBitmapData();
        trace("clip", e.url, e.checksum.toString(16), picture.width, picture.height,
              picture.getPixel(10, 5).toString(16), picture.getPixel(1, 5).toString(16));
    }
    private function onIdle(e: StageCaptureEvent): void {
        trace("idle heard");
    }
}
}

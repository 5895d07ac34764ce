// The offline recording movie: a square that changes colour every frame over a ground, and a
// 1000 Hz tone made by a sampleData listener. On its third frame (the stage has been drawn once by then) it records through
// OfflineRecorder into recording.mp4 of the user's documents (H.264 baseline, level 3, quality
// mode); 40 frames later it stops, and it asks the player to quit once the recorder says "complete". Traces each
// step, with the errors setH264Settings raises for a name outside its tables.
package {
import zorvel.QuenthAddin.OfflineRecorder;
import zorvel.QuenthAddin.RecordingOutputProperties;
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.ErrorEvent;
import zorvel.events.Event;
import zorvel.events.ProgressEvent;
import zorvel.events.SampleDataEvent;
import zorvel.media.Sound;
import zorvel.net.URLRequest;
import zorvel.net.navigateToURL;
public class Recording extends Sprite {
    private var recorder: OfflineRecorder;
    // A second object on the same recording; kept, since collecting any of them ends the recording.
    private var other: OfflineRecorder;
    private var square: Shape = new Shape();
    private var frames: int = 0;
    private var phase: Number = 0;
    private var progressed: Boolean = false;
    public function Recording() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(0, 0, 80, 80);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addChild(this.square);
        this.recorder = OfflineRecorder.getOfflineRecorder();
        this.other = OfflineRecorder.getOfflineRecorder();
        trace("same", this.recorder == this.other);
        this.attempt("high", function (): void { recorder.setH264Settings("high", "3", 0, 90, 20, 10); });
        this.attempt("null level", function (): void { recorder.setH264Settings("baseline", null, 0, 90, 20, 10); });
        this.attempt("4.3", function (): void { recorder.setH264Settings("main", "4.3", 0, 90, 20, 10); });
        this.recorder.setH264Settings("baseline", "3", 0, 90, 20, 10);
        trace("path", this.recorder.setFinalPath("recording.mp4").length > 0);
        trace("clip", this.recorder.setClip(0, 0, 0, 0));
        this.recorder.addEventListener(ProgressEvent.PROGRESS, this.onProgress);
        this.recorder.addEventListener(Event.COMPLETE, this.onComplete);
        this.recorder.addEventListener(ErrorEvent.ERROR, this.onError);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function attempt(label: String, f: Function): void {
        try {
            f();
            trace(label, "accepted");
        } catch (e: Error) {
            trace(label, e.errorID, e.message);
        }
    }
    private function onEnter(e: Event): void {
        this.frames++;
        this.square.graphics.clear();
        this.square.graphics.beginFill(((this.frames * 37) & 0xFF) << 16 | 0x40);
        this.square.graphics.drawRect(20 + (this.frames % 20), 20, 40, 40);
        this.square.graphics.endFill();
        // A sound started by the constructor would not be heard: it runs before the movie's
        // security context is set.
        if (this.frames == 2) {
            var tone: Sound = new Sound();
            tone.addEventListener(SampleDataEvent.SAMPLE_DATA, this.onSample);
            tone.play();
        }
        if (this.frames == 3) trace("start", this.recorder.start());
        if (this.frames == 43) {
            trace("stop", this.other.stop());
            trace("clip while recorded", this.recorder.setClip(1, 1, 1, 1));
        }
    }
    private function onProgress(e: ProgressEvent): void {
        if (this.progressed) return;
        this.progressed = true;
        trace("progress");
    }
    private function onComplete(e: Event): void {
        var p: RecordingOutputProperties = this.recorder.getOutputFileProperties();
        trace("properties", p != null);
        trace("complete", p.width, p.height, p.fileSize > 0, p.outputPath.indexOf("/Documents/recording.mp4") > 0);
        navigateToURL(new URLRequest("FSCommand:quit"));
    }
    private function onError(e: ErrorEvent): void {
        trace("error", e.text);
        navigateToURL(new URLRequest("FSCommand:quit"));
    }
    private function onSample(e: SampleDataEvent): void {
        var step: Number = 2 * Math.PI * 1000 / 44100;
        for (var i: int = 0; i < 4096; i++) {
            var v: Number = 0.5 * Math.sin(this.phase);
            e.data.writeFloat(v);
            e.data.writeFloat(v);
            this.phase += step;
        }
    }
}
}

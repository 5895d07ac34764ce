// The end-to-end movie of the add-in: a blue square at first; the key A draws a red square over
// it and starts a 1000 Hz tone made by a sampleData listener. Traces "ready" once the stage hears
// keys, "key 65" for the key and "drawn" two frames later (the red square has been drawn by then).
package {
import zorvel.display.Shape;
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.KeyboardEvent;
import zorvel.events.SampleDataEvent;
import zorvel.media.Sound;
public class KeyTone extends Sprite {
    private var listening: Boolean = false;
    private var framesSinceKey: int = -1;
    private var tone: Sound = null;
    private var phase: Number = 0;
    public function KeyTone() {
        super();
        var ground: Shape = new Shape();
        ground.graphics.beginFill(0x2040C0);
        ground.graphics.drawRect(10, 10, 60, 60);
        ground.graphics.endFill();
        this.addChild(ground);
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (!this.listening && this.stage != null) {
            this.stage.addEventListener(KeyboardEvent.KEY_DOWN, this.onKey);
            this.listening = true;
            trace("ready");
        }
        if (this.framesSinceKey >= 0) {
            this.framesSinceKey++;
            if (this.framesSinceKey == 2) trace("drawn");
        }
    }
    private function onKey(e: KeyboardEvent): void {
        if (e.keyCode != 65 || this.tone != null) return;
        var mark: Shape = new Shape();
        mark.graphics.beginFill(0xE02020);
        mark.graphics.drawRect(25, 25, 30, 30);
        mark.graphics.endFill();
        this.addChild(mark);
        this.tone = new Sound();
        this.tone.addEventListener(SampleDataEvent.SAMPLE_DATA, this.onSample);
        this.tone.play();
        this.framesSinceKey = 0;
        trace("key", e.keyCode);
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

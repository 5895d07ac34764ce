// The print movie: a box on the stage (80 x 80); on its third frame it starts a print job, whose
// page setup and print dialogs then hold the main thread, and traces what the start answered.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.printing.PrintJob;
public class PrintSignalMovie extends Sprite {
    private var frames: int = 0;
    public function PrintSignalMovie() {
        super();
        this.graphics.beginFill(0x2040C0);
        this.graphics.drawRect(0, 0, 80, 80);
        this.graphics.endFill();
        this.addEventListener(Event.ENTER_FRAME, this.onEnter);
    }
    private function onEnter(e: Event): void {
        if (++this.frames != 3) return;
        trace("printing");
        var job: PrintJob = new PrintJob();
        trace("started", job.start());
    }
}
}

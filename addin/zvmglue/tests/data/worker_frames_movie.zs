// A worker's player plays on: the first world starts itself as a worker, whose frames and timer
// go on after its first frame until it has seen both, when it ends itself. WorkerGlueTest checks
// what the worlds trace.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.events.TimerEvent;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;
import zorvel.utils.Timer;

public class Main extends Sprite {
    private var worker: Worker;
    private var frames: int = 0;
    private var timerDone: Boolean = false;
    private var timer: Timer;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) this.startWorker(); else this.runInWorker();
    }

    private function startWorker(): void {
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        this.worker = WorkerDomain.current.createWorker(bytes);
        this.worker.addEventListener("workerState", this.onState);
        this.worker.start();
    }

    private function onState(e: Event): void {
        if (this.worker.state == WorkerState.TERMINATED) trace("done");
    }

    private function runInWorker(): void {
        this.addEventListener(Event.ENTER_FRAME, this.onFrame);
        this.timer = new Timer(5, 2);
        this.timer.addEventListener(TimerEvent.TIMER_COMPLETE, this.onTimer);
        this.timer.start();
    }

    private function onFrame(e: Event): void {
        this.frames = this.frames + 1;
        if (this.frames == 3) trace("three frames");
        this.endWhenSeen();
    }

    private function onTimer(e: TimerEvent): void {
        trace("timer", this.timer.currentCount);
        this.timerDone = true;
        this.endWhenSeen();
    }

    private function endWhenSeen(): void {
        if (this.frames >= 3 && this.timerDone) {
            this.removeEventListener(Event.ENTER_FRAME, this.onFrame);
            Worker.current.terminate();
        }
    }
}
}

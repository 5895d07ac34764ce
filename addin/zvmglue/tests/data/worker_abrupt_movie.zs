// Workers terminated while they start: every other one is terminated at once, the rest as soon as
// they are seen running (their engine has its builtin toplevel and still loads the player's
// library), so that terminations reach workers anywhere in their start-up. Each must be heard to
// end terminated.
// WorkerGlueTest checks what the worlds trace.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;
import zorvel.utils.getTimer;

public class Main extends Sprite {
    private static const kWorkers: int = 12;
    // A bound for a run gone wrong, not a pace.
    private static const kGiveUpMs: int = 20000;
    private var workers: Array = [];
    private var ended: int = 0;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) this.startAndStop();
    }

    private function startAndStop(): void {
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        for (var i: int = 0; i < Main.kWorkers; i++) {
            var w: Worker = WorkerDomain.current.createWorker(bytes);
            this.workers.push(w);
            w.addEventListener("workerState", this.onState);
            w.start();
            if ((i & 1) == 1) Main.waitUntilRunning(w);
            if (!w.terminate()) trace("terminate refused", i);
        }
    }

    private static function waitUntilRunning(w: Worker): void {
        var start: int = getTimer();
        while (w.state == WorkerState.NEW && getTimer() - start < Main.kGiveUpMs) {}
    }

    // A late "running" event may read the state already ended: each worker counts once.
    private function onState(e: Event): void {
        var w: Worker = e.target as Worker;
        var at: int = this.workers.indexOf(w);
        if (w.state == WorkerState.RUNNING || w.state == WorkerState.NEW || at < 0) return;
        this.workers[at] = null;
        trace("ended", w.state);
        this.ended = this.ended + 1;
        if (this.ended == Main.kWorkers) trace("done");
    }
}
}

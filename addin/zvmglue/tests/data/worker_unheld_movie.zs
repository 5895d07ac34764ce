// A running worker that no script variable holds: made in a function with a "workerState"
// listener, counted once in an Array and let go. The first world hears it run and end (the test
// collects once the function has returned); the worker ends itself once it is up.
// WorkerGlueTest checks what the worlds trace.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;

public class Main extends Sprite {
    public function Main() {
        super();
        if (Worker.current.isPrimordial) {
            Main.startWorker();
            trace("let go");
        } else {
            trace("worker up");
            Worker.current.terminate();
        }
    }

    private static function startWorker(): void {
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        var w: Worker = WorkerDomain.current.createWorker(bytes);
        w.addEventListener("workerState", Main.onState);
        var held: Array = [w];
        held.length = 0;
        w.start();
    }

    private static function onState(e: Event): void {
        var w: Worker = e.target as Worker;
        trace("state", w.state);
        if (w.state == WorkerState.TERMINATED) trace("done");
    }
}
}

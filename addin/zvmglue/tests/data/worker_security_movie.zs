// A worker's security: the first world (its sandbox set by the test host) starts itself as a
// worker, which reports the sandbox and URL it runs with and whether it may end the process.
// WorkerGlueTest checks what the worlds trace.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.Security;
import zorvel.system.System;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;

public class Main extends Sprite {
    private var worker: Worker;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) this.startWorker(); else this.runInWorker();
    }

    private function startWorker(): void {
        trace("main sandbox", Security.sandboxType);
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        this.worker = WorkerDomain.current.createWorker(bytes);
        // The test host may raise the worker's sandbox cap here.
        trace("created");
        this.worker.addEventListener("workerState", this.onState);
        this.worker.start();
    }

    private function onState(e: Event): void {
        if (this.worker.state == WorkerState.TERMINATED) trace("done");
    }

    private function runInWorker(): void {
        trace("worker sandbox", Security.sandboxType);
        try {
            trace("worker url", this.loaderInfo.loaderURL);
        } catch (e: Error) {
            trace("worker url error", e.errorID);
        }
        try {
            System.exit(0);
            trace("exit returned");
        } catch (e: Error) {
            trace("exit error", e.errorID);
        }
        Worker.current.terminate();
    }
}
}

// Volume and closing: the first world sends 10,000 numbers to an echo worker, which blocks on
// each receive and sends each back doubled while the numbers still arrive; the first world
// checks that all come back, in order. A second worker blocks in a receive on a channel that the
// first world then closes: the receive ends with the closed-channel error, which the worker
// reports. WorkerGlueTest checks what the first world traces.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.MessageChannel;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;

public class Main extends Sprite {
    private static const COUNT: int = 10000;
    private var echo: Worker;
    private var blocked: Worker;
    private var toEcho: MessageChannel;
    private var fromEcho: MessageChannel;
    private var toBlocked: MessageChannel;
    private var fromBlocked: MessageChannel;
    private var next: int = 0;
    private var sum: Number = 0;
    private var inOrder: Boolean = true;
    private var ended: int = 0;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) {
            this.startWorkers();
        } else if (Worker.current.getSharedProperty("role") == "echo") {
            this.runEcho();
        } else {
            this.runBlocked();
        }
    }

    private function startWorkers(): void {
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        this.echo = WorkerDomain.current.createWorker(bytes);
        this.echo.setSharedProperty("role", "echo");
        this.toEcho = Worker.current.createMessageChannel(this.echo);
        this.fromEcho = this.echo.createMessageChannel(Worker.current);
        this.echo.setSharedProperty("in", this.toEcho);
        this.echo.setSharedProperty("out", this.fromEcho);
        this.fromEcho.addEventListener("channelMessage", this.onEchoed);
        this.echo.addEventListener("workerState", this.onEchoState);
        this.blocked = WorkerDomain.current.createWorker(bytes);
        this.blocked.setSharedProperty("role", "blocked");
        this.toBlocked = Worker.current.createMessageChannel(this.blocked);
        this.fromBlocked = this.blocked.createMessageChannel(Worker.current);
        this.blocked.setSharedProperty("in", this.toBlocked);
        this.blocked.setSharedProperty("out", this.fromBlocked);
        this.fromBlocked.addEventListener("channelMessage", this.onBlockedNews);
        this.blocked.addEventListener("workerState", this.onBlockedState);
        this.echo.start();
        this.blocked.start();
        for (var i: int = 0; i < COUNT; i++) this.toEcho.send(i);
    }

    private function onEchoed(e: Event): void {
        while (this.fromEcho.messageAvailable) {
            var value: int = this.fromEcho.receive();
            if (value != this.next * 2) this.inOrder = false;
            this.next = this.next + 1;
            this.sum = this.sum + value;
        }
        if (this.next == COUNT) {
            trace("echoed", this.next, this.inOrder, this.sum);
            this.next = this.next + 1;
            this.echo.terminate();
        }
    }

    private function onEchoState(e: Event): void {
        if (this.echo.state == WorkerState.TERMINATED) this.end("echo");
    }

    private function onBlockedNews(e: Event): void {
        var news: String = this.fromBlocked.receive();
        trace("blocked says", news);
        if (news == "blocking") {
            this.toBlocked.close();
        } else {
            this.blocked.terminate();
        }
    }

    private function onBlockedState(e: Event): void {
        if (this.blocked.state == WorkerState.TERMINATED) this.end("blocked");
    }

    private function end(who: String): void {
        trace(who, "terminated");
        this.ended = this.ended + 1;
        if (this.ended == 2) trace("done");
    }

    private function runEcho(): void {
        var input: MessageChannel = Worker.current.getSharedProperty("in");
        var output: MessageChannel = Worker.current.getSharedProperty("out");
        for (var i: int = 0; i < COUNT; i++) output.send(int(input.receive(true)) * 2);
    }

    private function runBlocked(): void {
        var input: MessageChannel = Worker.current.getSharedProperty("in");
        var output: MessageChannel = Worker.current.getSharedProperty("out");
        output.send("blocking");
        try {
            input.receive(true);
            output.send("received");
        } catch (e: Error) {
            output.send("closed " + e.errorID);
        }
    }
}

}

// One movie in two roles: in the first world it starts itself as a worker, hands it a start
// argument and shared properties, talks to it over two channels and terminates it; in the
// worker it answers over the channels. Every line it traces is checked by WorkerGlueTest.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.MessageChannel;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;

public class Main extends Sprite {
    private var worker: Worker;
    private var toWorker: MessageChannel;
    private var fromWorker: MessageChannel;
    private var burst: MessageChannel;
    private var received: int = 0;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) this.startWorker(); else this.runInWorker();
    }

    private function attempt(what: String, f: Function): void {
        try {
            trace(what, f());
        } catch (e: Error) {
            trace(what, "error", e.errorID);
        }
    }

    private function startWorker(): void {
        var self: Worker = Worker.current;
        var bytes: ByteArray = self.getSharedProperty("movie");
        this.worker = WorkerDomain.current.createWorker(bytes);
        var spare: Worker = WorkerDomain.current.createWorker(bytes);
        trace("created", this.worker.state, this.worker.isPrimordial, Worker.isSupported);
        this.toWorker = self.createMessageChannel(this.worker);
        this.fromWorker = this.worker.createMessageChannel(self);
        this.worker.setSharedProperty("greeting", "hello");
        this.worker.setSharedProperty("toWorker", this.toWorker);
        this.worker.setSharedProperty("fromWorker", this.fromWorker);
        this.worker.setSharedProperty("spare", spare);
        this.burst = this.worker.createMessageChannel(self);
        this.worker.setSharedProperty("burst", this.burst);
        trace("shared", this.worker.getSharedProperty("greeting"), this.worker.getSharedProperty("absent"));
        this.worker.addEventListener("workerState", this.onState);
        this.fromWorker.addEventListener("channelMessage", this.onMessage);
        var lone: Worker = new Worker();
        trace("lone", lone.state, lone.getSharedProperty("x"), lone.terminate());
        var to: MessageChannel = this.toWorker;
        attempt("null receiver", function(): * { return self.createMessageChannel(null); });
        attempt("terminate primordial", function(): * { return self.terminate(); });
        attempt("receive on sender", function(): * { return to.receive(); });
        var closed: MessageChannel = self.createMessageChannel(this.worker);
        closed.close();
        trace("closed", closed.state, closed.messageAvailable, closed);
        attempt("send after close", function(): * { closed.send(1); return "sent"; });
        var unbound: MessageChannel = new MessageChannel();
        unbound.close();
        trace("unbound", unbound.state, unbound.messageAvailable);
        attempt("unbound send", function(): * { unbound.send(1); return "sent"; });
        attempt("unbound receive", function(): * { return unbound.receive(); });
        this.worker.start();
        var w: Worker = this.worker;
        attempt("second start", function(): * { w.start(); return "started"; });
    }

    private function onState(e: Event): void {
        trace("workerState", this.worker.state);
        if (this.worker.state == WorkerState.RUNNING) this.toWorker.send("ping");
        if (this.worker.state == WorkerState.TERMINATED) {
            trace("after", this.worker.terminate(), WorkerDomain.current.listWorkers().length);
            trace("done");
        }
    }

    private function onMessage(e: Event): void {
        while (this.fromWorker.messageAvailable) {
            trace("main got", this.fromWorker.receive());
            this.received = this.received + 1;
            if (this.received == 2) {
                // Three messages came while nobody listened: the listener hears each of them now.
                this.burst.addEventListener("channelMessage", this.onBurst);
                trace("terminate", this.worker.terminate());
            }
        }
    }

    private function onBurst(e: Event): void {
        trace("burst", this.burst.receive());
    }

    // The worker's ends of the channels are kept: a channel whose wrapper is collected closes.
    private var inbox: MessageChannel;
    private var outbox: MessageChannel;

    private function runInWorker(): void {
        var self: Worker = Worker.current;
        this.inbox = self.getSharedProperty("toWorker");
        this.outbox = self.getSharedProperty("fromWorker");
        this.burst = self.getSharedProperty("burst");
        var spare: Worker = self.getSharedProperty("spare");
        this.burst.send("a");
        this.burst.send("b");
        this.burst.send("c");
        trace("worker sees", self.getSharedProperty("greeting"), self.state, self.isPrimordial);
        attempt("spare start", function(): * { spare.start(); return "started"; });
        var inbox: MessageChannel = this.inbox;
        var outbox: MessageChannel = this.outbox;
        attempt("send on receiver", function(): * { inbox.send(1); return "sent"; });
        outbox.send("worker says " + self.getSharedProperty("greeting"));
        inbox.addEventListener("channelMessage", function(e: Event): void {
            outbox.send("echo " + inbox.receive());
        });
    }
}
}

// Workers that end without finishing: one spins in an endless loop once it said so and is
// terminated from the first world; one waits for a message that never comes and is terminated
// too; one terminates itself; one is started from bytes that are no movie and ends by itself.
// WorkerGlueTest checks what the worlds trace.
package {
import zorvel.display.Sprite;
import zorvel.events.Event;
import zorvel.system.MessageChannel;
import zorvel.system.Worker;
import zorvel.system.WorkerDomain;
import zorvel.system.WorkerState;
import zorvel.utils.ByteArray;

public class Main extends Sprite {
    private var spinner: Worker;
    private var broken: Worker;
    private var quitter: Worker;
    private var waiter: Worker;
    private var waiterNews: MessageChannel;
    // Kept: a channel whose wrapper is collected closes.
    private var never: MessageChannel;
    private var news: MessageChannel;
    private var ended: int = 0;

    public function Main() {
        super();
        if (Worker.current.isPrimordial) {
            this.startWorkers();
        } else if (Worker.current.getSharedProperty("role") == "quit") {
            this.quit();
        } else if (Worker.current.getSharedProperty("role") == "wait") {
            this.waitForever();
        } else {
            this.spin();
        }
    }

    private function startWorkers(): void {
        var bytes: ByteArray = Worker.current.getSharedProperty("movie");
        this.spinner = WorkerDomain.current.createWorker(bytes);
        var garbage: ByteArray = new ByteArray();
        garbage.writeUTFBytes("these bytes are no movie");
        this.broken = WorkerDomain.current.createWorker(garbage);
        this.quitter = WorkerDomain.current.createWorker(bytes);
        this.quitter.setSharedProperty("role", "quit");
        this.quitter.addEventListener("workerState", this.onQuitter);
        this.waiter = WorkerDomain.current.createWorker(bytes);
        this.waiter.setSharedProperty("role", "wait");
        this.waiterNews = this.waiter.createMessageChannel(Worker.current);
        this.waiter.setSharedProperty("news", this.waiterNews);
        this.never = Worker.current.createMessageChannel(this.waiter);
        this.waiter.setSharedProperty("never", this.never);
        this.waiterNews.addEventListener("channelMessage", this.onWaiterNews);
        this.waiter.addEventListener("workerState", this.onWaiter);
        this.news = this.spinner.createMessageChannel(Worker.current);
        this.spinner.setSharedProperty("news", this.news);
        this.news.addEventListener("channelMessage", this.onNews);
        this.spinner.addEventListener("workerState", this.onSpinner);
        this.broken.addEventListener("workerState", this.onBroken);
        this.spinner.start();
        this.broken.start();
        this.quitter.start();
        this.waiter.start();
    }

    private function onWaiterNews(e: Event): void {
        trace("waiter says", this.waiterNews.receive());
        trace("terminate waiter", this.waiter.terminate());
    }

    private function onWaiter(e: Event): void {
        trace("waiter", this.waiter.state);
        if (this.waiter.state == WorkerState.TERMINATED) this.end();
    }

    private function onQuitter(e: Event): void {
        trace("quitter", this.quitter.state);
        if (this.quitter.state == WorkerState.TERMINATED) this.end();
    }

    private function onNews(e: Event): void {
        trace("spinner says", this.news.receive());
        trace("terminate spinner", this.spinner.terminate());
    }

    private function onSpinner(e: Event): void {
        trace("spinner", this.spinner.state);
        if (this.spinner.state == WorkerState.TERMINATED) this.end();
    }

    private function onBroken(e: Event): void {
        trace("broken", this.broken.state);
        if (this.broken.state == WorkerState.TERMINATED) this.end();
    }

    private function end(): void {
        this.ended = this.ended + 1;
        if (this.ended == 4) trace("done");
    }

    // Ends its own script at once: nothing after the call runs.
    private function quit(): void {
        trace("quitting");
        Worker.current.terminate();
        trace("still here");
    }

    // Blocked in a receive that nothing answers, until it is told to stop.
    private function waitForever(): void {
        var news: MessageChannel = Worker.current.getSharedProperty("news");
        var never: MessageChannel = Worker.current.getSharedProperty("never");
        news.send("waiting");
        never.receive(true);
    }

    private function spin(): void {
        var news: MessageChannel = Worker.current.getSharedProperty("news");
        news.send("spinning");
        var turns: int = 0;
        while (true) turns = turns + 1;
    }
}
}

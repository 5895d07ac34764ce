// Background workers: Worker is the script view of an isolate, WorkerDomain makes them, and
// MessageChannel carries values one way between two of them. Their native side is WorkerGlue,
// WorkerDomainGlue and MessageChannelGlue over the isolates of the VM's workers library.
package zorvel.system {

import zorvel.events.EventDispatcher;
import zorvel.utils.ByteArray;

public final class WorkerState {
    public static const NEW: String = "new";
    public static const RUNNING: String = "running";
    public static const TERMINATED: String = "terminated";
}

public final class MessageChannelState {
    public static const OPEN: String = "open";
    public static const CLOSING: String = "closing";
    public static const CLOSED: String = "closed";
}

// "workerState" listeners keep the worker alive until its isolate has ended.
[native(cls="WorkerClass", instance="WorkerObject")]
public final class Worker extends EventDispatcher {
    public function Worker() {
        super();
    }
    // The worker this code runs in, made once per world.
    public static native function get current(): Worker;
    public static native function get isSupported(): Boolean;
    public native function get isPrimordial(): Boolean;
    public function get state(): String { return this.internalGetState(); }
    public native function createMessageChannel(receiver: Worker): MessageChannel;
    public native function start(): void;
    public native function terminate(): Boolean;
    public function setSharedProperty(key: String, value: *): void { this.internalSetSharedProperty(key, value); }
    public function getSharedProperty(key: String): * { return this.internalGetSharedProperty(key); }
    private native function internalSetSharedProperty(key: String, value: *): void;
    private native function internalGetSharedProperty(key: String): *;
    private native function internalGetState(): String;
}

[native(cls="WorkerDomainClass", instance="WorkerDomainObject")]
public final class WorkerDomain {
    public function WorkerDomain() {}
    public static function get current(): WorkerDomain {
        if (WorkerDomain.s_current == null) WorkerDomain.s_current = new WorkerDomain();
        return WorkerDomain.s_current;
    }
    private static var s_current: WorkerDomain = null;
    public static native function get isSupported(): Boolean;
    // A new worker that will run the movie in the bytes once started.
    public native function createWorker(dwz: ByteArray, giveAppPrivileges: Boolean = false): Worker;
    public native function listWorkers(): Vector.<Worker>;
}

[native(cls="MessageChannelClass", instance="MessageChannelObject")]
public final class MessageChannel extends EventDispatcher {
    public function MessageChannel() {
        super();
    }
    // A negative limit never waits; 1 or more waits while that many are queued; 0 waits until
    // the receiver took everything.
    public native function send(arg: *, queueLimit: int = -1): void;
    public native function get messageAvailable(): Boolean;
    public native function receive(blockUntilReceived: Boolean = false): *;
    public native function close(): void;
    public native function get state(): String;
    override public function toString(): String { return "[object MessageChannel]"; }
}

}

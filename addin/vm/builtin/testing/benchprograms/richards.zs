// A scheduler in the manner of the classic operating-system simulation: an idle task, a worker,
// two handlers and two devices pass packets through queues under priorities, with virtual calls
// of each task's step and linked lists of class instances. @N@ is the idle task's count; at 1000
// the scheduler queues 2322 packets and holds tasks 928 times.
var ID_IDLE: int = 0;
var ID_WORKER: int = 1;
var ID_HANDLER_A: int = 2;
var ID_HANDLER_B: int = 3;
var ID_DEVICE_A: int = 4;
var ID_DEVICE_B: int = 5;
var KIND_DEVICE: int = 0;
var KIND_WORK: int = 1;
var DATA_SIZE: int = 4;

// The state bits of a task.
var RUNNABLE: int = 1;
var SUSPENDED: int = 2;
var HELD: int = 4;

class Packet {
    link: Packet;
    id: int;
    kind: int;
    a1: int = 0;
    a2: Array;
    constructor(link: Packet, id: int, kind: int) {
        this.link = link;
        this.id = id;
        this.kind = kind;
        this.a2 = [0, 0, 0, 0];
    }
    addTo(queue: Packet): Packet {
        this.link = null;
        if (queue == null) return this;
        var next: Packet = queue;
        while (next.link != null) next = next.link;
        next.link = this;
        return queue;
    }
}

class Task {
    link: Task;
    id: int;
    priority: int;
    queue: Packet;
    state: int;
    scheduler: Scheduler;
    constructor(scheduler: Scheduler, id: int, priority: int, queue: Packet) {
        this.scheduler = scheduler;
        this.id = id;
        this.priority = priority;
        this.queue = queue;
        this.state = queue == null ? SUSPENDED : SUSPENDED | RUNNABLE;
    }
    isHeldOrSuspended(): Boolean {
        return (this.state & HELD) != 0 || this.state == SUSPENDED;
    }
    // Runs the task with the packet taken from its queue, or null; gives the task to run next.
    runTask(): Task {
        var packet: Packet = null;
        if (this.state == (SUSPENDED | RUNNABLE)) {
            packet = this.queue;
            this.queue = packet.link;
            this.state = this.queue == null ? 0 : RUNNABLE;
        }
        return this.step(packet);
    }
    step(packet: Packet): Task { return null; }
    checkPriorityAdd(task: Task, packet: Packet): Task {
        if (this.queue == null) {
            this.queue = packet;
            this.state = this.state | RUNNABLE;
            if (this.priority > task.priority) return this;
        } else {
            this.queue = packet.addTo(this.queue);
        }
        return task;
    }
}

class Scheduler {
    queueCount: int = 0;
    holdCount: int = 0;
    blocks: Array = [null, null, null, null, null, null];
    list: Task = null;
    current: Task = null;
    currentId: int = 0;

    add(task: Task): void {
        task.link = this.list;
        this.list = task;
        this.current = task;
        this.blocks[task.id] = task;
    }
    schedule(): void {
        this.current = this.list;
        while (this.current != null) {
            if (this.current.isHeldOrSuspended()) {
                this.current = this.current.link;
            } else {
                this.currentId = this.current.id;
                this.current = this.current.runTask();
            }
        }
    }
    release(id: int): Task {
        var task: Task = this.blocks[id];
        if (task == null) return task;
        task.state = task.state & ~HELD;
        return task.priority > this.current.priority ? task : this.current;
    }
    holdCurrent(): Task {
        this.holdCount++;
        this.current.state = this.current.state | HELD;
        return this.current.link;
    }
    suspendCurrent(): Task {
        this.current.state = this.current.state | SUSPENDED;
        return this.current;
    }
    queue(packet: Packet): Task {
        var task: Task = this.blocks[packet.id];
        if (task == null) return task;
        this.queueCount++;
        packet.link = null;
        packet.id = this.currentId;
        return task.checkPriorityAdd(this.current, packet);
    }
}

class IdleTask extends Task {
    v1: int = 1;
    count: int;
    constructor(scheduler: Scheduler, count: int) {
        super(scheduler, ID_IDLE, 0, null);
        this.count = count;
        this.state = 0;
    }
    step(packet: Packet): Task {
        this.count--;
        if (this.count == 0) return this.scheduler.holdCurrent();
        if ((this.v1 & 1) == 0) {
            this.v1 = this.v1 >> 1;
            return this.scheduler.release(ID_DEVICE_A);
        }
        this.v1 = (this.v1 >> 1) ^ 0xD008;
        return this.scheduler.release(ID_DEVICE_B);
    }
}

class DeviceTask extends Task {
    pending: Packet = null;
    step(packet: Packet): Task {
        if (packet == null) {
            if (this.pending == null) return this.scheduler.suspendCurrent();
            var p: Packet = this.pending;
            this.pending = null;
            return this.scheduler.queue(p);
        }
        this.pending = packet;
        return this.scheduler.holdCurrent();
    }
}

class WorkerTask extends Task {
    destination: int = ID_HANDLER_A;
    value: int = 0;
    step(packet: Packet): Task {
        if (packet == null) return this.scheduler.suspendCurrent();
        this.destination = this.destination == ID_HANDLER_A ? ID_HANDLER_B : ID_HANDLER_A;
        packet.id = this.destination;
        packet.a1 = 0;
        for (var i: int = 0; i < DATA_SIZE; i++) {
            this.value++;
            if (this.value > 26) this.value = 1;
            packet.a2[i] = this.value;
        }
        return this.scheduler.queue(packet);
    }
}

class HandlerTask extends Task {
    work: Packet = null;
    devices: Packet = null;
    step(packet: Packet): Task {
        if (packet != null) {
            if (packet.kind == KIND_WORK) this.work = packet.addTo(this.work);
            else this.devices = packet.addTo(this.devices);
        }
        if (this.work != null) {
            var count: int = this.work.a1;
            var v: Packet;
            if (count < DATA_SIZE) {
                if (this.devices != null) {
                    v = this.devices;
                    this.devices = this.devices.link;
                    v.a1 = this.work.a2[count];
                    this.work.a1 = count + 1;
                    return this.scheduler.queue(v);
                }
            } else {
                v = this.work;
                this.work = this.work.link;
                return this.scheduler.queue(v);
            }
        }
        return this.scheduler.suspendCurrent();
    }
}

function run(): String {
    var s: Scheduler = new Scheduler();
    s.add(new IdleTask(s, @N@));
    var work: Packet = new Packet(null, ID_WORKER, KIND_WORK);
    work = new Packet(work, ID_WORKER, KIND_WORK);
    s.add(new WorkerTask(s, ID_WORKER, 1000, work));
    var a: Packet = new Packet(null, ID_DEVICE_A, KIND_DEVICE);
    a = new Packet(a, ID_DEVICE_A, KIND_DEVICE);
    a = new Packet(a, ID_DEVICE_A, KIND_DEVICE);
    s.add(new HandlerTask(s, ID_HANDLER_A, 2000, a));
    var b: Packet = new Packet(null, ID_DEVICE_B, KIND_DEVICE);
    b = new Packet(b, ID_DEVICE_B, KIND_DEVICE);
    b = new Packet(b, ID_DEVICE_B, KIND_DEVICE);
    s.add(new HandlerTask(s, ID_HANDLER_B, 3000, b));
    s.add(new DeviceTask(s, ID_DEVICE_A, 4000, null));
    s.add(new DeviceTask(s, ID_DEVICE_B, 5000, null));
    s.schedule();
    return "richards " + s.queueCount + " " + s.holdCount;
}

// Class property access: typed fields read and written, a getter and a setter, a method call and
// a static field, on a few instances of two classes.
class Counter {
    static created: int = 0;
    count: int = 0;
    step: int;
    total: Number = 0;
    constructor(step: int) {
        this.step = step;
        Counter.created = Counter.created + 1;
    }
    get doubled(): int { return this.count * 2; }
    set doubled(v: int) { this.count = v >> 1; }
    bump(): void {
        this.count = this.count + this.step;
        this.total = this.total + this.count;
    }
}

class Tagged extends Counter {
    tag: String;
    constructor(step: int, tag: String) {
        super(step);
        this.tag = tag;
    }
    bump(): void {
        super.bump();
        if (this.count > 1000) this.count = this.count - 1000;
    }
}

function run(): String {
    Counter.created = 0;
    var a: Counter = new Counter(3);
    var b: Counter = new Tagged(7, "b");
    var c: Tagged = new Tagged(11, "c");
    var sum: int = 0;
    for (var i: int = 0; i < @N@; i++) {
        a.bump();
        b.bump();
        c.bump();
        sum = (sum + a.count + b.doubled + c.step) | 0;
        if ((i & 255) == 0) a.doubled = c.count;
        c.step = (c.step + 1) & 15;
    }
    return "properties " + sum + " " + a.count + " " + b.total + " " + c.total + " " + c.tag + " " + Counter.created;
}

// Interface calls over receivers of several classes: overrides reached through an inherited
// slot, one class with more interface methods than slots (so some share one), results of each
// form, calls whose result is dropped, and receivers that are null or implement nothing.
interface Sized {
    function size(): int;
    function weight(): Number;
    function label(): String;
}
interface Many {
    function m0(): int;
    function m1(): int;
    function m2(): int;
    function m3(): int;
    function m4(): int;
    function m5(): int;
    function m6(): int;
    function m7(): int;
    function m8(): int;
    function touch(): void;
}
var touched: int = 0;
class Box implements Sized {
    n: int;
    constructor(n: int) { this.n = n; }
    size(): int { return this.n; }
    weight(): Number { return this.n / 4; }
    label(): String { return "box" + this.n; }
}
class Crate extends Box {
    constructor(n: int) { super(n); }
    size(): int { return this.n * 10; }
    label(): String { return "crate" + this.n; }
}
class Plain extends Crate {
    constructor() { super(7); }
}
class All implements Sized, Many {
    size(): int { return -1; }
    weight(): Number { return 0.5; }
    label(): String { return "all"; }
    m0(): int { return 100; }
    m1(): int { return 101; }
    m2(): int { return 102; }
    m3(): int { return 103; }
    m4(): int { return 104; }
    m5(): int { return 105; }
    m6(): int { return 106; }
    m7(): int { return 107; }
    m8(): int { return 108; }
    touch(): void { touched += 1; }
}
class Other {
    size(): int { return 99; }
}
function run(): void {
    var items: Array = [new Box(2), new Crate(3), new Plain(), new All()];
    var out: Array = [];
    for (var round: int = 0; round < 3; round++) {
        for (var i: int = 0; i < items.length; i++) {
            var s: Sized = items[i];
            var line: String = s.size() + "/" + s.weight() + "/" + s.label();
            if (round == 2) out.push(line);
        }
    }
    print(out.join(" "));
    var total: int = 0;
    for (var k: int = 0; k < 5; k++) {
        var m: Many = new All();
        m.touch();
        total += m.m0() + m.m1() + m.m2() + m.m3() + m.m4() + m.m5() + m.m6() + m.m7() + m.m8();
    }
    print(total + " " + touched);
    var caught: Array = [];
    var untyped: * = new Other();
    for (var j: int = 0; j < 3; j++) {
        var s: Sized = j == 1 ? new Crate(1) : null;
        try {
            caught.push(s.size());
        } catch (e: TypeError) {
            caught.push("TypeError " + e.errorID);
        }
        try {
            caught.push((untyped as Sized).label());
        } catch (e: TypeError) {
            caught.push("TypeError " + e.errorID);
        }
        try {
            var forced: Sized = untyped;
            caught.push(forced.size());
        } catch (e: TypeError) {
            caught.push("TypeError " + e.errorID);
        }
    }
    print(caught.join(" "));
}
run();

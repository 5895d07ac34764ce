// One property site over receivers of several kinds in turn: classes that keep a name in other
// slots, as a getter or setter, as a method, dynamic objects and primitives; each read again after
// some garbage (the every-allocation runs of the corpus collect between the reads).
class A {
    x: int = 1;
    y: String = "a";
    f() { return "A.f"; }
}
class B {
    pad: Number = 0;
    y: String = "b";
    x: Number = 2.5;
    f() { return "B.f"; }
}
class C {
    x: int = 3;
    get y() { return "c-get"; }
    set y(v) { this.x = v.length; }
    f() { return "C.f"; }
}
class E extends A {
    f() { return "E.f/" + super.f(); }
}
class D {
    f: Function = function () { return "D.f field"; };
    x: int = 4;
    y: String = "d";
}

function readX(o) { return o.x; }
function readY(o) { return o.y; }
function callF(o) { return o.f(); }
function writeY(o, v) { o.y = v; return o.x; }
function length(o) { return o.length; }

function garbage(): int {
    var total: int = 0;
    for (var i: int = 0; i < 4; i++) {
        var list = [];
        for (var j: int = 0; j < 5; j++) list.push({n: j, s: "t" + j});
        total += list.length;
    }
    return total;
}

var receivers = [new A(), new B(), new C(), new D(), new E(), {x: "dyn", y: "dy", f: function () { return "dyn.f"; }}];
var out = [];
for (var round = 0; round < 3; round++) {
    var line = "";
    for (var k = 0; k < receivers.length; k++) {
        var o = receivers[k];
        line += readX(o) + "," + readY(o) + "," + callF(o) + "," + writeY(o, "wxyz" + round) + " | ";
    }
    print(round, line);
    print(length("string"), length([1, 2, 3]), length(receivers), readX(5), readY(true));
    garbage();
}
var s = 0;
for (var n = 0; n < 100; n++) s += readX(receivers[n % 2]);
print("sum", s);

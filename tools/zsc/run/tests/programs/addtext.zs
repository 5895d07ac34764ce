// `+` and `+=` beside text convert an object by ToString (its toString, not its valueOf), a Date
// by its text; numbers and comparisons take valueOf. The table is built once, 20 times and once
// more, so that in mixed mode it runs interpreted first and compiled later.
class M {
    public function valueOf(): Number { return 2.75; }
    public function toString(): String { return "$2.75"; }
}

class Holder {
    public var text: String = "h";
    public var any: * = "a";
}

function table(m: M, o: Object, d: Date): String {
    var um: * = m;
    var uo: * = o;
    var ud: * = d;
    var t: String = "t";
    var u = "";
    var rows: Array = [];
    rows.push("" + m, m + "", "x" + m, m + "x", "" + um, um + "", t + m, m + t, t + um, u + um, um + u);
    var acc = "";
    acc += m;
    var typed: String = "";
    typed += m;
    var any: * = "";
    any += um;
    var h: Holder = new Holder();
    h.text += m;
    h.any += um;
    var dyn: Object = {s: ""};
    dyn.s += m;
    rows.push(acc, typed, any, h.text, h.any, dyn.s);
    var i: int = 1;
    var n: Number = 0.5;
    var plus = 1;
    plus += m;
    rows.push(m + 1, 1 + m, i + m, m + i, n + m, m + n, m + m, um + um, plus, -m, m * 2);
    rows.push(m < 3, m > 2.75, m >= 2.75, m == 2.75, um == 2.75, m < "3", "2" < um, m != "$2.75");
    rows.push("" + o, o + "", t + uo, uo + 1 == "[object Object]1", o == "[object Object]");
    var dt: String = "" + d;
    rows.push(dt == d.toString(), d + "" == dt, ud + "" == dt, t + d == "t" + dt, d + 1 == dt + "1",
              1 + d == "1" + dt, i + d == "1" + dt, d + n == dt + "0.5", ud + i == dt + "1", d + d == dt + dt,
              d - 0, d < 1, d == ud);
    var dacc = "";
    dacc += d;
    rows.push(dacc == dt);
    return rows.join(" ");
}

var m: M = new M();
var o: Object = {};
var d: Date = new Date(0);
var first: String = table(m, o, d);
var repeated: String = "";
for (var k: int = 0; k < 20; k++) repeated = table(m, o, d);
var last: String = table(m, o, d);
print(first);
print(repeated);
print(last);

// Scalars only (no arrays, no builtin methods): arithmetic, strings, closures, objects, classes,
// switch and exceptions, printed value by value.
print(1 + 2, 7 / 2, 7 % 3, -0 === 0, 2 * 0.5, 10 - 20);
print("a" + 1, 1 + "a", "x" + null, "y" + undefined, true + 1);
print(5 > 3, "b" < "a", 1 == "1", 1 === "1", null == undefined);
print(typeof 1, typeof "s", typeof null, typeof undefined, typeof print);
print(0x10 | 1, 6 & 3, 5 ^ 1, 1 << 4, -16 >> 2, -16 >>> 28, ~5);

function counter(start) {
    var n = start;
    return function () { n = n + 1; return n; };
}
var c = counter(10);
c();
print(c(), c());

var o = {name: "box", size: 3};
o.size = o.size * 2;
print(o.name, o.size, o.missing);

class Shape {
    name = "";
    constructor(name) { this.name = name; }
    describe() { return this.name + " with " + this.sides() + " sides"; }
    sides() { return 0; }
}
class Square extends Shape {
    constructor() { super("square"); }
    sides() { return 4; }
}
print(new Square().describe(), new Shape("dot").describe());

function kind(n) {
    switch (n) {
        case 0: return "zero";
        case 1:
        case 2: return "small";
        default: return "big";
    }
}
print(kind(0), kind(2), kind(9));

function risky(n) {
    try {
        if (n > 1) throw "too big: " + n;
        return "fine";
    } catch (e) {
        return "caught " + e;
    } finally {
        print("finally", n);
    }
}
print(risky(1));
print(risky(5));

var total = 0;
for (var i = 0; i < 10; i++) {
    if (i % 2 == 0) continue;
    total += i;
}
print(total);

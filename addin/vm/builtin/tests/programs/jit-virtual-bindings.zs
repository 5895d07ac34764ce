// Methods and getters called through a base-class reference over receivers of several classes,
// on a reference that is null, and fields read before any constructor code writes them.
class Shape {
    area(): Number { return 0; }
    get name(): String { return "shape"; }
    describe(): String { return this.name + ":" + this.area(); }
}
class Square extends Shape {
    side: Number;
    unset: Number;
    constructor(side: Number) {
        super();
        this.side = side;
    }
    area(): Number { return this.side * this.side; }
    get name(): String { return "square"; }
}
class Circle extends Shape {
    r: Number;
    constructor(r: Number) {
        super();
        this.r = r;
    }
    area(): Number { return 3 * this.r * this.r; }
}
class Unit extends Square {
    label: String;
    count: int;
    constructor() {
        super(1);
    }
    get name(): String { return "unit" + this.unset + this.label + this.count; }
    static make(): Shape { return new Unit(); }
}
class Holder {
    shape: Shape;
}
var shapes: Array = [new Shape(), new Square(2), new Circle(1), Unit.make()];
var out: Array = [];
for (var round: int = 0; round < 3; round++) {
    for (var i: int = 0; i < shapes.length; i++) {
        var s: Shape = shapes[i];
        var line: String = s.describe() + "/" + s.name + "/" + s.area();
        if (round == 2) out.push(line);
    }
}
print(out.join(" "));
var h: Holder = new Holder();
var caught: Array = [];
for (var k: int = 0; k < 3; k++) {
    h.shape = k == 1 ? new Circle(2) : null;
    try {
        caught.push(h.shape.area());
    } catch (e: TypeError) {
        caught.push("TypeError " + e.errorID);
    }
    try {
        caught.push(h.shape.name);
    } catch (e: TypeError) {
        caught.push("TypeError " + e.errorID);
    }
}
print(caught.join(" | "));

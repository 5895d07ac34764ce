// Interface calls: through locals, parameters and fields typed by an interface, a method of an
// interface the type extends, implementations inherited from a base class or overridden, a getter
// declared by an interface, a call site over several classes, and a null receiver.
interface Shape {
    function area(): Number;
    function describe(): String;
}
interface Polygon extends Shape {
    function sides(): int;
    function get label(): String;
}

class Square implements Polygon {
    side: Number;
    constructor(side: Number) { this.side = side; }
    area(): Number { return this.side * this.side; }
    describe(): String { return "square " + this.side; }
    sides(): int { return 4; }
    get label(): String { return "sq"; }
}
class Circle implements Shape {
    r: Number;
    constructor(r: Number) { this.r = r; }
    area(): Number { return Math.round(Math.PI * this.r * this.r); }
    describe(): String { return "circle " + this.r; }
}
class Triangle implements Polygon {
    area(): Number { return 6; }
    describe(): String { return "triangle"; }
    sides(): int { return 3; }
    get label(): String { return "tri"; }
}
// Implements through the base's methods, one of them overridden.
class Right extends Triangle {
    describe(): String { return "right " + super.describe(); }
}

class Holder {
    held: Shape;
    constructor(held: Shape) { this.held = held; }
    twice(): Number { return this.held.area() * 2; }
}

function total(shapes: Array): Number {
    var sum: Number = 0;
    for (var i: int = 0; i < shapes.length; i++) {
        var s: Shape = shapes[i];
        sum += s.area();
    }
    return sum;
}

function edges(p: Polygon): String { return p.describe() + ":" + p.sides() + ":" + p.label; }

var shapes: Array = [new Square(3), new Circle(2), new Triangle(), new Right(), new Square(1.5)];
print("total", total(shapes));
var lines: Array = [];
for (var k: int = 0; k < 3; k++) {
    var s: Shape = shapes[(k * 2) % shapes.length];
    lines.push(s.describe());
}
print(lines.join(", "));
var p: Polygon = new Right();
print(edges(p), edges(new Square(2)), p.area());
print(new Holder(new Circle(1)).twice(), new Holder(new Right()).twice());
var none: Shape = null;
try {
    none.area();
    print("no error");
} catch (e) {
    print("null receiver", e instanceof TypeError);
}

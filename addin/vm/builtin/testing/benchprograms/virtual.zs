// Calls of an overridden method through a class-typed reference, one call site over four
// receivers of three classes; interface.zs makes the same calls through an interface.
interface Area {
    function area(): int;
}

class Shape implements Area {
    area(): int { return 0; }
}

class Square extends Shape {
    side: int;
    constructor(side: int) { super(); this.side = side; }
    area(): int { return this.side * this.side; }
}

class Rect extends Shape {
    w: int; h: int;
    constructor(w: int, h: int) { super(); this.w = w; this.h = h; }
    area(): int { return this.w * this.h; }
}

class Triangle extends Shape {
    b: int; h: int;
    constructor(b: int, h: int) { super(); this.b = b; this.h = h; }
    area(): int { return (this.b * this.h) >> 1; }
}

function run(): String {
    var s0: Shape = new Square(3);
    var s1: Shape = new Rect(2, 5);
    var s2: Shape = new Triangle(4, 7);
    var s3: Shape = new Square(6);
    var sum: int = 0;
    for (var i: int = 0; i < @N@; i++) {
        var k: int = i & 3;
        var s: Shape = k == 0 ? s0 : k == 1 ? s1 : k == 2 ? s2 : s3;
        sum = (sum + s.area()) & 0xfffffff;
    }
    return "dispatch " + sum;
}

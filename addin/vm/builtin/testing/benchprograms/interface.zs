// Calls of an interface method through an interface-typed reference, one call site over four
// receivers of three classes; virtual.zs makes the same calls through their base class.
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
    var s0: Area = new Square(3);
    var s1: Area = new Rect(2, 5);
    var s2: Area = new Triangle(4, 7);
    var s3: Area = new Square(6);
    var sum: int = 0;
    for (var i: int = 0; i < @N@; i++) {
        var k: int = i & 3;
        var s: Area = k == 0 ? s0 : k == 1 ? s1 : k == 2 ? s2 : s3;
        sum = (sum + s.area()) & 0xfffffff;
    }
    return "dispatch " + sum;
}

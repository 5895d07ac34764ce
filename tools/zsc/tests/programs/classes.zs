// Classes: fields with their initialisers after super(...), accessors, super calls, statics.
var trace = [];
function note(what) { trace.push(what); return what.length; }

class Shape {
    name: String = "shape";
    sides: int = note("Shape field");
    static count: int = 0;
    constructor(name: String) {
        note("Shape constructor");
        this.name = name;
        Shape.count = Shape.count + 1;
    }
    describe() { return this.name + " with " + this.sides + " sides"; }
    get label() { return "<" + this.name + ">"; }
    static make(name) { return new Shape(name); }
}

class Square extends Shape {
    size: Number = 2;
    extra = note("Square field");
    constructor(size: Number) {
        note("Square before super");
        super("square");
        note("Square after super");
        this.size = size;
        this.sides = 4;
    }
    describe() { return super.describe() + " of size " + this.size; }
    get area() { return this.size * this.size; }
    set area(v) { this.size = Math.sqrt(v); }
    get label() { return super.label + "!"; }
}

class Cube extends Square {
    describe() { return "cube: " + super.describe(); }
}

var sq = new Square(3);
print(trace.join(" / "));
print(sq.describe());
print(sq.area, sq.label);
sq.area = 16;
print(sq.size, sq.area);
var cube = new Cube(5);
print(cube.describe());
print(Shape.make("tri").describe(), Shape.count);
print(sq instanceof Shape, cube instanceof Square, sq instanceof Cube);

class Registry {
    static first = this.log("first");
    static items = [];
    static second = this.log("second");
    static log(what) { print("static init", what); return what; }
}
print(Registry.first, Registry.second, Registry.items.length);

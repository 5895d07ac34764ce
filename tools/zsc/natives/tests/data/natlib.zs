// A small library with natives of every parameter kind the generator converts.
[native(cls="ShapeClass", instance="ShapeObject")]
class Shape {
    native function area(scale: Number = 1.5, label: String = "a, \"b\"\tc"): Number;
    native function get sides(): int;
    native function set sides(n: int): void;
    native function move(dx: int, dy: uint = 7, snap: Boolean = true): Boolean;
    static native function make(name: String, ...rest): Shape;
    native function describe(a: Object = null, b: * = undefined, c: * = 3, d: Number = NaN, e: int = -2): String;
    native function notBuilt(x: int): uint;
}

[native(cls="PaletteClass", construct="abstract")]
class Palette {
    static native function mix(a: uint, b: uint = 4294967295, ...more): uint;
    native function label(n: String = null): String;
    plain() { return 1; }
}

// Script may not construct these: statics only, and instances only the runtime makes.
[native(construct="none")]
class Tools {
    static function twice(x: int): int { return x * 2; }
}

[native(cls="SensorClass", construct="native")]
class Sensor {
    static function make(): int { return 1; }
}

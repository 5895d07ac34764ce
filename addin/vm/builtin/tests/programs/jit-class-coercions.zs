// Untyped values coerced to a class at a typed parameter: an instance of exactly the class, of a
// subclass, null, undefined, an object of another class, a number and a string.
class Shape {
    name(): String { return "shape"; }
}
class Circle extends Shape {
    name(): String { return "circle"; }
}
class Other {}
function describe(s: Shape): String { return s == null ? "null" : s.name(); }
function attempt(v: *): String {
    try {
        return describe(v);
    } catch (e: Error) {
        return e.name + " " + e.errorID;
    }
    return "";
}
var values: Array = [new Shape(), new Circle(), null, undefined, new Other(), 3, "shape", {}];
var out: Array = [];
for (var round: int = 0; round < 2; round++) {
    for (var i: int = 0; i < values.length; i++) out.push(attempt(values[i]));
}
print(out.join(" | "));

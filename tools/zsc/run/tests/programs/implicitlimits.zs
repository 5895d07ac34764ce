// Where a class without a constructor cannot hand its arguments on: more than the library base's
// constructor takes, and more than 32 past a base's fixed parameters.
class Strict extends RangeError {}
class Bag {
    public var items: Array;
    public function Bag(first, ...rest) { items = [first].concat(rest); }
}
class Sack extends Bag {}
class Point {
    public function Point(x: Number) {}
}
class Named extends Point {}
function attempt(make: Function): String {
    try {
        return "made " + make();
    } catch (e: Error) {
        return e.name + " " + e.errorID;
    }
    return "";
}
var many: Array = [];
for (var i: int = 0; i < 33; i++) many.push(i);
print(attempt(function (): * { return new Strict("a", 1).message; }));
print(attempt(function (): * { return new Strict("a", 1, 2).message; }));
print(attempt(function (): * { return new Sack(0, 1, 2).items.length; }));
print(attempt(function (): * { return new Sack(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32).items.length; }));
print(attempt(function (): * { return new Sack(-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32).items.length; }));
print(attempt(function (): * { return new Named(1, 2); }));
print(attempt(function (): * { return new Named(); }) != "");

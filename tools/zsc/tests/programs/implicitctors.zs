// A class without a constructor hands its arguments to its base's constructor, the file's own or
// the library's.
class NotFound extends Error {}
class Strict extends RangeError {}
class Deeper extends NotFound {}
var e = new NotFound("no file");
print(e.message, e instanceof Error, e instanceof NotFound, String(e));
print(new Deeper("deep").message, new Deeper().message == "", new Strict("range").message);
try {
    throw new Strict("thrown");
} catch (caught) {
    print("caught", caught.message, caught instanceof Strict, caught instanceof RangeError);
}

class Point {
    x: Number;
    y: Number;
    constructor(x: Number, y: Number = 10) { this.x = x; this.y = y; }
}
class Named extends Point {
    label: String = "named";
}
class Further extends Named {}
var n = new Named(1);
print(n.x, n.y, n.label, new Named(2, 3).y, new Further(4, 5).x + new Further(4, 5).y, new Further(6).y);

class Bag {
    items: Array;
    constructor(first, ...rest) { this.items = [first].concat(rest); }
}
class Sack extends Bag {}
print(new Sack("a").items.join(","), new Sack("a", "b", "c").items.join(","));

class Plain {}
class Plainer extends Plain {}
print(new Plain(1, 2) instanceof Plain, new Plainer("x") instanceof Plain);

// A static method names its class's statics (private ones too) and its bases' without the
// class's name, as do the closures it makes and the method taken as a value.
class Counter {
    static var count: int = 3;
    private static var step: int = 2;
    static const NAME: String = "c";
    static function next(): int { count += step; return count + helper(); }
    static function helper(): int { return NAME.length; }
    static function adder(): Function { return function (n: int): int { return count + n; }; }
    function scaled(): int { return count * 10; }
}
class Tally extends Counter {
    static var extra: int = 100;
    static function total(): int { return count + extra; }
}
print(Counter.next(), Counter.count, new Counter().scaled());
var f: Function = Counter.adder();
print(f(1));
var g: Function = Counter.next;
print(g(), Tally.total());

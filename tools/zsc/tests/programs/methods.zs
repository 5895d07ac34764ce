// Methods and closures: this in object methods and class methods, recursion through hoisted
// functions, callbacks, static accessors.
var counter = {
    count: 0,
    bump: function (by) { this.count += by; return this; }
};
counter.bump(2).bump(3);
print(counter.count);

function fact(n: int): Number { return n <= 1 ? 1 : n * fact(n - 1); }
print(fact(10), isEven(10), isEven(7));
function isEven(n) { return n == 0 ? true : isOdd(n - 1); }
function isOdd(n) { return n == 0 ? false : isEven(n - 1); }

var squares = [3, 1, 2].map(function (x) { return x * x; });
squares.sort(function (a, b) { return a - b; });
print(squares.join(" "));

class Temperature {
    celsius: Number = 0;
    static made: int = 0;
    constructor(c: Number) { this.celsius = c; Temperature.made++; }
    get fahrenheit() { return this.celsius * 9 / 5 + 32; }
    set fahrenheit(f) { this.celsius = (f - 32) * 5 / 9; }
    static get count() { return Temperature.made; }
    adder() {
        var self = this;
        return function (d) { self.celsius += d; return self.celsius; };
    }
}
var t = new Temperature(100);
print(t.fahrenheit);
t.fahrenheit = 32;
print(t.celsius);
var add = t.adder();
add(5);
print(add(5), t.celsius, Temperature.count);
new Temperature(1);
print(Temperature.count);

function apply(f, ...values) {
    var out = [];
    for (var i = 0; i < values.length; i++) out.push(f(values[i]));
    return out.join(",");
}
print(apply(function (v) { return v + "!"; }, "a", "b"), apply(fact, 3, 4));

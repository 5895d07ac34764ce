// Global functions called by name while their slots hold what they were declared with, then
// something else: another function, the empty function, null, a number; a function replaced
// during its own recursion; results of each declared type; arguments converted to the
// parameters' types (an object's valueOf runs once a call); argument counts the signature refuses.
function fib(n: int): int {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}
function half(x: int): Number { return x / 2; }
function even(x: int): Boolean { return (x & 1) == 0; }
function named(x: int): String { return "n" + x; }
var total: int = 0;
function addTo(x: int): void { total += x; }
function inc(x: int): int { return x + 1; }
function twice(x: int): int { return inc(inc(x)); }
function other(x: int): int { return x * 100; }
function depth(n: int): int {
    if (n == 3) depth = other;
    return n <= 0 ? 0 : 1 + depth(n - 1);
}

var line: String = "";
for (var i: int = 0; i < 20; i++) line += fib(i) + " ";
print(line);
print(half(3), half(-7), even(4), even(7), named(12), addTo(5), total);
addTo(2);
addTo(3);
print(total, twice(1), depth(6), depth(6));

var seen: int = 0;
var valued: Object = {valueOf: function(): int { seen++; return 41; }};
print(inc("7"), inc(2.9), inc(-2.9), inc(valued), seen, twice(valued), seen);
print(inc(true), inc(null), inc(undefined), inc(4294967297));

function error(f: Function): String {
    try {
        return "none " + f();
    } catch (e: Error) {
        return e.name + " " + e.errorID;
    }
    return "";
}
print(error(function(): * { return inc(); }), error(function(): * { return inc(1, 2); }));

var results: Array = [];
for (var k: int = 0; k < 6; k++) {
    if (k == 2) inc = function(x: *): * { return "replaced " + x; };
    if (k == 3) inc = new Function();
    if (k == 4) inc = null;
    if (k == 5) inc = 7;
    results.push(error(function(): * { return twice(k); }));
}
print(results.join(" | "));

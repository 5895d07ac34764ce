// A named function expression sees its own name in its body, and only there.
var g = function f(n) { return n ? f(n - 1) + 1 : 0; };
print(g(5), typeof f);
var fact = function fac(n: int): int { return n <= 1 ? 1 : n * fac(n - 1); };
print(fact(10));
// The own name shadows an outer function of the same name inside the body only.
function outerName() { return "outer"; }
var k = function outerName() { return typeof outerName; };
print(k(), outerName());
// A parameter or a local of the same name shadows the own name.
var p = function q(q) { return q; };
var r = function s() { var s = 7; return s; };
print(p(3), r());
// Closures inside the body reach it too, also after the outer variable changes.
var outer = function walk(n) {
    var inner = function () { return n > 0 ? walk(n - 1) + "." : ""; };
    return inner();
};
var saved = outer;
outer = null;
print(saved(3));
function make() {
    var local = 2;
    return function twice(n) { return n > 0 ? local + twice(n - 1) : 0; };
}
print(make()(4));

// Closures share the var of their function: every closure made in a loop sees its last value,
// and a call per turn gives each its own copy.
var later = [];
for (var i = 0; i < 3; i++) {
    later.push(function () { return i; });
}
var own = [];
for (var j = 0; j < 3; j++) {
    own.push((function (k) { return function () { return k * 10; }; })(j));
}
print(later[0](), later[2](), own[0](), own[2]());

function counter(start: int) {
    var count: int = start;
    return {
        next: function () { count = count + 1; return count; },
        reset: function () { count = start; }
    };
}
var c = counter(5);
c.next();
print(c.next());
c.reset();
print(c.next());

function adder(a) {
    return function (b) {
        return function (c) { return a + b + c; };
    };
}
print(adder(1)(2)(3), adder("x")("y")("z"));

function count() { return arguments.length; }
function sum(first, ...more) {
    var total = first;
    for (var n = 0; n < more.length; n++) total += more[n];
    return total;
}
function greet(name: String, greeting: String = "hello", times: int = 2) {
    var out = "";
    for (var t: int = 0; t < times; t++) out += greeting + " " + name + ";";
    return out;
}
print(count(), count(1, 2, 3), sum(1), sum(1, 2, 3, 4));
print(greet("ann"), greet("bob", "hi"), greet("cy", "yo", 1));

function outer() {
    var hidden = "outer";
    function inner() { return hidden + "+inner"; }
    hidden = "changed";
    return inner();
}
print(outer());

// A function declared in a catch block sees the caught value, from the start of the block on.
function caught() {
    var out = [typeof late];
    try { throw "boom"; } catch (e) {
        out.push(late());
        function late() { return "caught " + e; }
        try { throw "inner"; } catch (e2) {
            function both() { return e + "/" + e2; }
        }
        out.push(both());
    }
    out.push(typeof late);
    return out.join(",");
}
print(caught());

// Rest parameters and the arguments object read in loops, after parameters that may be left out,
// by functions called many times: the arrays count each call's own arguments.
function fact(n: int): Number { return n <= 1 ? 1 : n * fact(n - 1); }

function apply(f, ...values) {
    var out = [];
    for (var i = 0; i < values.length; i++) out.push(f(values[i]));
    return out.join(",");
}

function three(a, b, c, ...rest) {
    var s = "" + a + b + c;
    for (var i = 0; i < rest.length; i++) s += rest[i];
    return s + ":" + rest.length;
}

function total() {
    var s = 0;
    for (var i = 0; i < arguments.length; i++) s += arguments[i];
    return s;
}

var last = function (x, y, ...more) { return more.length > 0 ? more[more.length - 1] : x; };

for (var k = 0; k < 4; k++) {
    print(apply(function (v) { return v + "!"; }, "a", "b"), apply(fact, 3, 4), apply(fact).length);
    print(three(1, 2, 3, 4, 5), three(1, 2), three(1, 2, 3), three(k, k, k, k, k, k));
    print(total(1, 2, 3, 4), total(), total(k), last(1, 2, 3, 4), last(7), last(k, k, k + 10));
}

// Sums and differences of ints handed on as untyped values: at and past both ends of the int
// range, zero reached from both sides, a negative zero constant on the left, and the values seen
// again by typeof, strict equality, division and Array storage.
function show(label: String, v): void {
    print(label + " " + v + " " + typeof v + " " + (1 / v) + " " + (v === 2147483648) + " " + (v === -2147483649));
}

function edges(big: int, small: int, zero: int, one: int): void {
    show("max+1", big + one);
    show("max+0", big + zero);
    show("max-(-1)", big - (-1));
    show("min-1", small - one);
    show("min+(-1)", small + (-1));
    show("min-min", small - small);
    show("max+max", big + big);
    show("min+min", small + small);
    show("max-min", big - small);
    show("0-0", zero - zero);
    show("0+0", zero + zero);
    show("-0-0", -0 - zero);
    show("-0+0", -0 + zero);
    show("0-1", zero - one);
    show("1-1", one - one);
}

function count(n: int): int {
    return n < 1 ? 0 : 1 + count(n - 1);
}

function collect(from: int, steps: int, up: Boolean): Array {
    var out: Array = [];
    for (var i: int = 0; i < steps; i++) out.push(up ? from + i : from - i);
    return out;
}

function run(): void {
    edges(2147483647, -2147483648, 0, 1);
    edges(2147483647, -2147483648, 0, 1);
    print("count " + count(200));
    var near: Array = collect(2147483645, 5, true);
    print("near " + near.join(","));
    var below: Array = collect(-2147483646, 5, false);
    print("below " + below.join(","));
    var total = 0;
    for (var k: int = 0; k < 3000; k++) total = total + ((k + 2147483000) - 2147483000);
    print("total " + total);
}

run();

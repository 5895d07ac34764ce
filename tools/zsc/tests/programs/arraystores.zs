// Stores into Arrays by int and uint indexes of int, uint and Boolean values: appends that grow
// the store many times, stores over every kind of element (holes, strings, objects, doubles, null,
// undefined), dense parts that start past 0 or end before the length, shrunk and sparse Arrays,
// indexes at and past 2^31 and negative ones, and what the other Array operations see afterwards.
function appended(n: int): Array {
    var a: Array = [];
    for (var i: int = 0; i < n; i++) a[i] = i * 3;
    return a;
}

function total(a: Array): Number {
    var sum: Number = 0;
    for (var k: int = 0; k < a.length; k++) sum += a[k];
    return sum;
}

function overwrite(a: Array, v: int): void {
    for (var i: int = 0; i < a.length; i++) a[i] = v + i;
}

function flagAll(a: Array, b: Boolean): void {
    for (var i: int = 0; i < a.length; i++) a[i] = b;
}

function storeAt(a: Array, i: int, v: int): void {
    a[i] = v;
}

function storeAtUint(a: Array, i: uint, v: uint): void {
    a[i] = v;
}

function show(a: Array): String {
    var names: Array = [];
    for (var key: String in a) names.push(key);
    names.sort();
    return a.length + " [" + a.join(",") + "] keys " + names.join(",");
}

var sizes: Array = [0, 1, 3, 4, 5, 6, 7, 8, 9, 17, 100, 1000, 5000];
for (var s: int = 0; s < sizes.length; s++) {
    var a: Array = appended(sizes[s]);
    print("appended", sizes[s], a.length, total(a), a.length > 0 ? a[a.length - 1] : "none");
}

var mixed: Array = ["text", {x: 1}, 2.5, null, undefined, 7, true, [1, 2]];
mixed[10] = 1;
overwrite(mixed, 40);
print("over every kind", show(mixed));
flagAll(mixed, false);
print("flags", show(mixed));

var sized: Array = new Array(6);
print("sized before", show(sized));
for (var i: int = 0; i < 4; i++) storeAt(sized, i, i + 1);
print("sized after", show(sized));
storeAt(sized, 6, 9);
print("sized past", show(sized));

var late: Array = [];
storeAt(late, 3, 1);
storeAt(late, 4, 2);
storeAt(late, 5, 3);
storeAt(late, 0, 7);
storeAt(late, 1, 8);
print("late start", show(late));

var holes: Array = appended(6);
delete holes[2];
storeAt(holes, 2, 5);
delete holes[5];
storeAt(holes, 6, 11);
print("holes", show(holes));

var shrunk: Array = appended(8);
shrunk.length = 3;
storeAt(shrunk, 3, 30);
storeAt(shrunk, 4, 40);
storeAt(shrunk, 9, 90);
print("shrunk", show(shrunk));
shrunk.length = 0;
storeAt(shrunk, 0, 1);
storeAt(shrunk, 1, 2);
print("emptied", show(shrunk));

var edges: Array = appended(3);
storeAt(edges, -1, 4);
storeAtUint(edges, 3, 4000000000);
storeAtUint(edges, 2147483647, 5);
storeAtUint(edges, 2147483648, 6);
storeAtUint(edges, 4294967295, 7);
print("edges", edges.length, edges[3], edges[-1], edges[2147483647], edges[2147483648], edges[4294967295]);

var sparse: Array = [];
sparse[100000] = 1;
storeAt(sparse, 100001, 2);
storeAt(sparse, 0, 3);
print("sparse", sparse.length, sparse[0], sparse[100000], sparse[100001], sparse[1]);

var after: Array = appended(10);
storeAt(after, 10, 100);
after.push(200);
storeAt(after, 12, 300);
print("pushed", show(after));
print("popped", after.pop(), after.shift(), after.length);
after.unshift(-1);
storeAt(after, after.length, 400);
print("shifted", show(after));
after.sort(function (x: int, y: int): int { return y - x; });
print("sorted", after.join(","), after.indexOf(400), after.slice(2, 5).join(","), after.concat([1]).length);
after.reverse();
storeAt(after, 0, 0);
storeAt(after, after.length, 1);
print("reversed", show(after));

// push of one value onto Arrays of every shape.
function pushAll(a: Array, n: int): uint {
    var last: uint = 0;
    for (var i: int = 0; i < n; i++) last = a.push(i * 3);
    return last;
}

function pushEach(a: Array, n: int): void {
    for (var i: int = 0; i < n; i++) a.push(i * 3);
}

function pushVoid(a: Array, x: Number, b: Boolean, u: uint): void {
    a.push(x);
    a.push(b);
    a.push(u);
}

// On an Array the function made, known not to be null.
function pushedFresh(n: int, late: int, longer: int): Array {
    var a: Array = [];
    if (late > 0) a[late] = 1;
    for (var i: int = 0; i < n; i++) a.push(i * 3);
    if (longer > 0) a.length = longer;
    for (var k: int = 0; k < n; k++) a.push(k);
    return a;
}

function pushedKinds(x: Number, b: Boolean, u: uint, s: String): Array {
    var a: Array = [0];
    var counts: Array = [a.push(x), a.push(b), a.push(u), a.push(s), a.push(-x), a.push(null)];
    a.push(counts.join("/"));
    return a;
}

function pushNumber(a: Array, x: Number): uint {
    return a.push(x);
}

function pushFlag(a: Array, b: Boolean): uint {
    return a.push(b);
}

var pushedOnto: Array = [];
print("push onto empty", pushAll(pushedOnto, 1000), pushedOnto.length, total(pushedOnto));
var pushedSized: Array = new Array(5);
print("push onto sized", pushAll(pushedSized, 3), show(pushedSized));
var pushedLate: Array = [];
storeAt(pushedLate, 2, 1);
print("push onto late", pushAll(pushedLate, 2), show(pushedLate));
var pushedLonger: Array = appended(4);
pushedLonger.length = 6;
print("push onto longer", pushAll(pushedLonger, 2), show(pushedLonger));
var numbers: Array = appended(2);
print("push numbers", pushNumber(numbers, 2), pushNumber(numbers, -0), pushNumber(numbers, 2.5),
      pushNumber(numbers, NaN), pushNumber(numbers, 4294967296), pushFlag(numbers, true), show(numbers));
print("negative zero pushed", 1 / numbers[3]);
var each: Array = [];
pushEach(each, 1000);
print("push each", each.length, total(each), each[999]);
var eachLate: Array = [];
storeAt(eachLate, 2, 1);
pushEach(eachLate, 3);
var eachLonger: Array = appended(4);
eachLonger.length = 6;
pushEach(eachLonger, 2);
print("push each late", show(eachLate), "longer", show(eachLonger));
var pushedVoid: Array = appended(1);
pushVoid(pushedVoid, 7, true, 4000000000);
pushVoid(pushedVoid, -0, false, 0);
pushVoid(pushedVoid, 0.5, true, 1);
print("push void", show(pushedVoid), 1 / pushedVoid[4]);
var fresh: Array = pushedFresh(1000, 0, 0);
print("push fresh", fresh.length, total(fresh), fresh[999], fresh[1999]);
print("push fresh late", show(pushedFresh(3, 2, 0)));
print("push fresh longer", show(pushedFresh(3, 0, 5)));
var kinds: Array = pushedKinds(0, true, 4000000000, "s");
print("push kinds", show(kinds), 1 / kinds[5]);
print("push kinds", show(pushedKinds(2.5, false, 1, null)));

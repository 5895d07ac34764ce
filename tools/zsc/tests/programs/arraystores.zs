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

// for-in: the keys of an object, printed sorted since enumeration orders differ.
function keys(o) {
    var out = [];
    for (var k in o) out.push(k);
    out.sort();
    return out.join(",");
}
var o = {b: 2, a: 1, c: 3};
print(keys(o));
o.zeta = true;
delete o.a;
print(keys(o));
print(keys([10, 20, 30]));
print(keys({}));

var total = 0;
var name;
for (name in {x: 1, y: 2, z: 3}) {
    if (name == "y") continue;
    total += name.length;
}
print("total", total);

var found = "";
var table = {p: {q: 1, r: 2}, s: {t: 3}};
search: for (var outer in table) {
    for (var inner in table[outer]) {
        if (table[outer][inner] == 2) {
            found = outer + "." + inner;
            break search;
        }
    }
}
print("found", found);

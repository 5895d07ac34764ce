// Objects of two classes meeting where paths join (a conditional, an if/else, a loop's variable, a
// pushed element) keep their own class: a compiled join types the value as the classes' common
// base but holds what each path stored.
class Apple {
    size: int = 3;
    name(): String { return "apple"; }
}
class Pear {
    size: int = 5;
    name(): String { return "pear"; }
}
function pick(flag: Boolean): Object { return flag ? new Apple() : new Pear(); }
function pickByIf(flag: Boolean): Object {
    if (flag) return new Apple();
    return new Pear();
}
function describe(o: Object): String {
    return String(o instanceof Apple) + " " + String(o instanceof Pear) + " " + o.name() + " " + o.size;
}
for (var i: int = 0; i < 4; i++) print(describe(pick(i % 2 == 0)), "|", describe(pickByIf(i % 2 == 1)));
var last: Object = null;
for (var j: int = 0; j < 3; j++) last = j == 1 ? new Pear() : new Apple();
print(describe(last));
var list: Array = [];
for (var k: int = 0; k < 4; k++) list.push(k % 3 == 0 ? new Apple() : new Pear());
print(list.map(function (o) { return o.name(); }).join(","), list.length);
var keyed: Object = {};
keyed[pick(false).name()] = pick(true);
print(describe(keyed["pear"]));

// A value that reaches a join in one of several forms (int, uint, Boolean, Number, String, an
// object with valueOf, undefined, null), converted to int and to uint where the paths meet; and
// untyped values converted, int atoms beyond 32 bits among them.
var u: uint = 4294967295;
var o: Object = {valueOf: function(): Number { return 3.5; }};
function pick(k: int): int {
    var i: int = -5;
    var b: Boolean = k > 1;
    var d: Number = -7.9;
    var s: String = "12";
    return k == 0 ? i : k == 1 ? u : k == 2 ? b : k == 3 ? d : k == 4 ? s : k == 5 ? o : k == 6 ? undefined : null;
}
function pickUnsigned(k: int): uint {
    var i: int = -5;
    var b: Boolean = k > 1;
    var d: Number = 4294967296 + 9;
    var s: String = "-1";
    return k == 0 ? i : k == 1 ? u : k == 2 ? b : k == 3 ? d : k == 4 ? s : k == 5 ? o : k == 6 ? undefined : null;
}
var signed: Array = [];
var unsigned: Array = [];
for (var round: int = 0; round < 3; round++) {
    for (var k: int = 0; k < 8; k++) {
        if (round == 2) {
            signed.push(pick(k));
            unsigned.push(pickUnsigned(k));
        } else {
            pick(k);
            pickUnsigned(k);
        }
    }
}
print(signed.join(" "));
print(unsigned.join(" "));
function fromAny(x: *): int { return x; }
function fromAnyUnsigned(x: *): uint { return x; }
var anys: Array = [5, -3, 8589934597, -8589934593, 2147483648, "9", 2.5, true, null, undefined, o];
var converted: Array = [];
for (var n: int = 0; n < anys.length; n++) converted.push(fromAny(anys[n]) + "/" + fromAnyUnsigned(anys[n]));
print(converted.join(" "));

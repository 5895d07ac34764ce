// A Number meeting an int at a join, then converted to int and to uint where the paths meet: the
// truncation, the range's ends and beyond, NaN and the infinities.
var values: Array = [2.5, -2.5, 2147483647.5, 2147483648.5, -2147483648, -2147483649.5, 4294967296 * 3 + 7,
                     1e20, -1e20, 0 / 0, 1 / 0, -1 / 0, -0.75];
function toInt(k: int, d: Number): int { return k < 0 ? k : d; }
function toUint(k: int, d: Number): uint { return k < 0 ? k : d; }
// The shape of a tree walk: a constant on one side, a sum of int results on the other.
function sum(n: int, big: int): int { return n == 0 ? 1 : big + sum(n - 1, big) + big; }
var ints: Array = [];
var uints: Array = [];
for (var round: int = 0; round < 3; round++) {
    for (var i: int = 0; i < values.length; i++) {
        var a: int = toInt(i, values[i]);
        var b: uint = toUint(i, values[i]);
        if (round == 2) {
            ints.push(a);
            uints.push(b);
        }
    }
}
print(ints.join(" "));
print(uints.join(" "));
print(toInt(-3, 7.5) + " " + toUint(-3, 7.5) + " " + sum(3, 2147483647) + " " + sum(5, 1000));

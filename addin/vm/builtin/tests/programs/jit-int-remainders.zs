// Remainders by constants of ints and of sums, differences and products of two ints: signs, the
// -0 of a zero remainder of a negative dividend and of a zero product with a negative factor,
// and results past the int range.
function show(r: Number): String {
    return r == 0 ? (1 / r < 0 ? "-0" : "0") : String(r);
}

function remainders(a: int, b: int): String {
    var out: Array = [];
    out.push(show(a % 7), show(a % -7), show((a + b) % 13), show((a - b) % 13), show((a * b) % 13));
    out.push(show((a * 3) % 5), show((b * a) % -9), show((a + 1) % 1000000007), show((a * b) % 2147483647));
    return out.join(",");
}

var values: Array = [0, 1, -1, 7, -7, 13, -26, 2147483647, -2147483648, 46341, -46341, 65536, 99999];
var lines: Array = [];
for (var i: int = 0; i < values.length; i++) {
    for (var j: int = 0; j < values.length; j += 3) lines.push(remainders(values[i], values[j]));
}
print(lines.join("\n"));
var sum: Number = 0;
for (var k: int = -5000; k < 5000; k++) sum += (k * 7) % 13 + (k - 3) % 4;
print(sum);

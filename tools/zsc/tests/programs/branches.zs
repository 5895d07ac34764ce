// Comparisons as values and as the conditions of if, while, for and ?:, over edge values (NaN,
// undefined, null, numeric strings, -0, infinities).
var values = [0, -0, 1, 2.5, NaN, -Infinity, "10", "9", "", null, undefined, true];

function asValues(a, b): int {
    var lt = a < b, le = a <= b, gt = a > b, ge = a >= b;
    var eq = a == b, ne = a != b, seq = a === b, sne = a !== b;
    return (lt ? 128 : 0) | (le ? 64 : 0) | (gt ? 32 : 0) | (ge ? 16 : 0) | (eq ? 8 : 0) | (ne ? 4 : 0) |
        (seq ? 2 : 0) | (sne ? 1 : 0);
}

function asIfs(a, b): int {
    var bits: int = 0;
    if (a < b) bits |= 128;
    if (a <= b) bits |= 64; else bits |= 0;
    if (a > b) bits |= 32;
    if (a >= b) bits |= 16;
    if (a == b) bits |= 8;
    if (a != b) bits |= 4;
    if (a === b) bits |= 2;
    if (a !== b) bits |= 1;
    return bits;
}

function asLoops(a, b): int {
    var bits: int = 0;
    var n: int = 0;
    n = 0; while (a < b && n < 1) n++; bits |= n * 128;
    n = 0; while (a <= b && n < 1) n++; bits |= n * 64;
    n = 0; for (; a > b; n++) if (n == 1) break; bits |= n > 0 ? 32 : 0;
    n = 0; for (; a >= b; n++) if (n == 1) break; bits |= n > 0 ? 16 : 0;
    bits |= a == b ? 8 : 0;
    bits |= a != b ? 4 : 0;
    n = 0; while (a === b) { n++; break; } bits |= n * 2;
    n = 0; do { if (a === b) break; n++; } while (a !== b && n < 1); bits |= n;
    return bits;
}

var differ = 0;
for (var i = 0; i < values.length; i++) {
    var row = [];
    for (var j = 0; j < values.length; j++) {
        var a = values[i], b = values[j];
        var v = asValues(a, b), f = asIfs(a, b), l = asLoops(a, b);
        if (v != f || f != l) {
            differ++;
            print("differ", i, j, v, f, l);
        }
        row.push(f);
    }
    print(i, row.join(" "));
}
print("pairs that differ:", differ);


// Returns, throws, breaks and continues leaving try blocks through their finally blocks: compiled
// code picks the way out of a finally the exits share through a jump table.
var log: Array = [];
function shared(): String {
    try {
        return "t";
    } finally {
        log.push(1);
    }
}
print(shared());
function early(n: int): String {
    try {
        if (n == 0) return "zero";
        if (n == 1) throw new Error("one");
        log.push("body " + n);
    } catch (e) {
        log.push("caught " + e.message);
        return "caught";
    } finally {
        log.push("finally " + n);
    }
    return "end";
}
function loops(): int {
    var total: int = 0;
    for (var i: int = 0; i < 6; i++) {
        try {
            if (i == 2) continue;
            if (i == 4) break;
            total += i;
        } finally {
            total += 10;
        }
    }
    return total;
}
for (var k: int = 0; k < 3; k++) print(early(k), log.join(","));
print(loops());

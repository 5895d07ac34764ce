// Loops: while, do-while, for with every part optional, nested loops.
var i = 0;
var out = [];
while (i < 5) {
    i++;
    if (i == 2) continue;
    out.push(i);
}
print(out.join(","));
var j = 10;
do {
    j -= 3;
} while (j > 0);
print(j);
var k = 0;
for (;;) {
    if (++k >= 4) break;
}
print(k);
var grid = "";
for (var r = 0; r < 3; r++) {
    for (var c = 0; c < 3; c++) {
        if (c > r) break;
        grid += r * c;
    }
    grid += "|";
}
print(grid);
function fib(n: int): int {
    var a: int = 0, b: int = 1;
    for (var t: int = 0; t < n; t++) {
        var next: int = a + b;
        a = b;
        b = next;
    }
    return a;
}
print(fib(10), fib(20));
var countdown = 3;
while (countdown) countdown--;
print("done", countdown);

// Labelled loops and blocks: break and continue by label across nested loops.
var pairs = [];
outer: for (var a = 0; a < 3; a++) {
    for (var b = 0; b < 3; b++) {
        if (b == a) continue outer;
        if (a == 2 && b == 1) break outer;
        pairs.push(a + ":" + b);
    }
}
print(pairs.join(" "));

var n = 0;
rows: while (true) {
    n++;
    cols: do {
        if (n % 2 == 0) continue rows;
        if (n > 6) break rows;
        break cols;
    } while (false);
    print("odd", n);
}
print("stopped at", n);

block: {
    print("in block");
    if (n > 0) break block;
    print("not printed");
}
first: second: for (var k = 0; k < 10; k++) {
    if (k == 2) continue second;
    if (k == 4) break first;
    print("k", k);
}
both: inner: for (var m = 0; m < 5; m++) {
    if (m == 1) continue both;
    if (m == 3) break inner;
    print("m", m);
}

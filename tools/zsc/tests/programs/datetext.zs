// `+` with a Date gives the date's text, whatever the other side and its declared type.
function sums(d: Date, i: int, n: Number, s: String): Array {
    var u: * = d;
    var text: String = d.toString();
    var acc = "";
    acc += d;
    return [("[" + d + "]") == "[" + text + "]", d + 1 == text + "1", 1 + d == "1" + text, i + d == i + text,
            d + n == text + n, s + d == s + text, u + i == text + i, d + d == text + text, acc == text,
            typeof (d + 1), d - 0, +d, d * 1, d < 1, d > -1];
}
var d: Date = new Date(0);
var later: Date = new Date(86400000);
for (var k: int = 0; k < 4; k++) {
    print(sums(d, 2, 0.5, "s").join(" "));
    print(sums(later, -3, 1.25, "").join(" "));
}

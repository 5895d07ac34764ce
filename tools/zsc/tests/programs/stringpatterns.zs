// String's match, replace, search and split with RegExp and plain-text patterns, on ASCII,
// non-ASCII and astral text; no Array methods (elements are read by index).
function show(a) {
    if (a == null) return "null";
    var out = "[";
    var i = 0;
    while (i in a) {
        out += (i > 0 ? "|" : "") + "'" + a[i] + "'";
        i++;
    }
    return out + "]";
}

var astral = "😀";
var subjects = ["a1b22c333", "éa" + astral + "b", "", "aaa", "x,y,,z,"];
for (var k = 0; k < 5; k++) {
    var s = subjects[k];
    print("subject", k);
    // (A global match that finds nothing is an empty Array here, null in Node.)
    print(" match", s == "" ? "-" : show(s.match(new RegExp("[a-zé]+", "g"))), show(s.match(new RegExp("[a-z]"))));
    print(" search", s.search(new RegExp("b")), s.search("a"), s.search(new RegExp("q")));
    print(" replace", s.replace(new RegExp("(\\d)(\\d?)", "g"), "<$2$1$$>"), s.replace(new RegExp("a", "g"), "$&$&"));
    // (A text pattern takes the replacement literally here, so it has no $.)
    print(" replace text", s.replace("a", "<&>"), s.replace("zz", "-"), s.replace(new RegExp("b"), "[$`|$']"));
    print(" split", show(s.split(",")), show(s.split(new RegExp("\\d"))), show(s.split(",", 2)));
}

// A global pattern matching the empty string: replace steps whole characters, also astral ones.
print("ab".replace(new RegExp("x*", "g"), "-"), ("é" + astral).replace(new RegExp("", "gu"), "."));
print("".replace(new RegExp("^"), "x"), "abc".search(new RegExp("c", "g")));

// A function replacement gets the match, the groups, the UTF-16 index and the subject.
print(("é" + astral + "a-b").replace(new RegExp("([ab])", "g"), function (m, g1, at, whole) {
    return "{" + m + g1 + at + (whole == "é" + astral + "a-b") + "}";
}));
print("aXbX".replace("X", function (m, at, whole) { return "(" + m + at + whole + ")"; }));

// split with groups and a limit, and one character per piece on an empty pattern.
print(show("a1b2c".split(new RegExp("(\\d)"))), show("a1b2c".split(new RegExp("(\\d)"), 2)));
print(show("ab".split("")), show("a,b,".split(",")), show("".split(",")), show("abc".split(",", 0)));

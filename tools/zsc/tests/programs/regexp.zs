// RegExp construction, flags, exec with groups and lastIndex, on ASCII, non-ASCII and astral
// text; no Array methods (elements are read by index).
function show(m) {
    if (m == null) return "null";
    var out = "[";
    var i = 0;
    while (i in m) {
        out += (i > 0 ? "," : "") + m[i];
        i++;
    }
    return out + "] at " + m.index;
}

// (Groups that took no part are left out at the end of a result here, so none is last.)
var r = new RegExp("a(b+)(c)?(d?)", "gi");
print(r.source, r.global, r.ignoreCase, r.multiline, r.lastIndex, String(r));
print(show(r.exec("xABBc ab")), r.lastIndex);
print(show(r.exec("xABBc ab")), r.lastIndex);
print(show(r.exec("xABBc ab")), r.lastIndex);
print(r.test("ab"), r.lastIndex, r.test("zz"), r.lastIndex);

var plain = new RegExp("(a)|(b)");
print(show(plain.exec("b")), plain.global, plain.lastIndex);
print(show(new RegExp("^\\d+$", "m").exec("x\n42\ny")));
print(show(new RegExp("(\\w)\\1").exec("abccd")));
print(show(new RegExp("a.*?c").exec("abcbc")), show(new RegExp("a.*c").exec("abcbc")));

// Positions are UTF-16 indexes: é is one unit, the astral letter two.
var astral = "😀";
print(show(new RegExp("b").exec("éb")), show(new RegExp("b").exec(astral + "b")));
print(show(new RegExp("$").exec("é")));
var g = new RegExp("x", "g");
g.exec(astral + "x" + astral + "x");
print(g.lastIndex);
g.exec(astral + "x" + astral + "x");
print(g.lastIndex);

// lastIndex past the end fails and goes back to 0; a pattern that does not compile never matches.
g.lastIndex = 99;
print(g.exec("x"), g.lastIndex);
print(RegExp(g) === g, new RegExp(g) === g, new RegExp(g).source, new RegExp(g).global);

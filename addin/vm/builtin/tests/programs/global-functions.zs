// The package-level functions on numbers and text, with their declared defaults.
print(isNaN(NaN), isNaN(1), isNaN("x"), isNaN("12"), isNaN());
print(isFinite(1), isFinite(1 / 0), isFinite(-1 / 0), isFinite(NaN), isFinite("3"), isFinite());
print(parseInt("42"), parseInt("  -17px"), parseInt("0x1F"), parseInt("ff", 16), parseInt("101", 2), parseInt("z"), parseInt());
print(parseFloat("3.5abc"), parseFloat("-1e3"), parseFloat("  .25"), parseFloat("abc"), parseFloat());
print(encodeURI("http://a.b/c d?e=f&g=\u00e9#h"), encodeURIComponent("a b&c=d/\u4e2d"));
print(decodeURI("a%20b%3Fc%E4%B8%AD"), decodeURIComponent("a%20b%3Fc%2F"));
print(escape("a b+c/\u00e9\u4e2d"), unescape("a%20b%u4E2D%zz%"));
function uriError(f, s) {
    try { f(s); return "none"; } catch (e) { return String(e instanceof URIError); }
}
print(uriError(decodeURI, "%"), uriError(decodeURIComponent, "%E4%B8"), uriError(encodeURI, String.fromCharCode(0xDC00)), uriError(encodeURIComponent, String.fromCharCode(0xD800) + "x"));

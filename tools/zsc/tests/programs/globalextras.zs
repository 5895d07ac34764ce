// The package-level functions take extra arguments and ignore them, as script functions do.
print(["1.5", "2", "3e1"].map(parseFloat).join(" "));
print(["10", "10", "10", "10"].map(parseInt).join(" "));
print(parseFloat("1", 2), parseInt("ff", 16, "extra"), isNaN(1, 2), isFinite(Infinity, 0));
print([1, NaN, 3, NaN].filter(isNaN).length, [1, Infinity, 2].filter(isFinite).join(","));
print(["a b", "c&d"].map(escape).join(" "), ["a%20b"].map(unescape).join(""));
print(["x y", "é"].map(encodeURIComponent).join(" "), ["%C3%A9"].map(decodeURIComponent).join(""));
print(encodeURI("a b", 1, 2), decodeURI("a%20b", null));

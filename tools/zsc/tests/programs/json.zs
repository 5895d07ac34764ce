// JSON: parse, stringify with replacers and number gaps, and the errors. Members of an object
// with several keys come out in its enumeration order here, so those print through a property list.
var texts = ["{\"a\":[1,2,{\"b\":null}]}", "[\"é😀\\u0041\",{\"1\":true},{\"k\":1,\"k\":2}]", "[]", " 3.5e2 ", "\"\\t\\\"\"", "[[[]],{}]"];
for (var i = 0; i < 6; i++) print(JSON.stringify(JSON.parse(texts[i])));

var bad = ["truex", "[1,]", "{\"a\":1,}", ".5", "1.", "", "\"a\tb\"", "{a:1}", "[1] 2"];
for (var j = 0; j < 9; j++) {
    try {
        JSON.parse(bad[j]);
        print("parsed", bad[j]);
    } catch (e) {
        print("refused", j, e instanceof SyntaxError);
    }
}

var value = ["box", [1, 2.5, -0], {nested: {deep: [true, null, {}]}}, undefined, function () {}, {skip: undefined}];
print(JSON.stringify(value));
print(JSON.stringify(value, null, 3));
print(JSON.stringify(value, null, 20));
print(JSON.stringify(value, null, 0), JSON.stringify([1], null, -2), JSON.stringify([1], null, true));
print(JSON.stringify([1, "x", {y: 2}], function (key, v) { return typeof v == "number" ? v + 1 : v; }));
print(JSON.stringify({toJSON: function (key) { return "custom " + key; }}), JSON.stringify("q\"\n\u0001"));
// (Nothing to write is null here, undefined in Node.)
print(JSON.stringify(undefined) == null, JSON.stringify(function () {}) == null, JSON.stringify(null), JSON.stringify(1 / 0));

// A structure that contains itself is a TypeError.
var loop = {a: {}};
loop.a.back = loop;
try {
    JSON.stringify(loop);
    print("no error");
} catch (e) {
    print("cycle", e instanceof TypeError);
}

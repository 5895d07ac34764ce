// JSON's reviver, text gaps and property lists. The reviver sees leaves first, then their holders; undefined
// deletes a member.
var seen = "";
var revived = JSON.parse("{\"keep\":1,\"drop\":2,\"list\":[3,4],\"inner\":{\"x\":5}}", function (key, value) {
    seen += "<" + key + ">";
    if (key == "drop") return undefined;
    if (typeof value == "number") return value * 10;
    return value;
});
print(seen);
print(JSON.stringify(revived));

var nested = ["box", {deep: [true, null, {}]}];
print(JSON.stringify(nested, null, "--"));
print(JSON.stringify(nested, null, "abcdefghijkl"));
// A property list keeps each name once, in its order; numbers become names, other values are skipped.
var members = {name: "box", nested: {deep: 1, other: 2}, "7": "seven", other: 3};
print(JSON.stringify(members, ["name", "nested", "deep", "name", 7, true]));

// JSON's reviver, text gaps and property lists. The reviver sees leaves first, then their holders; undefined
// deletes a member. The order among the members of one object is the enumeration order, which differs
// between engines, so the keys print sorted and the order is checked leaf against holder.
var seen = [];
var revived = JSON.parse("{\"keep\":1,\"drop\":2,\"list\":[3,4],\"inner\":{\"x\":5}}", function (key, value) {
    seen.push(key);
    if (key == "drop") return undefined;
    if (typeof value == "number") return value * 10;
    return value;
});
print(seen.slice().sort().join("|"));
print(seen.indexOf("x") < seen.indexOf("inner"), seen.indexOf("0") < seen.indexOf("1"),
      seen.indexOf("1") < seen.indexOf("list"), seen[seen.length - 1] === "");
print("drop" in revived, JSON.stringify(revived, ["drop", "inner", "keep", "list", "x"]));

var nested = ["box", {deep: [true, null, {}]}];
print(JSON.stringify(nested, null, "--"));
print(JSON.stringify(nested, null, "abcdefghijkl"));
// A property list keeps each name once, in its order; numbers become names, other values are skipped.
var members = {name: "box", nested: {deep: 1, other: 2}, "7": "seven", other: 3};
print(JSON.stringify(members, ["name", "nested", "deep", "name", 7, true]));

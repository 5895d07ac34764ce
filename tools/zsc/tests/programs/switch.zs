// switch: cases tried in order with ===, fall-through until break, default anywhere.
function pick(x) {
    var out = "";
    switch (x) {
    case 1:
        out += "a";
    case 2:
        out += "b";
        break;
    case "3":
        out += "s";
    default:
        out += "d";
    case 4:
        out += "e";
    }
    return out;
}
print(pick(1), pick(2), pick(3), pick("3"), pick(4), pick(null));

function effects(x) {
    var seen = [];
    function tag(v) { seen.push(v); return v; }
    switch (tag(x)) {
    case tag(1): seen.push("one"); break;
    case tag(2): seen.push("two"); break;
    default: seen.push("none");
    }
    return seen.join(" ");
}
print(effects(2));
print(effects(9));

var names = ["zero", "one", "two"];
for (var i = 0; i < 4; i++) {
    switch (i) {
    case 0:
    case 1:
        print(i, "small", names[i]);
        continue;
    case 2:
        print(i, "two");
        break;
    }
    print(i, "after");
}

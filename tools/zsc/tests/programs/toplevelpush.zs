// Pushes at the script's top level onto its own typed variables, which bind to the class's native
// push as a local's do: one and several values, a variable assigned later, one declared twice with
// the same type, an untyped one, a push from a function, and a push onto null.
var list: Array = [];
for (var i: int = 0; i < 5; i++) list.push(i * 2);
var later: Array;
later = [1];
print(later.push(2, 3), later.join(","));
var again: Array = ["a"];
again.push("b");
var again: Array = ["c"];
again.push("d");
var loose = [];
loose.push(list.length);
function addTo(): void { list.push(99); }
addTo();
print(list.join(","), list.length, again.join(","), loose.join(","));
var missing: Array = null;
try {
    missing.push(1);
    print("pushed onto null");
} catch (e) {
    print("no push onto null");
}

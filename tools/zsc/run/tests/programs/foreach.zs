// `for each` takes the values where `for in` takes the names: into a new variable (converted to
// its type) or an existing one; nothing over null or undefined; break and continue as in any loop.
var sum = 0;
for each (var v in {a: 1, b: 2, c: 4}) sum += v;
print(sum);
for each (var w: int in ["7", 8.9]) print(w, typeof w);
var x;
for each (x in ["p", "q", "r"]) {
    if (x == "q") continue;
    print(x);
}
var n = 0;
for each (var y in null) n++;
for each (var z in undefined) n++;
for each (var u in [1, 2, 3, 4]) {
    if (u == 3) break;
    n += u;
}
print(n);
var names = "";
for (var k in ["s", "t"]) names += k;
print(names);

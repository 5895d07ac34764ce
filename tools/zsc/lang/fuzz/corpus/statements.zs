function f(a, b = 2, ...r) {
  var s = 0, v: Vector.<Vector.<int>> = new Vector.<Vector.<int>>();
  outer: for (var i = 0; i < a; i++) {
    for (var k in r) { if (k == "x") continue outer; else break; }
    switch (i % 3) { case 0: s += i; case 1: s -= 1; break; default: s ^= 7 }
  }
  do { s >>>= 1 } while (s > 10)
  try { throw new RangeError("r") } catch (e: RangeError) { print(e.@name) } finally { s = ns::q }
  return typeof s == "number" ? s is int : [1, , {a: 1, "b": x.y[z]}]
}
class A { x = 1; static n: int; get v() { return this.x } set v(y) { this.x = y } }

var x = 5, y = 3, z
print((x - y) - 1, x - (y - 1), (x, y), x > y ? "gt" : "le", (z = x) + 1, typeof (x + ""),
      !(x > y) || y, ~x & 0xff, x << 2 >> 1, -x >>> 28, x % 3 * 2, "k" in {k: 1}, x++ + ++x, x)
print(- -x, +(-x), (function () { return 4 })() * 2, new Array(3).length, (new Date(0)).getTime())
for (var i = ("a" in o) ? 1 : 2; i < 3; i++) if (a) if (b) c(); else d(); else e()
new (f().g)(); (new F).h; ({a: [1, , ]}).a; l: do { break l } while (0)
class A extends B { constructor(q) { super(q) } get v() { return this.x } static s = 1; t = -1 }

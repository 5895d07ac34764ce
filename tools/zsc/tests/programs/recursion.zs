// A recursion 3,000 calls deep, in a plain function, a method and through a closure.
function depth(n: int): int { return n == 0 ? 0 : 1 + depth(n - 1); }
class Walker {
    steps(n: int): int { return n == 0 ? 0 : 1 + this.steps(n - 1); }
}
var count = function (n: int): int { return n <= 0 ? 0 : 1 + count(n - 1); };
function sum(n: int): Number { return n == 0 ? 0 : n + sum(n - 1); }
print(depth(3000), new Walker().steps(3000), count(3000), sum(3000));

// Remainders of ints by constants in compiled code: signs, -0 for a zero remainder of a negative
// dividend, the int bounds, divisors 1, -1 and 0.
var out: Array = [];
function r7(x: int): Number { return x % 7; }
function rm7(x: int): Number { return x % -7; }
function r1(x: int): Number { return x % 1; }
function rbig(x: int): Number { return x % 2147483647; }
function rmin(x: int): Number { return x % -2147483648; }
function rm1(x: int): Number { return x % -1; }
function r0(x: int): Number { return x % 0; }
var xs: Array = [0, 1, 6, 7, 8, -1, -6, -7, -8, -14, 2147483647, -2147483648, -2147483647];
for (var i: int = 0; i < xs.length; i++) {
    var x: int = xs[i];
    var line: String = x + ":";
    var vals: Array = [r7(x), rm7(x), r1(x), rbig(x), rmin(x), rm1(x), r0(x)];
    for (var k: int = 0; k < vals.length; k++) {
        var v: Number = vals[k];
        line += " " + (v == 0 ? (1 / v > 0 ? "+0" : "-0") : String(v));
    }
    out.push(line);
}
print(out.join("\n"));
var acc: int = 0;
for (var j: int = -50; j < 50; j++) acc = acc + (j % 13) * 3;
print("acc", acc);

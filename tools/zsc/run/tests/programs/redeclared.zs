// A variable declared again without an initialiser keeps its value: the declaration belongs to
// the function (or the script) and starts the variable once, also in a loop and when a closure
// holds it.
function f(): String {
    var x: int = 5;
    var x: int;
    var s: String = "k";
    var s: String;
    var out = x + s + " ";
    for (var i: int = 0; i < 3; i++) {
        var n: int;
        n++;
        out += n;
    }
    var held: Number = 1.5;
    var read = function (): Number { return held; };
    var held: Number;
    return out + " " + read();
}
print(f());
var g: int = 7;
var g: int;
print(g);

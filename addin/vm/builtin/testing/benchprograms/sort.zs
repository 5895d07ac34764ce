// Array's sort with a comparison function over distinct numbers (a full-period generator modulo
// 2^20, so the order does not depend on the sort's stability).
function run(): String {
    var keys: Array = [];
    var x: int = 7;
    for (var i: int = 0; i < @N@; i++) {
        x = (x * 69069 + 1) % 1048576;
        keys.push(x);
    }
    keys.sort(function (p: *, q: *): Number { return p - q; });
    var check: Number = 0;
    for (var k: int = 0; k < keys.length; k += 97) check += keys[k] * (k % 7 + 1);
    return "sort " + keys[0] + " " + keys[keys.length >> 1] + " " + keys[keys.length - 1] + " " + check;
}

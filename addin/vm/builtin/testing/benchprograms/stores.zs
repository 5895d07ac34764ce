// The same appends as push.zs by indexed stores one past the end, growing the Array as push does.
function fill(n: int): Array {
    var a: Array = [];
    for (var i: int = 0; i < n; i++) a[i] = i * 3;
    return a;
}

function run(): String {
    var a: Array = fill(@N@);
    var sum: Number = 0;
    for (var k: int = 0; k < a.length; k++) sum += a[k];
    return "stores " + a.length + " " + sum;
}

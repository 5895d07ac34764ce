// Appends by push: int values pushed one at a time onto an empty Array, then every element read.
function fill(n: int): Array {
    var a: Array = [];
    for (var i: int = 0; i < n; i++) a.push(i * 3);
    return a;
}

function run(): String {
    var a: Array = fill(@N@);
    var sum: Number = 0;
    for (var k: int = 0; k < a.length; k++) sum += a[k];
    return "push " + a.length + " " + sum;
}

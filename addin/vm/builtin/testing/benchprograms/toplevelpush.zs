// Appends by push onto a script-level typed Array: the same appends as push.zs, the list held by
// the script instead of a local.
var list: Array = [];

function run(): String {
    list = [];
    for (var i: int = 0; i < @N@; i++) list.push(i * 3);
    var sum: Number = 0;
    for (var k: int = 0; k < list.length; k++) sum += list[k];
    return "toplevelpush " + list.length + " " + sum;
}

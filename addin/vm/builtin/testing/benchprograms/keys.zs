// Key building: strings of a letter, numbers and separators made one per round and pushed, then
// their lengths read (the string-heavy half of a keyed table's fill).
function run(): String {
    var keys: Array = [];
    for (var i: int = 0; i < @N@; i++) keys.push("k" + i + "-" + (i * 7) + ":" + (i % 13));
    var total: int = 0;
    for (var k: int = 0; k < keys.length; k++) total += keys[k].length;
    return "keys " + keys.length + " " + total + " " + keys[keys.length - 1];
}

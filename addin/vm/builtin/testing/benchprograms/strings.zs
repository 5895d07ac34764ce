// String building: appends of characters and numbers, joins, and reads of the result.
function run(): String {
    var text: String = "";
    for (var i: int = 0; i < @N@; i++) {
        text += String.fromCharCode(97 + i % 26);
        if (i % 64 == 63) text += "#" + i + "\n";
    }
    var parts: Array = [];
    for (var j: int = 0; j < @N@ / 8; j++) parts.push("item" + j + ":" + (j * 7) % 13);
    var joined: String = parts.join(",");
    var hash: int = 0;
    for (var k: int = 0; k < text.length; k += 5) hash = (hash * 31 + text.charCodeAt(k)) | 0;
    for (var m: int = 0; m < joined.length; m += 11) hash = (hash * 17 + joined.charCodeAt(m)) | 0;
    return "strings " + text.length + " " + joined.length + " " + hash + " " + joined.substring(0, 24);
}

// Nested int loops: multiplies, shifts, masks and compound adds on int locals.
function run(): String {
    var m: int = 0;
    var count: int = 0;
    for (var i: int = 0; i < @N@; i++) {
        for (var j: int = 0; j < 1000; j++) {
            m = ((m + i * j) ^ (j << 3)) & 0xfffff;
            m += j & 7;
            if ((m & 15) == 0) count++;
        }
    }
    return "loops " + m + " " + count;
}

// The twin of numsort.zs in ES5 (the strip tool has no form for Vector.<int>): a plain Array of
// the same keys, sorted by the same code.
function insertionSort(v, lo, hi) {
    for (var i = lo + 1; i <= hi; i++) {
        var key = v[i];
        var j = i - 1;
        while (j >= lo && v[j] > key) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = key;
    }
}

function quickSort(v, lo, hi) {
    while (hi - lo > 16) {
        var pivot = v[(lo + hi) >> 1];
        var i = lo, j = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                var t = v[i];
                v[i] = v[j];
                v[j] = t;
                i++;
                j--;
            }
        }
        if (j - lo < hi - i) {
            quickSort(v, lo, j);
            lo = i;
        } else {
            quickSort(v, i, hi);
            hi = j;
        }
    }
    insertionSort(v, lo, hi);
}

function run() {
    var v = new Array(@N@);
    var x = 7;
    for (var i = 0; i < @N@; i++) {
        x = (x * 69069 + 1) % 1048576;
        v[i] = x;
    }
    quickSort(v, 0, v.length - 1);
    var check = 0;
    for (var k = 0; k < v.length; k += 97) check += v[k] * (k % 7 + 1);
    return "sort " + v[0] + " " + v[v.length >> 1] + " " + v[v.length - 1] + " " + check;
}

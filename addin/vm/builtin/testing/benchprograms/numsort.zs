// A hand-written numeric sort over a Vector.<int>: an in-place quicksort with insertion sort for
// short ranges, on the same distinct keys as the Array sort.
function insertionSort(v: Vector.<int>, lo: int, hi: int): void {
    for (var i: int = lo + 1; i <= hi; i++) {
        var key: int = v[i];
        var j: int = i - 1;
        while (j >= lo && v[j] > key) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = key;
    }
}

function quickSort(v: Vector.<int>, lo: int, hi: int): void {
    while (hi - lo > 16) {
        var pivot: int = v[(lo + hi) >> 1];
        var i: int = lo, j: int = hi;
        while (i <= j) {
            while (v[i] < pivot) i++;
            while (v[j] > pivot) j--;
            if (i <= j) {
                var t: int = v[i];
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

function run(): String {
    var v: Vector.<int> = new Vector.<int>(@N@);
    var x: int = 7;
    for (var i: int = 0; i < @N@; i++) {
        x = (x * 69069 + 1) % 1048576;
        v[i] = x;
    }
    quickSort(v, 0, v.length - 1);
    var check: Number = 0;
    for (var k: int = 0; k < v.length; k += 97) check += v[k] * (k % 7 + 1);
    return "sort " + v[0] + " " + v[v.length >> 1] + " " + v[v.length - 1] + " " + check;
}

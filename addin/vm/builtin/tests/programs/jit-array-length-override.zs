// Dynamic subclasses of Array read through an Array reference at one site with an Array: one
// keeps the Array's length, the other's getter is its own, which compiled code must call.
dynamic class Tagged extends Array {}

dynamic class Counted extends Array {
    override public function get length(): uint {
        return 1000;
    }
}

function lengthOf(a: Array): uint {
    return a.length;
}

var plain: Array = [1, 2];
var tagged: Tagged = new Tagged();
tagged.push(1, 2, 3);
var counted: Counted = new Counted();
var receivers: Array = [plain, tagged, counted];
var reads: Array = [];
for (var i: int = 0; i < 9; i++) reads.push(lengthOf(receivers[i % 3]));
print(reads.join(" "));

// Calls of global functions by name from every kind of frame, many times from the same sites:
// the function a global variable holds changes between calls, a local or captured function of
// the same name hides the global one, a method calls globals, and int parameters get values of
// other types.
function twice(n: int): int { return n * 2; }
function negate(n: int): int { return -n; }
function plain(v) { return "plain " + v; }
function receiver() { return this === undefined ? "undefined" : typeof this; }

var pick = twice;
var later;

function viaVariable(n: int): String {
    var out = "";
    for (var i = 0; i < 3; i++) {
        out += pick(n + i) + " ";
        pick = pick === twice ? negate : twice;
    }
    return out;
}

function hidden(): String {
    function twice(n) { return "local " + n; }
    return twice(4) + " / " + negate(4);
}

function throughClosure(): String {
    var twice = function (n) { return "captured " + n; };
    var inner = function () { return twice(6) + " " + negate(6); };
    return inner();
}

function countDown(n: int): int { return n <= 0 ? 0 : 1 + countDown(n - 1); }

function beforeDefined(): String {
    return typeof later + " " + (later === undefined);
}

class Caller {
    factor: int = 3;
    thrice(n: int): int { return n * this.factor; }
    both(n: int): String { return this.thrice(n) + " " + twice(n) + " " + negate(n); }
    deep(n: int): int { return n <= 0 ? 0 : countDown(n) + this.deep(n - 1); }
}

function argumentsOfOtherKinds(): String {
    var out = "";
    var values = [7, -7, "12", true, false, null, 1073741823, -1073741824];
    for (var i = 0; i < values.length; i++) out += twice(values[i]) + " ";
    return out;
}

var total = 0;
for (var round = 0; round < 4; round++) {
    print(round + ": " + viaVariable(round) + "| " + hidden() + " | " + throughClosure());
    total += countDown(round * 50);
}
print("total " + total);
print("before: " + beforeDefined());
later = plain;
print("after: " + later(1) + " " + plain(2) + " " + beforeDefined());
var c = new Caller();
for (var k = 0; k < 3; k++) {
    print("caller " + c.both(k + 1) + " " + c.deep(k + 2));
    c.factor = c.factor + 1;
}
print("kinds " + argumentsOfOtherKinds());
print("receiver " + receiver() + " " + receiver.call({}));

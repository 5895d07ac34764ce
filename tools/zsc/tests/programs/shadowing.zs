// Unqualified names read, written and called in a method resolve through the scopes of the class
// that declares the method: a subclass's member of the same name never hides the outer
// definition, whatever the runtime type of `this`. The same sites see receivers of several types
// in turn, and again after the outer values change.
var label = "global";
var count = 100;
function describe() { return "global describe"; }

class Base {
    own: String = "base own";
    show() { return label + "/" + this.own; }
    bump() { count = count + 1; return count; }
    callOut() { return describe(); }
}
class Shadow extends Base {
    label: String = "shadow field";
    count: int = 7;
    describe() { return "shadow describe"; }
    mine() { return this.label + "/" + this.count + "/" + this.describe(); }
}
// Below the shadowing class, and beside it with a method and a read-only getter of the names.
class Deeper extends Shadow {
}
class Methods extends Base {
    label() { return "method label"; }
    get count() { return -1; }
}

function run(o, name) { return name + ": " + o.show() + " | " + o.bump() + " | " + o.callOut(); }

var receivers = [new Base(), new Shadow(), new Base(), new Deeper(), new Methods(), new Shadow()];
for (var round = 0; round < 3; round++) {
    for (var i = 0; i < receivers.length; i++) print(run(receivers[i], round + "." + i));
    var s = new Deeper();
    print("mine " + round + ": " + s.mine() + " | " + s.show() + " | " + s.count + " " + s.label);
    label = "global" + round;
}
print("after: " + label + " " + count);

// Equality of class-typed values: the same object, two objects, a subclass's instance through its
// base type, null on either side, as values and as branches; XML values and qualified names, which
// are equal by their contents, strictly equal only to themselves (an XML value also to another
// object of its node).
class Node {
    var id: int;
    function Node(id: int) {
        this.id = id;
    }
}

class Leaf extends Node {
    function Leaf(id: int) {
        super(id);
    }
}

function loose(x: Node, y: Node): Boolean {
    return x == y;
}

function strict(x: Node, y: Node): Boolean {
    return x === y;
}

function branches(x: Node, y: Node): String {
    var text: String = "";
    if (x == y) text += "e";
    if (x != y) text += "n";
    if (x === y) text += "s";
    if (x !== y) text += "t";
    if (x == null) text += "0";
    if (null != y) text += "1";
    return text;
}

function xmlEquality(a: XML, b: XML): String {
    return (a == b) + " " + (a === b) + " " + (a == null) + " " + (null == b);
}

function nameEquality(a: QName, b: QName): String {
    return (a == b) + " " + (a === b) + " " + (a != null);
}

var one: Node = new Node(1);
var two: Node = new Node(1);
var leaf: Leaf = new Leaf(3);
var leafAsNode: Node = leaf;
var none: Node = null;
var pairs: Array = [[one, one], [one, two], [one, none], [none, one], [none, none], [leafAsNode, leaf], [leaf, one]];
for (var round: int = 0; round < 3; round++) {
    var line: Array = [];
    for (var i: int = 0; i < pairs.length; i++) {
        var x: Node = pairs[i][0];
        var y: Node = pairs[i][1];
        line.push(loose(x, y) + "/" + strict(x, y) + "/" + branches(x, y));
    }
    print(line.join(" "));
}
var first: XML = new XML("<a>1</a>");
var same: XML = new XML("<a>1</a>");
var other: XML = new XML("<a>2</a>");
print(xmlEquality(first, same), xmlEquality(first, first), xmlEquality(first, other), xmlEquality(null, null));
var q: QName = new QName("u", "n");
print(nameEquality(q, new QName("u", "n")), nameEquality(q, q), nameEquality(q, new QName("u", "m")));
// The same node reached twice: two objects, one value.
var tree: XML = new XML("<r><a/><b/></r>");
print(xmlEquality(tree.a[0].parent(), tree), xmlEquality(tree.a[0], tree.b[0]), tree.a[0].parent() === tree,
      [tree].indexOf(tree.b[0].parent()));

// Classes constructed by name from compiled code: arguments of the declared types, a default
// and rest parameters, a subclass calling its base's constructor, a constructor that throws, and
// objects made in a loop and linked.
class Point {
    var x: Number;
    var y: Number;
    function Point(x: Number, y: Number = 10) {
        this.x = x;
        this.y = y;
    }
}

class Tagged extends Point {
    var tags: String;
    function Tagged(x: Number, ...tags) {
        super(x, x * 2);
        this.tags = tags.join("+");
    }
}

class Refused {
    function Refused(ok: Boolean) {
        if (!ok) throw new Error("refused");
    }
}

class Link {
    var next: Link;
    var value: int;
    function Link(next: Link, value: int) {
        this.next = next;
        this.value = value;
    }
}

function made(): String {
    var p: Point = new Point(1.5);
    var q: Point = new Point(2, 3);
    var t: Tagged = new Tagged(4, "a", "b");
    var u: Tagged = new Tagged(5);
    var out: Array = [p.x, p.y, q.x, q.y, t.x, t.y, t.tags, u.tags.length];
    try {
        new Refused(true);
        new Refused(false);
        out.push("built");
    } catch (e) {
        out.push(e.message);
    }
    var head: Link = null;
    for (var i: int = 0; i < 1000; i++) head = new Link(head, i);
    var sum: int = 0;
    for (var l: Link = head; l != null; l = l.next) sum += l.value;
    out.push(sum);
    return out.join(" ");
}

print(made());
print(made());

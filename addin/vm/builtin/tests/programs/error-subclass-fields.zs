// A subclass of Error names itself and sets its message, in its constructor and later.
class ParseError extends Error {
    line: int;
    constructor(message: String, line: int) {
        super(message);
        this.name = "ParseError";
        this.line = line;
    }
}
class Quiet extends Error { constructor(message: String) { super(message); } }
var p = new ParseError("bad token", 3);
print(p.name, p.message, p.line, String(p), p instanceof Error, p instanceof ParseError);
p.message = "worse token";
p.name = "SyntaxProblem";
print(String(p));
var q = new Quiet("hush");
print(q.name, q.message, String(q));
try { throw new ParseError("thrown", 9); } catch (e) { print(e.name, e.message, e.line); }
print(new Error("plain").name, new TypeError("t").name, new RangeError("r").name, String(new URIError("u")));
var t = new TypeError("own");
t.name = "Renamed";
print(String(t), new TypeError("other").name);

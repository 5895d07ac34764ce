// Errors by class: the kind thrown, caught and told apart.
class AppError extends Error {
    code: int = 0;
    constructor(message: String, code: int) {
        super(message);
        this.code = code;
    }
}

function fail(kind) {
    if (kind == "range") throw new RangeError("out of range");
    if (kind == "type") throw new TypeError("wrong type");
    if (kind == "app") throw new AppError("app failed", 7);
    if (kind == "value") throw 42;
    return "no error";
}

function classify(kind) {
    try {
        return fail(kind);
    } catch (e) {
        if (e instanceof AppError) return "AppError " + e.message + " " + e.code;
        if (e instanceof RangeError) return "RangeError " + e.message;
        if (e instanceof TypeError) return "TypeError " + e.message;
        if (e instanceof Error) return "Error " + e.message;
        return "value " + e;
    }
}

var kinds = ["range", "type", "app", "value", "none"];
for (var i = 0; i < kinds.length; i++) print(kinds[i], "->", classify(kinds[i]));

var e = new AppError("x", 1);
print(e instanceof Error, e instanceof AppError, e instanceof RangeError);

function nestedRethrow() {
    try {
        try {
            fail("type");
        } catch (inner) {
            if (inner instanceof RangeError) return "wrong";
            throw inner;
        }
    } catch (outer) {
        return "outer caught " + (outer instanceof TypeError);
    }
}
print(nestedRethrow());

// Each time a catch block runs, its closures see that time's value.
var handlers = [];
for (var n = 0; n < 2; n++) {
    try {
        throw "err" + n;
    } catch (caught) {
        handlers.push(function () { return caught; });
    }
}
print(handlers[0](), handlers[1]());

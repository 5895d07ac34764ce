// try and finally: the finally code runs on every way out, and its own return wins.
var log = [];
function returnsFromTry() {
    try {
        return "try";
    } finally {
        log.push("finally");
    }
}
function breaksOut() {
    for (var i = 0; i < 5; i++) {
        try {
            if (i == 2) break;
            if (i == 0) continue;
            log.push("body" + i);
        } finally {
            log.push("f" + i);
        }
    }
    return i;
}
function caught() {
    try {
        throw new Error("boom");
    } catch (e) {
        return e.message;
    } finally {
        log.push("caught");
    }
}
function overrides() {
    try {
        return 1;
    } finally {
        return 2;
    }
}
function nested() {
    var steps = [];
    try {
        try {
            steps.push("inner");
            return steps;
        } finally {
            steps.push("inner finally");
        }
    } finally {
        steps.push("outer finally");
    }
}
function rethrown() {
    try {
        try {
            throw "first";
        } finally {
            log.push("unwound");
        }
    } catch (e) {
        return "got " + e;
    }
}
print(returnsFromTry(), breaksOut(), caught(), overrides());
print(nested().join(", "));
print(rethrown());
print(log.join(","));

var order = "";
outer: for (var a = 0; a < 3; a++) {
    try {
        for (var b = 0; b < 3; b++) {
            try {
                if (b == 1) continue outer;
                order += a + "" + b + " ";
            } finally {
                order += "i ";
            }
        }
    } finally {
        order += "o ";
    }
}
print(order);

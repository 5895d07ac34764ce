// An Array's length read after every way it changes: appends by push and by stores past the
// end, a store far past it, a shorter length, shift and unshift (the dense part's start moves),
// splice, pop to empty, an Array made with a length, two Arrays at one site, and a null reference.

function lengthOf(a: Array): uint {
    return a.length;
}

function lengths(): String {
    var out: Array = [];
    var a: Array = [];
    out.push(lengthOf(a));
    for (var i: int = 0; i < 40; i++) {
        if (i % 2 == 0) a.push(i);
        else a[a.length] = i;
        if (i % 13 == 0) out.push(lengthOf(a));
    }
    out.push(lengthOf(a));
    a[99] = 1;
    out.push(lengthOf(a));
    a.length = 3;
    out.push(lengthOf(a));
    a.shift();
    out.push(lengthOf(a));
    a.unshift(7, 8, 9);
    out.push(lengthOf(a));
    a.splice(1, 2);
    out.push(lengthOf(a));
    while (a.length > 0) a.pop();
    out.push(lengthOf(a));
    var made: Array = new Array(50);
    out.push(lengthOf(made));
    made[1000000] = 2;
    out.push(lengthOf(made));
    var t: Array = [1, 2, 3];
    var sum: uint = 0;
    for (var k: int = 0; k < 1000; k++) sum += lengthOf(k % 3 == 0 ? t : a);
    out.push(sum);
    try {
        lengthOf(null);
        out.push("no error");
    } catch (e) {
        out.push(e instanceof TypeError);
    }
    return out.join(" ");
}

print(lengths());

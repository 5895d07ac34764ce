// toFixed below 1: the first dropped digit rounds, also where the zeros fill the places.
var values: Array = [0.7, 0.5, 0.3, 0.05, 0.04, 0.009, 0.004, 0.0009, 0.95, 0.096, 0.25, 0.125, 1.005, 2.5, 0];
for (var p: int = 0; p <= 3; p++) {
    var row: Array = [];
    for (var i: int = 0; i < values.length; i++) {
        var v: Number = values[i];
        row.push(v.toFixed(p), (-v).toFixed(p));
    }
    print(p, row.join(" "));
}

// The sieve of Eratosthenes over an Array of booleans, indexed by int in nested loops.
function sieve(n: int): int {
    var flags: Array = new Array(n + 1);
    for (var i: int = 0; i <= n; i++) flags[i] = true;
    flags[0] = false;
    flags[1] = false;
    for (var p: int = 2; p * p <= n; p++) {
        if (flags[p]) {
            for (var m: int = p * p; m <= n; m += p) flags[m] = false;
        }
    }
    var count: int = 0;
    for (var k: int = 0; k <= n; k++) {
        if (flags[k]) count++;
    }
    return count;
}

function run(): String {
    return "primes to @N@: " + sieve(@N@);
}

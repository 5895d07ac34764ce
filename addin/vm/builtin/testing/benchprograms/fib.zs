// Recursive calls with int arguments and results.
function fib(n: int): int {
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

function run(): String {
    return "fib(@N@) = " + fib(@N@);
}

// Appended to every program: one warm-up run, whose result is printed, then runs timed by the
// program itself until at least @REPS@ runs and @MS@ ms have passed; the last line is the time
// of one run in nanoseconds.
var result: String = run();
print(result);
var runs: int = 0;
var started: Number = new Date().getTime();
var elapsed: Number = 0;
while (runs < @REPS@ || elapsed < @MS@) {
    if (run() != result) print("a later run gave another result");
    runs++;
    elapsed = new Date().getTime() - started;
}
if (runs > 0) print("ns", elapsed * 1000000 / runs);

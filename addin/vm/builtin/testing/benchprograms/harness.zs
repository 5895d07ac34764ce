// Appended to every program: one warm-up run, whose result is printed, then runs timed by the
// program itself until at least @REPS@ runs and @MS@ ms have passed; the last line is the time
// of one run in nanoseconds. The clock counts milliseconds, so timed runs last one at least.
var result: String = run();
print(result);
var runs: int = 0;
var minimumRuns: int = @REPS@;
var minimumMs: Number = @MS@;
if (minimumRuns > 0 && minimumMs < 1) minimumMs = 1;
var started: Number = new Date().getTime();
var elapsed: Number = 0;
while (runs < minimumRuns || elapsed < minimumMs) {
    if (run() != result) print("a later run gave another result");
    runs++;
    elapsed = new Date().getTime() - started;
}
if (runs > 0) print("ns", elapsed * 1000000 / runs);

#pragma once

// The script programs the VM's program benchmark times and its correctness test checks: each a
// file of benchprograms/ that defines `run()`, which does the work and gives a String naming its
// result. The timing harness (benchprograms/harness.zs) is appended: one warm-up run whose result
// is printed, then runs timed by the program itself, the last line "ns <nanoseconds per run>". So
// every runner (the VM in each run mode, Node, duk, mujs) times its own repetitions and leaves its
// start-up out. The JavaScript twin is the same text stripped by the compiler's strip tool, in
// the dialect asked for (ES5 for duk and mujs, which have no classes), or a hand-written ES5
// NAME.js beside it where the strip tool has no form for the program's types.

#include <string>
#include <vector>

#include "zsc/strip/JsPrinter.h"

struct BenchProgram {
    const char* name;  // the file name without ".zs"
    int timedSize;     // the amount of work (@N@ in the file) when timed
    int checkSize;     // ... in the correctness test and the short smoke run
};

// How long the program times itself: at least minRuns runs after the warm-up and at least
// minMilliseconds; with 0 and 0 it prints its result only.
struct BenchTiming {
    int minRuns = 0;
    int minMilliseconds = 0;
};

class BenchPrograms {
public:
    static const std::vector<BenchProgram>& all();

    // The program with the harness, in the script language; empty when a file is missing.
    static std::string script(const BenchProgram& program, int size, const BenchTiming& timing);
    // Its JavaScript twin with the harness (no print prelude); empty, with the reason in error,
    // when a file is missing or the strip tool refuses the program.
    static std::string javaScript(const BenchProgram& program, int size, const BenchTiming& timing, std::string& error,
                                  JsDialect dialect = JsDialect::kEs2015);
    // The nanoseconds per run a harness printed last; 0 when the output has no such line.
    static double nanosecondsPerRun(const std::string& output);
    // The output without the timing line: what must be equal in every runner.
    static std::string result(const std::string& output);
};

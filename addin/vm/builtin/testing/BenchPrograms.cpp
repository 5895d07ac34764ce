#include "vm/builtin/testing/BenchPrograms.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

#include "zsc/lang/Parser.h"

namespace {

constexpr const char* kTimingMark = "ns ";

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string programFile(const std::string& file) { return readFile(std::string(ZVM_BENCH_PROGRAMS_DIR) + "/" + file); }

std::string replaced(std::string text, const std::string& mark, int value) {
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), std::to_string(value));
    return text;
}

std::string harness(const BenchTiming& timing) {
    return replaced(replaced(programFile("harness.zs"), "@REPS@", timing.minRuns), "@MS@", timing.minMilliseconds);
}

// The text stripped to JavaScript; empty, with the diagnostics in error, when refused.
std::string stripped(const std::string& name, const std::string& text, std::string& error, JsDialect dialect) {
    Diagnostics diags(name);
    NodePtr tree = parseProgram(text, diags);
    std::string js = diags.empty() ? stripToJavaScript(*tree, diags, dialect) : "";
    if (!diags.empty()) {
        error = diags.format();
        return "";
    }
    return js;
}

}  // namespace

const std::vector<BenchProgram>& BenchPrograms::all() {
    // Timed sizes: fib(30), 3,000,000 rounds of int loops, 50,000 n-body steps, the scheduler's
    // count of 10,000, a 100,000-character text, 100,000-element sorts, 300,000 rounds of
    // property access, 1,000,000 virtual and interface calls, binary trees of depth 12, the
    // primes to a million, 300,000 appends by push, by indexed stores and by push onto a
    // script-level Array, and 200,000 keys built and pushed.
    static const std::vector<BenchProgram> programs = {
        {"fib", 30, 18},
        {"loops", 3000, 20},
        {"nbody", 50000, 500},
        {"richards", 10000, 1000},
        {"strings", 100000, 3000},
        {"sort", 100000, 3000},
        {"numsort", 100000, 3000},
        {"properties", 300000, 3000},
        {"virtual", 1000000, 1000},
        {"interface", 1000000, 1000},
        {"trees", 12, 6},
        {"sieve", 1000000, 10000},
        {"push", 300000, 3000},
        {"stores", 300000, 3000},
        {"toplevelpush", 300000, 3000},
        {"keys", 200000, 3000},
    };
    return programs;
}

std::string BenchPrograms::script(const BenchProgram& program, int size, const BenchTiming& timing) {
    const std::string body = programFile(std::string(program.name) + ".zs");
    const std::string timed = harness(timing);
    if (body.empty() || timed.empty()) return "";
    return replaced(body, "@N@", size) + "\n" + timed;
}

std::string BenchPrograms::javaScript(const BenchProgram& program, int size, const BenchTiming& timing,
                                      std::string& error, JsDialect dialect) {
    const std::string name = program.name;
    std::string body = replaced(programFile(name + ".js"), "@N@", size);
    if (body.empty()) {
        const std::string source = programFile(name + ".zs");
        if (source.empty()) {
            error = "no " + name + ".zs in " + ZVM_BENCH_PROGRAMS_DIR;
            return "";
        }
        body = stripped(name + ".zs", replaced(source, "@N@", size), error, dialect);
        if (body.empty()) return "";
    }
    const std::string timed = harness(timing);
    std::string harnessJs = timed.empty() ? "" : stripped("harness.zs", timed, error, dialect);
    if (harnessJs.empty()) {
        if (error.empty()) error = "no harness.zs in " + std::string(ZVM_BENCH_PROGRAMS_DIR);
        return "";
    }
    return body + "\n" + harnessJs;
}

double BenchPrograms::nanosecondsPerRun(const std::string& output) {
    std::string last;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) last = line;
    if (last.rfind(kTimingMark, 0) != 0) return 0;
    const char* number = last.c_str() + std::string_view(kTimingMark).size();
    char* parsed = nullptr;
    const double ns = std::strtod(number, &parsed);
    return parsed != number && ns > 0 ? ns : 0;
}

std::string BenchPrograms::result(const std::string& output) {
    std::string kept;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(kTimingMark, 0) != 0) kept += line + "\n";
    return kept;
}

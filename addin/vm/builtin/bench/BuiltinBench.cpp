// The builtin classes timed as script programs: each case is one program, compiled once, run in a
// fresh VM world (interpreted) and, as JavaScript, by Node 20 with and without its JIT. A run
// includes booting the world (or starting Node), so each case also runs with no work (@N@ = 0)
// and the figure is the difference. XML's descendant query is timed beside libxml2's XPath
// `//item` over the same text.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kXmlItems = 20000;
constexpr int kXmlQueries = 20;

struct Case {
    const char* name;
    const char* script;  // with @N@, the amount of work
    const char* js;      // nullptr: the script stripped to JavaScript
    int n;
    bool printsAsNode;  // false where the library's text differs from Node's on purpose
};

// Keys come from a full-period generator modulo 2^20, so the 100k keys are unique (our sort is not
// stable, so equal keys could print differently from Node's).
#define ZS_KEYS                                                                                                        \
    "var keys: Array = []; var x: int = 7;\n"                                                                          \
    "for (var i: int = 0; i < @N@; i++) { x = (x * 69069 + 1) % 1048576; keys.push(x); }\n"

const Case kCases[] = {
    {"ArrayPush", "var a: Array = []; for (var i: int = 0; i < @N@; i++) a.push(i); print(a.length);\n", nullptr,
     100000, true},
    {"ArrayRead",
     "var a: Array = []; for (var i: int = 0; i < 100000; i++) a.push(i);\n"
     "var s: Number = 0; for (var r: int = 0; r < @N@; r++) for (var j: int = 0; j < 100000; j++) s += a[j];\n"
     "print(s);\n",
     nullptr, 10, true},
    {"ArraySortNumbers",
     ZS_KEYS "keys.sort(function (p: *, q: *): Number { return p - q; });\n"
             "print(keys[0], keys[keys.length >> 1], keys.length);\n",
     nullptr, 100000, true},
    {"ArraySortStrings",
     ZS_KEYS "var t: Array = []; for (var k: int = 0; k < keys.length; k++) t.push('k' + keys[k]);\n"
             "t.sort(); print(t[0], t[t.length >> 1], t.length);\n",
     nullptr, 100000, true},
    {"VectorIntLoop",
     "var v: Vector.<int> = new Vector.<int>(@N@);\n"
     "for (var i: int = 0; i < v.length; i++) v[i] = i * 3;\n"
     "var s: int = 0; for (var j: int = 0; j < v.length; j++) s = (s + v[j]) | 0; print(s);\n",
     "var v = new Int32Array(@N@);\n"
     "for (var i = 0; i < v.length; i++) v[i] = i * 3;\n"
     "var s = 0; for (var j = 0; j < v.length; j++) s = (s + v[j]) | 0; print(s);\n",
     100000, true},
    {"VectorDoubleLoop",
     "var v: Vector.<Number> = new Vector.<Number>(@N@);\n"
     "for (var i: int = 0; i < v.length; i++) v[i] = i * 0.5;\n"
     "var s: Number = 0; for (var j: int = 0; j < v.length; j++) s += v[j]; print(s);\n",
     "var v = new Float64Array(@N@);\n"
     "for (var i = 0; i < v.length; i++) v[i] = i * 0.5;\n"
     "var s = 0; for (var j = 0; j < v.length; j++) s += v[j]; print(s);\n",
     100000, true},
    // A text both parsers read the same way; the formats print differently.
    {"DateParse",
     "var s: Number = 0;\n"
     "for (var i: int = 0; i < @N@; i++) s += Date.parse('Sat Jan 1 10:20:30 GMT+0100 2000') + i;\n"
     "print(s);\n",
     nullptr, 20000, true},
    {"DateFormat",
     "var t: String = '';\n"
     "for (var i: int = 0; i < @N@; i++) t = new Date(i * 86400000).toUTCString();\n"
     "print(t);\n",
     nullptr, 20000, false},
};

std::string withN(std::string text, int n) {
    const std::string mark = "@N@";
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
        text.replace(at, mark.size(), std::to_string(n));
    return text;
}

// The XML document of the query cases, in script and in C++ alike.
const char kXmlScriptBuild[] =
    "var text: String = '<doc>';\n"
    "for (var i: int = 0; i < 20000; i++) text += '<group n=\"' + i + '\"><item>t' + i + '</item></group>';\n"
    "var doc: XML = new XML(text + '</doc>');\n"
    "var n: int = 0; for (var q: int = 0; q < @N@; q++) n += doc.descendants('item').length();\n"
    "print(n);\n";

std::string xmlText() {
    std::string text = "<doc>";
    for (int i = 0; i < kXmlItems; ++i)
        text += "<group n=\"" + std::to_string(i) + "\"><item>t" + std::to_string(i) + "</item></group>";
    return text + "</doc>";
}

struct Prepared {
    std::vector<uint8_t> abc;  // empty when it does not compile
    std::string js;
    std::string error;
};

Prepared prepare(const std::string& name, const std::string& script, const char* js) {
    Prepared p;
    CompileResult compiled =
        compileSources({{VmProgramWorld::kPrintPreludeName, VmProgramWorld::kPrintPrelude}, {name + ".zs", script}});
    if (!compiled.ok()) {
        p.error = compiled.errorText();
        return p;
    }
    p.abc = compiled.abc;
    if (js) {
        p.js = js;
    } else {
        Diagnostics diags(name + ".zs");
        NodePtr tree = parseProgram(script, diags);
        p.js = diags.empty() ? stripToJavaScript(*tree, diags) : "";
        if (!diags.empty()) p.error = diags.format();
    }
    p.js = std::string(kNodePrintPrelude) + p.js;
    return p;
}

// Seconds of one run; false (with the reason) when it did not run to its end.
// What each runner's program printed, by case: a figure of a program that went wrong is no
// figure, so the table says where the VM printed something else than Node.
std::map<std::string, std::string> g_printed;

bool runOurs(const Prepared& p, double& seconds, std::string& why, std::string* printed = nullptr) {
    Clock::time_point start = Clock::now();
    VmRun r = VmProgramWorld::run(p.abc);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    why = r.fault;
    if (printed) *printed = r.output;
    return r.ran && r.fault.empty();
}

bool runNode(const benchreport::CPeerScript& script, bool jitless, double& seconds, std::string& why,
             std::string* printed = nullptr) {
    if (script.path().empty()) {
        why = "no temporary file for the script";
        return false;
    }
    const std::string command = jitless ? "/usr/bin/node --jitless" : "/usr/bin/node";
    std::string text;
    Clock::time_point start = Clock::now();
    const bool ran = benchreport::runPeerScript(command, script, text);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (printed) *printed = text;
    why = command + " failed";
    return ran;
}

enum class Runner { kOurs, kNode, kNodeJitless };

// One iteration: the case with its work, less the same program without it.
void timeCase(benchmark::State& state, std::string name, std::string script, const char* js, int n, Runner runner) {
    Prepared work = prepare(name, withN(script, n), js ? withN(js, n).c_str() : nullptr);
    Prepared idle = prepare(name, withN(script, 0), js ? withN(js, 0).c_str() : nullptr);
    if (!work.error.empty() || !idle.error.empty()) {
        state.SkipWithError((work.error + idle.error).c_str());
        return;
    }
    benchreport::CPeerScript workJs(work.js), idleJs(idle.js);
    for (auto _ : state) {
        double with = 0, without = 0;
        std::string why;
        const char* who = runner == Runner::kOurs ? "Ours" : runner == Runner::kNode ? "PeerNode" : "PeerNodeJitless";
        std::string& printed = g_printed[who + name];
        bool ok = runner == Runner::kOurs ? runOurs(work, with, why, &printed) && runOurs(idle, without, why)
                                          : runNode(workJs, runner == Runner::kNodeJitless, with, why, &printed) &&
                                                runNode(idleJs, runner == Runner::kNodeJitless, without, why);
        if (!ok) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(with > without ? with - without : 0.0);
    }
}

// libxml2's XPath over the same document, parsed once; the query is the figure.
void PeerLibxml2XmlDescendants(benchmark::State& state) {
    std::string text = xmlText();
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "doc.xml", nullptr, XML_PARSE_NONET);
    if (!doc) {
        state.SkipWithError("libxml2 refused the document");
        return;
    }
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        int found = 0;
        for (int q = 0; q < kXmlQueries; ++q) {
            xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST "//item", context);
            found += result && result->nodesetval ? result->nodesetval->nodeNr : 0;
            xmlXPathFreeObject(result);
        }
        benchmark::DoNotOptimize(found);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (found != kXmlItems * kXmlQueries) state.SkipWithError("libxml2 found another count of items");
    }
    xmlXPathFreeContext(context);
    xmlFreeDoc(doc);
}

void registerCases() {
    const struct {
        const char* prefix;
        Runner runner;
    } runners[] = {{"Ours", Runner::kOurs}, {"PeerNode", Runner::kNode}, {"PeerNodeJitless", Runner::kNodeJitless}};
    for (const Case& c : kCases)
        for (const auto& r : runners)
            benchmark::RegisterBenchmark((std::string(r.prefix) + c.name).c_str(), timeCase, std::string(c.name),
                                         std::string(c.script), c.js, c.n, r.runner)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("OursXmlDescendants", timeCase, std::string("XmlDescendants"),
                                 std::string(kXmlScriptBuild), nullptr, kXmlQueries, Runner::kOurs)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("PeerLibxml2XmlDescendants", PeerLibxml2XmlDescendants)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

void printRatios(const benchreport::CRatioReporter& reporter) {
    std::printf("\n%-20s %-16s %12s %12s %10s\n", "case", "peer", "ours ms", "peer ms", "ratio");
    auto row = [&](const std::string& kase, const char* peer, const std::string& peerRun) {
        // By function: the runs' names carry the iteration and manual-time suffixes.
        auto seconds = [&](const std::string& function) {
            const benchreport::CRatioReporter::TRuns* runs = reporter.findFunction(function);
            return runs ? benchreport::median(runs->realSeconds) : 0.0;
        };
        double ours = seconds("Ours" + kase);
        double theirs = seconds(peerRun);
        if (ours <= 0 || theirs <= 0) return;
        std::printf("%-20s %-16s %12.2f %12.2f %10.2f\n", kase.c_str(), peer, ours * 1e3, theirs * 1e3, ours / theirs);
    };
    for (const Case& c : kCases) {
        auto ours = g_printed.find("Ours" + std::string(c.name));
        auto node = g_printed.find("PeerNode" + std::string(c.name));
        if (c.printsAsNode && ours != g_printed.end() && node != g_printed.end() && ours->second != node->second)
            std::printf("%-20s the VM printed \"%s\", Node \"%s\"\n", c.name, ours->second.c_str(),
                        node->second.c_str());
        row(c.name, "node", "PeerNode" + std::string(c.name));
        row(c.name, "node --jitless", "PeerNodeJitless" + std::string(c.name));
    }
    row("XmlDescendants", "libxml2 //item", "PeerLibxml2XmlDescendants");
}

}  // namespace

int main(int argc, char** argv) {
    registerCases();
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    printRatios(reporter);
    return 0;
}

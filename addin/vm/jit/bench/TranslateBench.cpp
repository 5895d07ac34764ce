// Verification and translation per KB of ABC, beside Node compiling the same programs eagerly.
// Ours: every method with a body in a pool verified (the interpreter's first call), and verified
// into the LIR translator through its filters (the compiler's front end, without the back end),
// for the builtin library, the compiler's portable corpus (tools/zsc/tests/programs) and one
// generated large method. The peer: `node --no-lazy` compiling each program's stripped
// JavaScript with `vm.Script` (every function compiled, nothing run), timed inside Node over
// repetitions so that its start-up does not count. The library is not portable JavaScript, so
// no peer reads it: its figures stand beside Node's rate over the corpus, per KB of ABC.
// The programs run in VmProgramWorld; the prelude's host function, called by the program's last
// line, runs the benchmarks of that world's pools while everything they need is alive.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "benchreport/NodeCompileScript.h"
#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "vm/builtin/testing/VmProgramWorld.h"
#include "vm/core/AbcPool.h"
#include "vm/core/ClassTable.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ScopeChain.h"
#include "vm/core/Toplevel.h"
#include "vm/core/Traits.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/ZvmObject.h"
#include "vm/exec/CodeWriter.h"
#include "vm/exec/ToplevelVerifyEnvironment.h"
#include "vm/exec/Verifier.h"
#include "vm/exec/testing/VerifierHarness.h"
#include "vm/jit/LirTranslator.h"
#include "vm/lir/LirBackwardReader.h"
#include "zsc/codegen/ScriptCompiler.h"
#include "zsc/lang/Parser.h"
#include "zsc/strip/JsPrinter.h"

namespace fs = std::filesystem;

namespace {

// The world's prelude: `print`, then the host function that runs the benchmarks.
constexpr const char* kPrelude = "function print(...args) {}\nfunction benchmarkHere() {}\n";
constexpr const char* kLastLine = "\nbenchmarkHere();\n";
constexpr int kNodeRepetitions = 20;
constexpr int kGeneratedBlocks = 400;

struct Program {
    std::string group;  // "Corpus" or "Generated"
    std::string name;
    std::string source;
};

// One pool's methods that the benchmarks verify: those with a body that the verifier accepts.
struct MethodSet {
    std::string name;
    ZvmCore* core = nullptr;
    Toplevel* toplevel = nullptr;
    std::vector<MethodInfo*> methods;
    // The scope types of each method's binding, as the manager hands them to the verifier.
    const std::map<const MethodInfo*, ScopeTypeChain*>* scopes = nullptr;
    size_t abcBytes = 0;
    size_t refused = 0;     // refused by the verifier (not timed)
    size_t translated = 0;  // of methods: those the translator lowered whole
    size_t lirRecords = 0;  // in the finished units
    size_t arenaBytes = 0;  // what the translations' arenas took
};

// What each set gave, by set name, for the table at the end.
struct SetFigures {
    std::string group;
    size_t abcBytes = 0;
    size_t methods = 0;
    size_t refused = 0;
    size_t translated = 0;
    double lirRecords = 0;
    double arenaBytes = 0;
};
std::map<std::string, SetFigures> g_figures;

benchreport::CRatioReporter* g_reporter = nullptr;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One function of typed and untyped locals: branches, a loop, string building, property and
// element writes and Math calls, in kGeneratedBlocks blocks that each read what the last wrote.
std::string generatedProgram() {
    std::string out = "function big(n: int, seed: Number): Number {\n"
                      "    var a: int = n;\n"
                      "    var u: uint = 7;\n"
                      "    var b: Number = seed;\n"
                      "    var s: String = \"\";\n"
                      "    var o = {x: 1, y: 2};\n"
                      "    var list = [1, 2, 3, 4];\n";
    for (int i = 0; i < kGeneratedBlocks; ++i) {
        const std::string k = std::to_string(i % 97 + 1);
        out += "    if (a > " + k + ") { a = a * 3 + " + k +
               "; } else { b = b / 2 + a; }\n"
               "    while (a > 100000) { a = a >> 1; u = u + 1; }\n"
               "    s = s + (a % 10);\n"
               "    o.x = o.x + a % " +
               k +
               ";\n"
               "    list[a & 3] = b;\n"
               "    b = Math.sqrt(b * b + a) + o.y - u;\n";
    }
    out += "    return b + s.length + o.x + list[1];\n}\n";
    return out;
}

const std::vector<Program>& programs() {
    static const std::vector<Program> list = [] {
        std::vector<Program> out{{"Generated", "big", generatedProgram()}};
        std::vector<Program> corpus;
        for (const fs::directory_entry& e : fs::directory_iterator(ZVMJIT_CORPUS_DIR)) {
            if (e.path().extension() != ".zs") continue;
            corpus.push_back({"Corpus", e.path().stem().string(), readFile(e.path())});
        }
        // By name, so every run reads the same programs in the same order.
        std::sort(corpus.begin(), corpus.end(), [](const Program& a, const Program& b) { return a.name < b.name; });
        out.insert(out.end(), corpus.begin(), corpus.end());
        return out;
    }();
    return list;
}

// Both run in a frame of their own; the verifier and the writer live outside it.
[[gnu::noinline]] bool verifyWith(MethodSet& set, MethodInfo* method, CodeWriter* writer) {
    ToplevelVerifyEnvironment env(set.core, set.toplevel, nullptr);
    auto known = set.scopes->find(method);
    env.setDeclaringScopeOf(method, known != set.scopes->end() ? known->second : nullptr);
    Verifier verifier(method, method->getMethodSignature(), &env);
    return runInFrame(set.core, [&] { verifier.verify(writer); });
}

std::unique_ptr<LirTranslator> newTranslator(MethodSet& set, MethodInfo* method) {
    return std::make_unique<LirTranslator>(method, method->getMethodSignature(),
                                           LirConfig::fromJitFlags(set.core->vmConfig().jitFlags));
}

size_t lirRecords(const LirChunkBuffer& unit) {
    size_t count = 0;
    LirBackwardReader reader(unit);
    while (reader.read() != nullptr) ++count;
    return count;
}

// The pool's methods with bodies, signatures resolved, each verified and translated once untimed
// (so the figures of the units are read outside the timed runs).
MethodSet collect(const std::string& name, ZvmCore* core, Toplevel* toplevel, AbcPool* pool,
                  const std::map<const MethodInfo*, ScopeTypeChain*>* scopes) {
    MethodSet set;
    set.name = name;
    set.scopes = scopes;
    set.core = core;
    set.toplevel = toplevel;
    set.abcBytes = static_cast<size_t>(pool->abcEnd() - pool->abcStart());
    for (uint32_t i = 0; i < pool->methods().length(); ++i) {
        MethodInfo* method = pool->methods().get(i);
        if (method == nullptr || method->bodyPos() == nullptr || (method->flags() & MethodInfo::kNative) != 0) continue;
        const bool resolved = method->isResolved() || runInFrame(core, [&] { method->resolveSignature(toplevel); });
        NullCodeWriter writer;
        if (!resolved || !verifyWith(set, method, &writer)) {
            ++set.refused;
            continue;
        }
        std::unique_ptr<LirTranslator> translator = newTranslator(set, method);
        if (!verifyWith(set, method, translator.get())) {
            translator->releaseResources();
            ++set.refused;
            continue;
        }
        set.methods.push_back(method);
        if (translator->unit() != nullptr) {
            set.lirRecords += lirRecords(*translator->unit());
            ++set.translated;
        }
        set.arenaBytes += translator->arena().reservedBytes();
    }
    return set;
}

// A method verified before and refused now stops the run: the figures would be of less work.
void oursVerify(benchmark::State& state, MethodSet* set) {
    bool refused = false;
    for (auto _ : state) {
        for (size_t i = 0; i < set->methods.size() && !refused; ++i) {
            NullCodeWriter writer;
            refused = !verifyWith(*set, set->methods[i], &writer);
        }
        if (refused) {
            state.SkipWithError("a method verified before was refused");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set->abcBytes));
}

void oursTranslate(benchmark::State& state, MethodSet* set) {
    bool refused = false;
    for (auto _ : state) {
        for (size_t i = 0; i < set->methods.size() && !refused; ++i) {
            std::unique_ptr<LirTranslator> translator = newTranslator(*set, set->methods[i]);
            refused = !verifyWith(*set, set->methods[i], translator.get());
            if (refused) translator->releaseResources();
        }
        if (refused) {
            state.SkipWithError("a method verified before was refused");
            break;
        }
    }
    state.counters["lir_per_s"] =
        benchmark::Counter(double(set->lirRecords) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(set->abcBytes));
}

void registerOurs(MethodSet* set, const std::string& group) {
    SetFigures& figures = g_figures[set->name];
    figures.group = group;
    figures.abcBytes = set->abcBytes;
    figures.methods = set->methods.size();
    figures.refused = set->refused;
    figures.translated = set->translated;
    figures.lirRecords = double(set->lirRecords);
    figures.arenaBytes = double(set->arenaBytes);
    benchmark::RegisterBenchmark(("OursVerify/" + set->name).c_str(), oursVerify, set)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(("OursTranslate/" + set->name).c_str(), oursTranslate, set)
        ->Unit(benchmark::kMicrosecond);
}

// Runs the benchmarks of its world's pools from the program's last line.
class BenchmarkingHost : public VmWorldHost {
public:
    BenchmarkingHost(const Program& program, bool withLibrary) : m_program(program), m_withLibrary(withLibrary) {}

    bool ran = false;

    void attach(ZvmCore* core) override { m_held = std::make_unique<HeldObjects>(core->gc()); }
    void detach(ZvmCore*) override {
        m_scopes.clear();
        m_held.reset();
    }
    int32_t functionCount() const override { return 1; }
    // The first binding of a method gives its scope types; the binding is held, so they stay.
    void bindingMade(MethodBinding* binding) override {
        if (binding->scope() == nullptr || m_scopes.count(binding->method()) != 0) return;
        m_held->hold(binding);
        m_scopes[binding->method()] = binding->scope()->scopeTraits();
    }

    Atom call(ZvmCore* core, Toplevel* toplevel, int32_t, int32_t, Atom* argv) override {
        // The receiver is the global object of the prelude's script, in the program's pool.
        if (atomKind(argv[0]) != kObjectType || atomIsNull(argv[0])) {
            std::fprintf(stderr, "zvmjit_translate_bench: the host function was called without its global object\n");
            return kUndefinedAtom;
        }
        AbcPool* pool = static_cast<ZvmObject*>(atomPtr(argv[0]))->traits()->pool();
        std::vector<std::unique_ptr<MethodSet>> sets;
        sets.push_back(std::make_unique<MethodSet>(
            collect(m_program.group + "/" + m_program.name, core, toplevel, pool, &m_scopes)));
        registerOurs(sets.back().get(), m_program.group);
        if (m_withLibrary) {
            // Every library class made, so that each class's methods have their bindings.
            ClassTable* classes = toplevel->classTable();
            for (uint32_t i = 0; classes != nullptr && i < classes->count(); ++i) {
                runInFrame(core, [&] { toplevel->getBuiltinClass(i); });
            }
            sets.push_back(
                std::make_unique<MethodSet>(collect("Library", core, toplevel, core->builtinPool(), &m_scopes)));
            registerOurs(sets.back().get(), "Library");
        }
        benchmark::RunSpecifiedBenchmarks(g_reporter);
        benchmark::ClearRegisteredBenchmarks();
        ran = true;
        return kUndefinedAtom;
    }

private:
    const Program& m_program;
    bool m_withLibrary;
    std::unique_ptr<HeldObjects> m_held;
    std::map<const MethodInfo*, ScopeTypeChain*> m_scopes;
};

// The program's stripped JavaScript after Node's print prelude; empty when it has no such form.
std::string strippedProgram(const Program& program) {
    Diagnostics diags(program.name + ".zs");
    NodePtr tree = parseProgram(program.source, diags);
    std::string js = tree != nullptr && diags.empty() ? stripToJavaScript(*tree, diags) : "";
    if (!diags.empty()) return "";
    return std::string(kNodePrintPrelude) + js;
}

void peerNode(benchmark::State& state, const std::vector<std::string>& sources) {
    const benchreport::CPeerScript script(benchreport::nodeCompileScript(sources, kNodeRepetitions));
    benchreport::timePeerScript(state, benchreport::kNodeCompileCommand, script,
                                [](const std::string& output) { return std::strtod(output.c_str(), nullptr); });
}

// One peer run per group: the group's stripped programs compiled together.
bool registerPeers() {
    std::map<std::string, std::vector<std::string>> sources;  // by group
    for (const Program& program : programs()) {
        const std::string js = strippedProgram(program);
        if (js.empty()) {
            std::fprintf(stderr, "zvmjit_translate_bench: %s has no JavaScript form\n", program.name.c_str());
            return false;
        }
        sources[program.group].push_back(js);
    }
    for (const auto& [group, list] : sources) {
        benchmark::RegisterBenchmark(("PeerNode/" + group).c_str(), peerNode, list)
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMicrosecond);
    }
    return true;
}

bool runWorld(const Program& program, bool withLibrary) {
    CompileResult compiled = compileSources(
        {{VmProgramWorld::kPrintPreludeName, kPrelude}, {program.name + ".zs", program.source + kLastLine}});
    if (!compiled.ok()) {
        std::fprintf(stderr, "zvmjit_translate_bench: %s does not compile:\n%s\n", program.name.c_str(),
                     compiled.errorText().c_str());
        return false;
    }
    BenchmarkingHost host(program, withLibrary);
    VmRun run = VmProgramWorld::run(compiled.abc, &host, VmRunMode::interpreted());
    if (!run.ran || !host.ran) {
        std::fprintf(stderr, "zvmjit_translate_bench: %s did not run: %s\n", program.name.c_str(), run.fault.c_str());
        return false;
    }
    return true;
}

// Median seconds per iteration of the run whose name starts with prefix (the suffixes Google
// Benchmark adds for manual time differ by flag).
double medianOf(const std::string& prefix) {
    for (const auto& [name, runs] : g_reporter->runs()) {
        if (name == prefix || name.rfind(prefix + "/", 0) == 0) return g_reporter->medianRealSeconds(name);
    }
    return 0;
}

struct GroupRow {
    size_t abcBytes = 0, methods = 0, refused = 0, translated = 0;
    double verify = 0, translate = 0, lirRecords = 0, arenaBytes = 0;
};

void printTable() {
    std::map<std::string, GroupRow> groups;
    for (const auto& [name, f] : g_figures) {
        GroupRow& row = groups[f.group];
        row.abcBytes += f.abcBytes;
        row.methods += f.methods;
        row.refused += f.refused;
        row.translated += f.translated;
        row.lirRecords += f.lirRecords;
        row.arenaBytes += f.arenaBytes;
        row.verify += medianOf("OursVerify/" + name);
        row.translate += medianOf("OursTranslate/" + name);
    }
    // Node's seconds per KB of ABC over the corpus: the Library's column.
    const double corpusNode =
        groups.count("Corpus") != 0 ? medianOf("PeerNode/Corpus") * 1024 / double(groups["Corpus"].abcBytes) : 0;
    std::printf("\nper KB of ABC, in us; node: node --no-lazy compiling the same program's JavaScript (vm.Script)\n");
    std::printf("%-10s %7s %9s %8s %10s %8s %11s %15s %8s %10s %10s %10s\n", "set", "ABC KB", "methods", "verify",
                "verify+LIR", "node", "verify/node", "verify+LIR/node", "refused", "LIR/s v+t", "LIR/s LIR",
                "arena B/KB");
    for (const auto& [group, row] : groups) {
        const double kb = double(row.abcBytes) / 1024;
        const double node =
            group == "Library" ? corpusNode : medianOf("PeerNode/" + group) * 1024 / double(row.abcBytes);
        const double verify = row.verify / kb;
        const double translate = row.translate / kb;
        const double lowering = row.translate - row.verify;
        std::printf("%-10s %7.1f %5zu/%-3zu %8.1f %10.1f %8.1f %11.2f %15.2f %8zu %10.3g %10.3g %10.0f\n",
                    group.c_str(), kb, row.translated, row.methods, verify * 1e6, translate * 1e6, node * 1e6,
                    node > 0 ? verify / node : 0.0, node > 0 ? translate / node : 0.0, row.refused,
                    row.translate > 0 ? row.lirRecords / row.translate : 0.0,
                    lowering > 0 ? row.lirRecords / lowering : 0.0, row.arenaBytes / kb);
    }
    std::printf("methods: lowered whole by the translator / verified (refused: not verified here, not timed). "
                "LIR/s: records of the finished units per second of verification and translation, and of the "
                "translation's share alone. The Library's node column is Node's rate over the corpus: the library "
                "has no JavaScript form.\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args{argv[0]};
    for (const char* flag : benchreport::kInterleavedRepetitions) args.push_back(const_cast<char*>(flag));
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchreport::CRatioReporter reporter;
    g_reporter = &reporter;
    // Each world runs its own benchmarks from inside the program; the peers run last.
    bool first = true;
    for (const Program& program : programs()) {
        if (!runWorld(program, first)) return 1;
        first = false;
    }
    if (!registerPeers()) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable();
    g_reporter = nullptr;
    return 0;
}

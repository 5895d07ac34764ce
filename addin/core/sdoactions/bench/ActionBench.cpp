// The interpreter on six programs: loop arithmetic, string building, object property access, an
// Array sort of 100,000 numbers, an object of 5,000 members by computed names and a loop over a
// ConstantPool action inside a movie's data, beside the same programs on the script VM's
// interpreter and under node --jitless, with the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchreport/PeerScript.h"
#include "benchreport/RatioReporter.h"
#include "core/sdoactions/ActionInterpreter.h"
#include "core/splay/ScriptPlayer.h"
#include "dwz/ActionAssembler.h"
#include "dwz/DwzWriter.h"

namespace {

const char* kLoopArithmetic = R"(push 0
storeRegister 1
pop
push 0
storeRegister 2
pop
loop:
push reg:2 reg:1 2
multiply
push 1
add2
add2
storeRegister 2
pop
push reg:1
increment
storeRegister 1
push 100000
less2
if loop
)";

const char* kStringBuilding = R"(push ""
storeRegister 2
pop
push 0
storeRegister 1
pop
loop:
push reg:2 "x"
add2
storeRegister 2
pop
push reg:1
increment
storeRegister 1
push 10000
less2
if loop
)";

const char* kPropertyAccess = R"(push "o" "x" 0 1
initObject
setVariable
push "o"
getVariable
storeRegister 3
pop
push 0
storeRegister 1
pop
loop:
push reg:3 "x" reg:3 "x"
getMember
increment
setMember
push reg:1
increment
storeRegister 1
push 100000
less2
if loop
)";

// An object holding 5,000 members by computed names, written and then read back.
const char* kManyMembers = R"(push "o" 0 "Object"
newObject
setVariable
push "o"
getVariable
storeRegister 3
pop
push 0
storeRegister 1
pop
write:
push reg:3 "k" reg:1
add2
push reg:1
setMember
push reg:1
increment
storeRegister 1
push 5000
less2
if write
push 0
storeRegister 1
pop
push 0
storeRegister 2
pop
read:
push reg:2 reg:3 "k" reg:1
add2
getMember
add2
storeRegister 2
pop
push reg:1
increment
storeRegister 1
push 5000
less2
if read
)";

const char* kSort = R"(push 0
initArray
storeRegister 3
pop
push 1
storeRegister 2
pop
fill:
push reg:2 75
multiply
push 74
add
push 65537
modulo
storeRegister 2
push 1 reg:3
push "push"
callMethod
push 100000
less2
if fill
push 16 1 reg:3
push "sort"
callMethod
pop
)";

// A loop that runs the same ConstantPool action of 32 names again on every round, as a frame's
// script does each time its frame comes; the rounds read one of the names.
std::string PoolRounds() {
    std::string pool = "constantPool";
    for (int i = 0; i < 32; ++i) pool += " \"name" + std::to_string(i) + "\"";
    return "push 0\nstoreRegister 1\npop\npush 0\nstoreRegister 2\npop\nloop:\n" + pool +
           "\npush reg:2 c:5\nstringLength\nadd2\nstoreRegister 2\npop\npush reg:1\nincrement\nstoreRegister 1\n"
           "push 100000\nless2\nif loop\n";
}
const std::string kPoolRounds = PoolRounds();

// The program in a movie's data, run as code of the movie's timeline.
void RunInMovie(benchmark::State& state, const char* source) {
    ActionAssembly a = AssembleActions(source);
    if (!a.error.empty()) {
        state.SkipWithError(a.error.c_str());
        return;
    }
    DwzWriter writer(8, SRECT{0, 4000, 0, 4000}, 12 << 8);
    writer.DoAction(a.bytes);
    writer.ShowFrame();
    const std::vector<uint8_t> file = writer.Finish(false);
    ScriptPlayer movie(nullptr);
    movie.SetExpectedLength(static_cast<int32_t>(file.size()));
    movie.PushData(file.data(), static_cast<int32_t>(file.size()), 1);
    movie.FinishData();
    const uint8_t* data = movie.ScriptData();
    const uint8_t* block = std::search(data, data + movie.ScriptLength(), a.bytes.begin(), a.bytes.end());
    if (block == data + movie.ScriptLength()) {
        state.SkipWithError("the block is not in the movie's data");
        return;
    }
    for (auto _ : state) {
        ActionInterpreter in;
        in.DoActions(block, static_cast<int32_t>(a.bytes.size()), 8, &movie);
        benchmark::DoNotOptimize(in.StackCount());
    }
}

void Run(benchmark::State& state, const char* source) {
    ActionAssembly a = AssembleActions(source);
    if (!a.error.empty()) {
        state.SkipWithError(a.error.c_str());
        return;
    }
    for (auto _ : state) {
        ActionInterpreter in;
        in.DoActions(a.bytes.data(), static_cast<int32_t>(a.bytes.size()), 7);
        benchmark::DoNotOptimize(in.StackCount());
    }
}

// The same programs for the peers, each a function whose result keeps the work alive; @SORT@ is
// the sort's argument: the numeric flag where the peer has it (the script VM), a comparison
// function elsewhere (Node).
const char* kPeerPrograms = R"(
function loopArithmetic() { var i = 0, s = 0; do { s = s + (i * 2 + 1); i++; } while (i < 100000); return s; }
function stringBuilding() { var s = "", i = 0; do { s = s + "x"; i++; } while (i < 10000); return s.length; }
function propertyAccess() { var o = { x: 0 }, i = 0; do { o.x = o.x + 1; i++; } while (i < 100000); return o.x; }
function manyMembers() {
  var o = {}, i = 0, s = 0;
  do { o["k" + i] = i; i++; } while (i < 5000);
  i = 0;
  do { s = s + o["k" + i]; i++; } while (i < 5000);
  return s;
}
function poolRounds() { var i = 0, s = 0; do { s = s + "name5".length; i++; } while (i < 100000); return s; }
function arraySort() {
  var a = [], r = 1;
  do { r = (r * 75 + 74) % 65537; } while (a.push(r) < 100000);
  a.sort(@SORT@);
  return a.length;
}
)";

struct Program {
    const char* name;
    const char* actions;
    const char* call;  // the peers' call that does the same work
    bool inMovie = false;
};

const Program kPrograms[] = {
    {"LoopArithmetic", kLoopArithmetic, "loopArithmetic()"}, {"StringBuilding", kStringBuilding, "stringBuilding()"},
    {"PropertyAccess", kPropertyAccess, "propertyAccess()"}, {"ArraySort100k", kSort, "arraySort()"},
    {"ManyMembers5k", kManyMembers, "manyMembers()"},        {"PoolRounds", kPoolRounds.c_str(), "poolRounds()", true},
};

struct Peer {
    const char* name;
    std::string command;
    const char* sortArgument;
    const char* print;
};

const std::vector<Peer>& Peers() {
    static const std::vector<Peer> peers = {
        {"ScriptVmInterpreted", std::string(ZVMRUN_PROGRAM) + " --mode=interp", "Array.NUMERIC", "print"},
        {"NodeJitless", "/usr/bin/node --jitless", "function (x, y) { return x - y; }", "console.log"},
    };
    return peers;
}

constexpr int kPeerRuns = 10;

// The peer times its own runs after a warm-up, so its start-up is left out; it prints
// nanoseconds per run.
std::string PeerScript(const Peer& peer, const std::string& work) {
    std::string programs = kPeerPrograms;
    programs.replace(programs.find("@SORT@"), 6, peer.sortArgument);
    return programs + "var sink = " + work + ";\nvar t0 = new Date().getTime();\nfor (var k = 0; k < " +
           std::to_string(kPeerRuns) + "; k++) { sink = " + work + "; }\n" + peer.print +
           "((new Date().getTime() - t0) * 1000000 / " + std::to_string(kPeerRuns) + ");\n";
}

void RunPeer(benchmark::State& state, const Peer* peer, std::string work) {
    const benchreport::CPeerScript script(PeerScript(*peer, work));
    benchreport::timePeerScript(state, peer->command, script,
                                [](const std::string& output) { return std::strtod(output.c_str(), nullptr); });
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const Peer*> present;
    for (const Peer& peer : Peers())
        if (benchreport::peerInstalled(peer.command)) present.push_back(&peer);
    for (const Program& p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("Ours") + p.name).c_str(), p.inMovie ? RunInMovie : Run, p.actions)
            ->Unit(benchmark::kMillisecond);
        for (const Peer* peer : present)
            benchmark::RegisterBenchmark((std::string("Peer") + peer->name + p.name).c_str(), RunPeer, peer,
                                         std::string(p.call))
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
    }
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-16s %-20s %10s %10s %8s\n", "program", "peer", "ours (ms)", "peer (ms)", "ratio");
    for (const Program& p : kPrograms) {
        const double ours = reporter.medianRealSeconds(std::string("Ours") + p.name);
        for (const Peer* peer : present) {
            const std::string name = std::string("Peer") + peer->name + p.name;
            double theirs = reporter.medianRealSeconds(name + "/iterations:1/manual_time");
            if (theirs <= 0) theirs = reporter.medianRealSeconds(name);
            std::printf("%-16s %-20s %10.2f %10.2f %8.2f\n", p.name, peer->name, ours * 1e3, theirs * 1e3,
                        theirs > 0 ? ours / theirs : 0.0);
        }
    }
    if (present.size() < Peers().size()) std::printf("\nsome peers are not installed: their rows are missing\n");
    return 0;
}

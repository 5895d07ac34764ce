// The interpreter on four programs: loop arithmetic, string building, object property access and
// an Array sort of 100,000 numbers. node --jitless runs the same programs for the ratios
// (README.md of this folder).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/sdoactions/ActionInterpreter.h"
#include "dwz/ActionAssembler.h"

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

void BM_LoopArithmetic(benchmark::State& state) { Run(state, kLoopArithmetic); }
void BM_StringBuilding(benchmark::State& state) { Run(state, kStringBuilding); }
void BM_PropertyAccess(benchmark::State& state) { Run(state, kPropertyAccess); }
void BM_ArraySort100k(benchmark::State& state) { Run(state, kSort); }

BENCHMARK(BM_LoopArithmetic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringBuilding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyAccess)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArraySort100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

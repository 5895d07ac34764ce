// Date getters and setters beside Node's Date in Berlin's zone: each step sets a new time value
// and then reads eight components or runs one setter, the same steps on both sides. Node runs its
// steps in one process after a warm-up pass and reports nanoseconds per step; the ratio table
// sets ours beside it.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "PairingReporter.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/DateNatives.h"
#include "vm/core/builtins/DateValue.h"

namespace {

ZvmCore* g_core = nullptr;
constexpr int kNodeSteps = 2000000;

// The step's time value, as Node's script computes it.
double stepTime(int64_t i) { return 1e12 + static_cast<double>(i % 100000) * 3600123.0; }

const char kNodeScript[] = R"(
const [which, steps] = [process.argv[2], Number(process.argv[3])];
const d = new Date(0);
const t = i => 1e12 + (i % 100000) * 3600123;
const cases = {
  LocalGetters: i => { d.setTime(t(i)); return d.getFullYear() + d.getMonth() + d.getDate() + d.getDay() +
    d.getHours() + d.getMinutes() + d.getSeconds() + d.getMilliseconds(); },
  UTCGetters: i => { d.setTime(t(i)); return d.getUTCFullYear() + d.getUTCMonth() + d.getUTCDate() + d.getUTCDay() +
    d.getUTCHours() + d.getUTCMinutes() + d.getUTCSeconds() + d.getUTCMilliseconds(); },
  SetHours: i => { d.setTime(t(i)); return d.setHours(i % 24, i % 60, i % 60, i % 1000); },
  SetMonth: i => { d.setTime(t(i)); return d.setMonth(i % 12); },
  SetUTCDate: i => { d.setTime(t(i)); return d.setUTCDate(i % 28 + 1); },
};
)";

std::string nodeScriptPath() {
    static const std::string path = [] {
        char name[] = "/tmp/zvmcore-date-bench-XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        std::ofstream(name) << kNodeScript << kNodeStepTimer;
        return std::string(name);
    }();
    return path;
}

void PeerNode(benchmark::State& state, const char* which) {
    const std::string command = "/usr/bin/node " + nodeScriptPath() + " " + which + " " + std::to_string(kNodeSteps);
    timeNodeSteps(state, command);
}

template <class Step>
void runSteps(benchmark::State& state, Step step) {
    DateValue date;
    int64_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(step(date, i));
        ++i;
    }
}

// The eight components from the first kind on (the named getters are _get of their kinds).
void readComponents(benchmark::State& state, int32_t first) {
    runSteps(state, [first](DateValue& d, int64_t i) {
        DateNatives::_setTime(d, stepTime(i));
        double sum = 0;
        for (int32_t k = first; k < first + 8; ++k) sum += DateNatives::_get(d, k);
        return sum;
    });
}

void OursLocalGetters(benchmark::State& state) { readComponents(state, DateValue::kFullYear); }
void OursUTCGetters(benchmark::State& state) { readComponents(state, DateValue::kUTCFullYear); }

void OursSetHours(benchmark::State& state) {
    runSteps(state, [](DateValue& d, int64_t i) {
        DateNatives::_setTime(d, stepTime(i));
        const Atom args[4] = {
            ZvmCore::intToAtom(static_cast<int32_t>(i % 24)), ZvmCore::intToAtom(static_cast<int32_t>(i % 60)),
            ZvmCore::intToAtom(static_cast<int32_t>(i % 60)), ZvmCore::intToAtom(static_cast<int32_t>(i % 1000))};
        return DateNatives::_setHours(g_core, d, args, 4);
    });
}

void OursSetMonth(benchmark::State& state) {
    runSteps(state, [](DateValue& d, int64_t i) {
        DateNatives::_setTime(d, stepTime(i));
        const Atom month = ZvmCore::intToAtom(static_cast<int32_t>(i % 12));
        return DateNatives::_setMonth(g_core, d, &month, 1);
    });
}

void OursSetUTCDate(benchmark::State& state) {
    runSteps(state, [](DateValue& d, int64_t i) {
        DateNatives::_setTime(d, stepTime(i));
        const Atom date = ZvmCore::intToAtom(static_cast<int32_t>(i % 28 + 1));
        return DateNatives::_setUTCDate(g_core, d, &date, 1);
    });
}

}  // namespace

int main(int argc, char** argv) {
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    benchmark::RegisterBenchmark("OursLocalGetters", OursLocalGetters);
    benchmark::RegisterBenchmark("OursUTCGetters", OursUTCGetters);
    benchmark::RegisterBenchmark("OursSetHours", OursSetHours);
    benchmark::RegisterBenchmark("OursSetMonth", OursSetMonth);
    benchmark::RegisterBenchmark("OursSetUTCDate", OursSetUTCDate);
    for (const char* which : {"LocalGetters", "UTCGetters", "SetHours", "SetMonth", "SetUTCDate"}) {
        benchmark::RegisterBenchmark((std::string("PeerNode") + which).c_str(), PeerNode, which)
            ->UseManualTime()
            ->Iterations(1);
    }
    const int status = runBenchmarksWithEngine(argc, argv, &g_core);
    std::remove(nodeScriptPath().c_str());
    return status;
}

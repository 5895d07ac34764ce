// Pixels per second of shader jobs over a 512 x 512 float image through the job manager with 1 to
// 15 workers. No peer on Debian runs these programs; the one-worker run is the reference that the
// others' scaling is read against.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/ssmir/ShaderJobManager.h"

namespace {

constexpr int kSize = 512;

// A few dozen operations a pixel: the centre's coordinates squared and summed over a loop-free
// chain, written as two floats.
std::vector<SsmirInstruction> Program() {
    auto op = [](SsmirOp o, uint32_t a, uint32_t b = 0) {
        return SsmirInstruction{static_cast<uint8_t>(o), 0, 0, 0, a, b, 0, 0};
    };
    std::vector<SsmirInstruction> p = {op(SsmirOp::Header, 0), op(SsmirOp::OutCoordX, 0), op(SsmirOp::OutCoordY, 1)};
    for (int k = 0; k < 16; ++k) {
        p.push_back(op(SsmirOp::Mul, 0, 1));
        p.push_back(op(SsmirOp::Add, 1, 0));
    }
    SsmirInstruction write = op(SsmirOp::WriteOutput, 0);
    write.b2 = 0xC;
    p.push_back(write);
    p.push_back(op(SsmirOp::Advance, 0));
    p[0].a = static_cast<uint32_t>(p.size());
    p[0].b = 2;
    p[0].c = 4;
    return p;
}

struct Ignore : ShaderJobListener {
    bool JobCompleted(ShaderJob&, bool) override { return true; }
};

void BM_JobManager(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const std::vector<SsmirInstruction> program = Program();
    ShaderInputDesc table[16] = {};
    Ignore ignore;
    ShaderJobManager manager(workers);
    for (auto _ : state) {
        ShaderJob job;
        job.program = program.data();
        job.inputTable = table;
        job.target = ShaderJobTarget::kNumbers;
        job.listener = &ignore;
        job.width = job.height = kSize;
        if (!job.AllocateResult()) {
            state.SkipWithError("no result buffer");
            return;
        }
        manager.AddJob(&job);
        manager.Finish();
    }
    const double pixels = static_cast<double>(state.iterations()) * kSize * kSize;
    state.counters["pixels/s"] = benchmark::Counter(pixels, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(static_cast<int64_t>(pixels));
    manager.Shutdown();
}
BENCHMARK(BM_JobManager)->DenseRange(1, 15)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

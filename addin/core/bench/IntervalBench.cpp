// Registering and firing 10,000 intervals in the interval manager, beside the same work on a
// plain std::unordered_map of records.
#include <benchmark/benchmark.h>

#include <memory>
#include <unordered_map>

#include "core/IntervalMgr.h"

namespace {

constexpr int kIntervals = 10000;
constexpr double kFrameInterval = 1000.0 / 24;

class Host : public IntervalHost {
public:
    double FrameInterval() const override { return kFrameInterval; }
    bool TickMode60Hz() const override { return false; }
    void SetRunningIntervals(bool) override {}
    void ActOnRequestedShutdown() override {}
};

class Record : public IntervalRecord {
public:
    explicit Record(double p) { period = p; }
    void Fire(FireMode) override { benchmark::DoNotOptimize(++fired); }
    int fired = 0;
};

void OursIntervals10k(benchmark::State& state) {
    Host host;
    for (auto _ : state) {
        IntervalMgr mgr(&host, nullptr);
        for (int i = 0; i < kIntervals; ++i) mgr.Register(new Record(10 + i % 100));
        mgr.DoIntervals();
        mgr.DoFastIntervals();
        benchmark::DoNotOptimize(mgr.GetNextDeadline());
    }
}

void PeerIntervals10k(benchmark::State& state) {
    for (auto _ : state) {
        std::unordered_map<int, std::unique_ptr<Record>> records;
        for (int i = 0; i < kIntervals; ++i) records.emplace(i + 1, std::make_unique<Record>(10 + i % 100));
        for (auto& [id, r] : records) r->Fire(IntervalRecord::kFireAll);
        double deadline = IntervalMgr::kNoDeadline;
        for (auto& [id, r] : records) {
            if (r->period < kFrameInterval) r->Fire(IntervalRecord::kFireFastOnly);
        }
        for (auto& [id, r] : records)
            if (r->period < kFrameInterval) deadline = std::min(deadline, r->lastFiring + r->period);
        benchmark::DoNotOptimize(deadline);
    }
}

}  // namespace

BENCHMARK(OursIntervals10k)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerIntervals10k)->Unit(benchmark::kMicrosecond);

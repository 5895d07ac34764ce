// The VM's monitor beside std::mutex (uncontended and with four threads), and the latency of a
// safepoint (request to task end) while 1 to 8 threads of other isolates run and poll.
#include "vm/threads/Safepoint.h"
#include "vm/threads/WaitNotifyMonitor.h"

#include "benchreport/RatioReporter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

WaitNotifyMonitor g_monitor;
std::mutex g_mutex;
int64_t g_counter = 0;

void OursMonitorLock(benchmark::State& state) {
    for (auto _ : state) {
        g_monitor.lock();
        benchmark::DoNotOptimize(++g_counter);
        g_monitor.unlock();
    }
}
BENCHMARK(OursMonitorLock)->Threads(1)->Threads(4)->UseRealTime();

void PeerStdMutexLock(benchmark::State& state) {
    for (auto _ : state) {
        g_mutex.lock();
        benchmark::DoNotOptimize(++g_counter);
        g_mutex.unlock();
    }
}
BENCHMARK(PeerStdMutexLock)->Threads(1)->Threads(4)->UseRealTime();

class EmptyTask : public SafepointTask {
public:
    void run() override {}
};

void SafepointLatency(benchmark::State& state) {
    const auto threads = static_cast<int>(state.range(0));
    SafepointManager manager;
    std::atomic<bool> stop{false};
    std::atomic<int> entered{0};
    std::vector<std::thread> others;
    for (int i = 0; i < threads; ++i) {
        others.emplace_back([&, i] {
            std::atomic<uint32_t> word{0};
            SafepointRecordScope scope(&manager, &word, i + 1);
            ++entered;
            while (!stop.load(std::memory_order_relaxed)) serveSafepointRequest(word);
        });
    }
    while (entered.load() < threads) std::this_thread::yield();
    {
        SafepointRecordScope own(&manager, nullptr, 0);
        EmptyTask task;
        for (auto _ : state) manager.requestSafepointTask(task);
    }
    stop = true;
    for (auto& t : others) t.join();
}
BENCHMARK(SafepointLatency)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void PrintRatio(const benchreport::CRatioReporter& r, const char* what, const std::string& ours,
                const std::string& peer) {
    const double a = r.medianRealSeconds(ours), b = r.medianRealSeconds(peer);
    if (a > 0 && b > 0) std::printf("%-44s %12.3g %12.3g %8.2f\n", what, a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-44s %12s %12s %8s\n", "median seconds per iteration", "ours", "peer", "ours/peer");
    PrintRatio(reporter, "monitor lock+unlock vs std::mutex, 1 thread", "OursMonitorLock/real_time/threads:1",
               "PeerStdMutexLock/real_time/threads:1");
    PrintRatio(reporter, "monitor lock+unlock vs std::mutex, 4 threads", "OursMonitorLock/real_time/threads:4",
               "PeerStdMutexLock/real_time/threads:4");
    std::printf("\n%-44s %12s\n", "safepoint latency (median seconds)", "");
    for (int n = 1; n <= 8; ++n) {
        const std::string name = "SafepointLatency/" + std::to_string(n) + "/real_time";
        std::printf("  %d other thread(s)%27s %12.3g\n", n, "", reporter.medianRealSeconds(name));
    }
    benchmark::Shutdown();
    return 0;
}

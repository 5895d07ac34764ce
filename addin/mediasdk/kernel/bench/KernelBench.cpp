// The kernel's strings, containers and message queue beside their std peers, and the lateness of
// 1,000 timers. Prints each "Ours" case beside its "Peer" twin with the ratio ours / peer
// (below 1: ours is faster).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mediasdk/kernel/HashTable.h"
#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/MessageQueue.h"
#include "mediasdk/kernel/StringBuilder.h"
#include "mediasdk/kernel/TimerManager.h"

using namespace mediasdk;

using namespace kernel;

namespace {

constexpr int kKeys = 1000000;
constexpr int kElements = 100000;
constexpr int kMessages = 100000;
constexpr int kTimers = 1000;
constexpr int kDone = -1;

std::vector<std::string> keys() {
    std::vector<std::string> out;
    out.reserve(kKeys);
    for (int i = 0; i < kKeys; ++i) out.push_back("segment-" + std::to_string(int64_t(i) * 7919) + ".ts");
    return out;
}
const std::vector<std::string>& sharedKeys() {
    static const std::vector<std::string> k = keys();
    return k;
}

void OursCompare(benchmark::State& state) {
    const UTF8String a = UTF8String::fromCString("https://cdn.example/live/stream_1080p/segment-00042.ts");
    const UTF8String b = UTF8String::fromCString("https://cdn.example/live/stream_1080p/segment-00043.ts");
    for (auto _ : state) benchmark::DoNotOptimize(UTF8String::compare(a, b));
}
void PeerCompare(benchmark::State& state) {
    const std::string a = "https://cdn.example/live/stream_1080p/segment-00042.ts";
    const std::string b = "https://cdn.example/live/stream_1080p/segment-00043.ts";
    for (auto _ : state) benchmark::DoNotOptimize(a.compare(b));
}
void OursHash(benchmark::State& state) {
    const UTF8String a = UTF8String::fromCString("https://cdn.example/live/stream_1080p/segment-00042.ts");
    for (auto _ : state) benchmark::DoNotOptimize(a.hash());
}
void PeerHash(benchmark::State& state) {
    const std::string a = "https://cdn.example/live/stream_1080p/segment-00042.ts";
    for (auto _ : state) benchmark::DoNotOptimize(std::hash<std::string>()(a));
}
void OursAppend(benchmark::State& state) {
    for (auto _ : state) {
        StringBuilder b;
        for (int i = 0; i < 10000; ++i) b.appendCString("chunk-");
        benchmark::DoNotOptimize(b.c_str());
    }
}
void PeerAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::string b;
        for (int i = 0; i < 10000; ++i) b.append("chunk-");
        benchmark::DoNotOptimize(b.data());
    }
}

void OursTable1M(benchmark::State& state) {
    std::vector<UTF8String> k;
    for (const auto& s : sharedKeys()) k.emplace_back(s.size(), s.data());
    for (auto _ : state) {
        HashTable<UTF8String, int> table;
        for (int i = 0; i < kKeys; ++i) table.put(k[size_t(i)], i);
        int64_t sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += *table.find(k[size_t(i)]);
        benchmark::DoNotOptimize(sum);
    }
}
void PeerTable1M(benchmark::State& state) {
    const auto& k = sharedKeys();
    for (auto _ : state) {
        std::unordered_map<std::string, int> table;
        for (int i = 0; i < kKeys; ++i) table[k[size_t(i)]] = i;
        int64_t sum = 0;
        for (int i = 0; i < kKeys; ++i) sum += table.find(k[size_t(i)])->second;
        benchmark::DoNotOptimize(sum);
    }
}

void OursArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        Array<void*> a;
        for (int i = 0; i < kElements; ++i)
            if (!a.append(&a)) state.SkipWithError("refused");
        benchmark::DoNotOptimize(a.data());
    }
}
void PeerArrayAppend(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<void*> a;
        for (int i = 0; i < kElements; ++i) a.push_back(&a);
        benchmark::DoNotOptimize(a.data());
    }
}

void OursQueue(benchmark::State& state) {
    startup(0, nullptr, nullptr);
    MessageQueue* queue = getKernel()->createMessageQueue();
    for (auto _ : state) {
        std::thread consumer([&] {
            for (;;) {
                Message* m = queue->receive(kWaitForever);
                const int type = m->type();
                queue->reply(m);
                if (type == kDone) return;
            }
        });
        for (int i = 0; i < kMessages; ++i) queue->post(i, nullptr);
        queue->post(kDone, nullptr);
        consumer.join();
    }
    getKernel()->destroyMessageQueue(queue);
    kernel::shutdown();
}
void PeerQueue(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<int> queue;
    for (auto _ : state) {
        std::thread consumer([&] {
            for (;;) {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty(); });
                const int type = queue.front();
                queue.pop_front();
                if (type == kDone) return;
            }
        });
        for (int i = 0; i < kMessages; ++i) {
            std::lock_guard lock(mutex);
            queue.push_back(i);
            ready.notify_one();
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(kDone);
            ready.notify_one();
        }
        consumer.join();
    }
}

// 1,000 one-shot timers spread over 100 ms: the median and worst lateness of their firings.
void TimerLateness(benchmark::State& state) {
    startup(0, nullptr, nullptr);
    IKernel* k = getKernel();
    MessageQueue* queue = k->createMessageQueue();
    std::vector<int64_t> late;
    for (auto _ : state) {
        std::map<uint32_t, int64_t> due;
        for (int i = 0; i < kTimers; ++i) {
            int64_t now = 0;
            k->monotonicNow(&now);
            const int64_t delay = int64_t(i % 100) * 1000000;
            due[k->addTimer(&delay, queue, false)] = now + delay;
        }
        for (int i = 0; i < kTimers; ++i) {
            Message* m = queue->receive(kWaitForever);
            auto* firing = static_cast<TimerFiring*>(m->data());
            int64_t received = 0;
            k->monotonicNow(&received);
            late.push_back(received - due[firing->timerId()]);
            firing->release();
            queue->reply(m);
        }
    }
    std::sort(late.begin(), late.end());
    state.counters["median_late_us"] = double(late[late.size() / 2]) / 1000;
    state.counters["worst_late_us"] = double(late.back()) / 1000;
    k->destroyMessageQueue(queue);
    kernel::shutdown();
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

BENCHMARK(OursCompare);
BENCHMARK(PeerCompare);
BENCHMARK(OursHash);
BENCHMARK(PeerHash);
BENCHMARK(OursAppend);
BENCHMARK(PeerAppend);
BENCHMARK(OursTable1M)->Unit(benchmark::kMillisecond);
BENCHMARK(PeerTable1M)->Unit(benchmark::kMillisecond);
BENCHMARK(OursArrayAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(PeerArrayAppend)->Unit(benchmark::kMicrosecond);
BENCHMARK(OursQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PeerQueue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TimerLateness)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-32s %14s %14s %10s\n", "case (time in its unit)", "ours", "peer", "ours/peer");
    for (const auto& [name, time] : reporter.times) {
        if (name.rfind("Ours", 0) != 0) continue;
        const auto peer = reporter.times.find("Peer" + name.substr(4));
        if (peer == reporter.times.end()) continue;
        std::printf("%-32s %14.1f %14.1f %10.2f\n", name.substr(4).c_str(), time, peer->second, time / peer->second);
    }
    return 0;
}

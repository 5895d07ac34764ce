// The script Mutex uncontended beside pthread_mutex_t; the hand-over of a Mutex and Condition
// between two workers beside std::mutex with std::condition_variable; a safepoint task while 1 to
// 8 other isolates run and poll, beside the same task on a bare safepoint manager.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ConditionObject.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/MutexObject.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCThreadScope.h"
#include "vm/threads/Safepoint.h"

namespace {

class BenchIsolate : public Isolate {
public:
    using Isolate::Isolate;
    static Isolate* make(int32_t id, int32_t parentId, Aggregate* aggregate) {
        return new BenchIsolate(id, parentId, aggregate);
    }
    Atom newWorkerObject(WorkerHost&) override { return kNullAtom; }
    void doRun() override {}
};

// A host that needs no wrappers: the benchmarks call the shared states directly.
class BenchHost : public WorkerHost {
public:
    using WorkerHost::WorkerHost;
    ByteArrayData* asByteArray(Atom) override { return nullptr; }
    MutexObject* asMutex(Atom) override { return nullptr; }
    ConditionObject* asCondition(Atom) override { return nullptr; }
    Atom findWrapper(const FixedHeapRCObject*) override { return kEmptyAtom; }
    void registerWrapper(const FixedHeapRCObject*, Atom) override {}
    Atom newMutexWrapper(MutexObject::State*) override { return kNullAtom; }
    Atom newConditionWrapper(ConditionObject::State*) override { return kNullAtom; }
    Atom newByteArrayOver(ByteArrayBuffer*, bool) override { return kNullAtom; }
    Atom newWorkerVector() override { return kNullAtom; }
    void appendWorker(Atom, Atom) override {}
};

// A collector, engine and host on the calling thread, bound to an isolate of the aggregate.
struct BenchWorld {
    BenchWorld(Aggregate* aggregate, Isolate* isolate)
        : gc(zvm::GCHeap::instance(), zvm::GCConfig()), scope(&gc), core(&gc), host(&core, nullptr),
          m_aggregate(aggregate), m_isolate(isolate) {
        aggregate->setIsolateCore(&core, isolate);
    }
    ~BenchWorld() { m_aggregate->detachCore(m_isolate); }
    zvm::GC gc;
    zvm::GCThreadScope scope;
    TestZvmCore core;
    BenchHost host;

private:
    Aggregate* m_aggregate;
    Isolate* m_isolate;
};

struct Workers {
    Workers() {
        zvm::GCHeapConfig config;
        config.initialSize = 0;
        zvm::GCHeap::init(config);
        aggregate = FixedHeapRef<Aggregate>(new Aggregate(&BenchIsolate::make));
        primordial = FixedHeapRef<Isolate>(aggregate->newIsolate(nullptr));
    }
    ~Workers() {
        for (auto& isolate : isolates) aggregate->stateTransition(isolate.get(), Isolate::kTerminated);
        aggregate->stateTransition(primordial.get(), Isolate::kTerminated);
        aggregate->waitForAllIsolates();
        isolates.clear();
        primordial.clear();
        aggregate.clear();
        zvm::GCHeap::destroy();
    }
    Isolate* newIsolate() {
        isolates.emplace_back(aggregate->newIsolate(primordial.get()));
        return isolates.back().get();
    }
    FixedHeapRef<Aggregate> aggregate;
    FixedHeapRef<Isolate> primordial;
    std::vector<FixedHeapRef<Isolate>> isolates;
};

void OursMutexUncontended(benchmark::State& state) {
    Workers workers;
    {
        BenchWorld world(workers.aggregate.get(), workers.primordial.get());
        FixedHeapRef<MutexObject::State> mutex(new MutexObject::State());
        for (auto _ : state) {
            mutex->lock(world.host);
            mutex->unlock(world.host);
        }
    }
}
BENCHMARK(OursMutexUncontended)->UseRealTime();

void PeerPthreadMutexUncontended(benchmark::State& state) {
    pthread_mutex_t mutex;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex, &attributes);
    for (auto _ : state) {
        pthread_mutex_lock(&mutex);
        benchmark::ClobberMemory();
        pthread_mutex_unlock(&mutex);
    }
    pthread_mutex_destroy(&mutex);
    pthread_mutexattr_destroy(&attributes);
}
BENCHMARK(PeerPthreadMutexUncontended)->UseRealTime();

// Two workers take turns: each waits on the condition until the shared turn is its own, flips
// it and notifies. One iteration is one round trip.
void OursHandOver(benchmark::State& state) {
    Workers workers;
    Isolate* other = workers.newIsolate();
    BenchWorld world(workers.aggregate.get(), workers.primordial.get());
    FixedHeapRef<MutexObject::State> mutex(new MutexObject::State());
    FixedHeapRef<ConditionObject::State> shared(new ConditionObject::State(mutex.get()));
    ConditionObject condition;
    condition.adopt(shared.get());
    int turn = 0;
    bool stop = false;
    std::thread partner([&] {
        BenchWorld mine(workers.aggregate.get(), other);
        ConditionObject theirs;
        theirs.adopt(shared.get());
        mutex->lock(mine.host);
        for (;;) {
            while (turn != 1 && !stop) theirs.wait(mine.host, -1);
            if (stop) break;
            turn = 0;
            theirs.notify(mine.host);
        }
        mutex->unlock(mine.host);
    });
    mutex->lock(world.host);
    for (auto _ : state) {
        turn = 1;
        condition.notify(world.host);
        while (turn != 0) condition.wait(world.host, -1);
    }
    stop = true;
    condition.notify(world.host);
    mutex->unlock(world.host);
    partner.join();
}
BENCHMARK(OursHandOver)->UseRealTime();

void PeerStdHandOver(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable condition;
    int turn = 0;
    bool stop = false;
    std::thread partner([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            condition.wait(lock, [&] { return turn == 1 || stop; });
            if (stop) break;
            turn = 0;
            condition.notify_one();
        }
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (auto _ : state) {
            turn = 1;
            condition.notify_one();
            condition.wait(lock, [&] { return turn == 0; });
        }
        stop = true;
        condition.notify_one();
    }
    partner.join();
}
BENCHMARK(PeerStdHandOver)->UseRealTime();

class EmptyTask : public SafepointTask {
public:
    void run() override {}
};

// Threads of `count` other isolates poll for safepoint requests while the requester runs tasks.
template <class Request>
void runSafepoints(benchmark::State& state, SafepointManager& manager, Request request) {
    const auto count = static_cast<int>(state.range(0));
    std::atomic<bool> stop{false};
    std::atomic<int> entered{0};
    std::vector<std::thread> others;
    for (int i = 0; i < count; ++i) {
        others.emplace_back([&, i] {
            std::atomic<uint32_t> word{0};
            SafepointRecordScope scope(&manager, &word, i + 2);
            ++entered;
            while (!stop.load(std::memory_order_relaxed)) serveSafepointRequest(word);
        });
    }
    while (entered.load() < count) std::this_thread::yield();
    {
        SafepointRecordScope own(&manager, nullptr, 1);
        EmptyTask task;
        for (auto _ : state) request(task);
    }
    stop = true;
    for (auto& t : others) t.join();
}

void OursAggregateSafepoint(benchmark::State& state) {
    Workers workers;
    Aggregate* aggregate = workers.aggregate.get();
    for (int64_t i = 0; i < state.range(0); ++i) workers.newIsolate();
    runSafepoints(state, aggregate->safepoints(),
                  [aggregate](SafepointTask& task) { aggregate->runSafepointTask(task); });
}
BENCHMARK(OursAggregateSafepoint)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void PeerBareSafepoint(benchmark::State& state) {
    SafepointManager manager;
    runSafepoints(state, manager, [&manager](SafepointTask& task) { manager.requestSafepointTask(task); });
}
BENCHMARK(PeerBareSafepoint)->DenseRange(1, 8)->UseRealTime()->Unit(benchmark::kMicrosecond);

void PrintRatio(const benchreport::CRatioReporter& r, const std::string& what, const std::string& ours,
                const std::string& peer) {
    const double a = r.medianRealSeconds(ours), b = r.medianRealSeconds(peer);
    if (a > 0 && b > 0) std::printf("%-52s %12.3g %12.3g %8.2f\n", what.c_str(), a, b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    std::printf("\n%-52s %12s %12s %8s\n", "median seconds per iteration", "ours", "peer", "ours/peer");
    PrintRatio(reporter, "script Mutex vs pthread_mutex_t, uncontended", "OursMutexUncontended/real_time",
               "PeerPthreadMutexUncontended/real_time");
    PrintRatio(reporter, "Mutex+Condition hand-over vs std::mutex+cv", "OursHandOver/real_time",
               "PeerStdHandOver/real_time");
    for (int n = 1; n <= 8; ++n) {
        PrintRatio(reporter, "safepoint task, " + std::to_string(n) + " isolate(s), vs bare manager",
                   "OursAggregateSafepoint/" + std::to_string(n) + "/real_time",
                   "PeerBareSafepoint/" + std::to_string(n) + "/real_time");
    }
    benchmark::Shutdown();
    return 0;
}

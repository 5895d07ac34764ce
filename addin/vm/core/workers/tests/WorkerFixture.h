#pragma once
// Worlds for the worker tests: each World is a collector, an engine and a WorkerHost entered on
// the thread that makes it. Wrappers are plain objects whose atoms are their addresses, errors
// come back as error codes ("vm/core/testing/ErrorCodes.h"), and a test isolate runs a body the test
// gives it on its VMThread, in a World of its own.

#include <gtest/gtest.h>

#include <condition_variable>
#include <csetjmp>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/Exception.h"
#include "vm/core/ExceptionFrame.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArray.h"
#include "vm/core/testing/ErrorCodes.h"
#include "vm/core/testing/TestZvmCore.h"
#include "vm/core/workers/Aggregate.h"
#include "vm/core/workers/ConditionObject.h"
#include "vm/core/workers/Isolate.h"
#include "vm/core/workers/MutexObject.h"
#include "vm/core/workers/WorkerHost.h"
#include "vm/memory/GC.h"
#include "vm/memory/GCHeap.h"
#include "vm/memory/GCRoot.h"
#include "vm/memory/GCThreadScope.h"

class TestWorkerHost : public WorkerHost {
public:
    explicit TestWorkerHost(ZvmCore* core)
        : WorkerHost(core, nullptr), m_arrayRoot(core->gc(), m_arrays, sizeof m_arrays) {}

    bool workersSupported() const override { return supported; }
    ByteArrayData* asByteArray(Atom value) override {
        for (ByteArray* a : m_arrays) {
            if (a != nullptr && atomOf(a) == value) return &a->data();
        }
        return nullptr;
    }
    MutexObject* asMutex(Atom value) override { return find(m_mutexes, value); }
    ConditionObject* asCondition(Atom value) override { return find(m_conditions, value); }
    Atom findWrapper(const FixedHeapRCObject* state) override {
        auto it = m_wrappers.find(state);
        return it == m_wrappers.end() ? kEmptyAtom : it->second;
    }
    void registerWrapper(const FixedHeapRCObject* state, Atom wrapper) override { m_wrappers[state] = wrapper; }
    Atom newMutexWrapper(MutexObject::State* state) override {
        MutexObject* m = add(m_mutexes);
        m->adopt(state);
        registerWrapper(state, atomOf(m));
        return atomOf(m);
    }
    Atom newConditionWrapper(ConditionObject::State* state) override {
        ConditionObject* c = add(m_conditions);
        c->adopt(state);
        registerWrapper(state, atomOf(c));
        return atomOf(c);
    }
    // Vectors are lists of atoms here; a vector's atom is its index + 1 as an integer.
    Atom newWorkerVector() override {
        vectors.emplace_back();
        return intToAtomFast(static_cast<int64_t>(vectors.size()));
    }
    void appendWorker(Atom vector, Atom worker) override {
        vectors[static_cast<size_t>(atomToInt(vector) - 1)].push_back(worker);
    }
    Atom newByteArrayOver(ByteArrayBuffer* buffer, bool) override {
        return atomOf(keep(new (core()->gc()) ByteArray(core(), buffer)));
    }

    // What the script constructors would make.
    Atom newMutex() {
        MutexObject* m = add(m_mutexes);
        m->ctor(*this, atomOf(m));
        return atomOf(m);
    }
    Atom newCondition(Atom mutex) {
        ConditionObject* c = add(m_conditions);
        c->ctor(*this, atomOf(c), mutex);
        return atomOf(c);
    }
    ByteArray* newByteArray() { return keep(new (core()->gc()) ByteArray(core())); }
    ByteArray* keep(ByteArray* array) {
        for (ByteArray*& slot : m_arrays) {
            if (slot == nullptr) {
                slot = array;
                return array;
            }
        }
        ADD_FAILURE() << "too many byte arrays in one test";
        return array;
    }

    template <class T>
    static Atom atomOf(T* object) {
        return reinterpret_cast<Atom>(object) | kObjectType;
    }

    bool supported = true;
    std::vector<std::vector<Atom>> vectors;

private:
    template <class T>
    static T* find(std::vector<std::unique_ptr<T>>& list, Atom value) {
        for (auto& object : list) {
            if (atomOf(object.get()) == value) return object.get();
        }
        return nullptr;
    }
    template <class T>
    static T* add(std::vector<std::unique_ptr<T>>& list) {
        list.push_back(std::make_unique<T>());
        return list.back().get();
    }

    ByteArray* m_arrays[32] = {};
    zvm::GCRoot m_arrayRoot;
    std::vector<std::unique_ptr<MutexObject>> m_mutexes;
    std::vector<std::unique_ptr<ConditionObject>> m_conditions;
    std::map<const FixedHeapRCObject*, Atom> m_wrappers;
};

// A collector, an engine and a host, entered on the making thread, optionally bound to an isolate.
// With QUENTH_ADDIN_GC=greedy the collector collects at every allocation.
struct World {
    static zvm::GCConfig collectorConfig() {
        zvm::GCConfig config;
        const char* mode = std::getenv("QUENTH_ADDIN_GC");
        if (mode != nullptr && std::string_view(mode) == "greedy") config.mode = zvm::GCConfig::kGreedy;
        return config;
    }
    explicit World(Isolate* isolate = nullptr)
        : gc(zvm::GCHeap::instance(), collectorConfig()), scope(&gc), core(new TestZvmCore(&gc)), host(core.get()) {
        if (isolate != nullptr) {
            isolate->aggregate()->setIsolateCore(core.get(), isolate);
            bound = isolate;
        }
    }
    ~World() {
        if (bound != nullptr) {
            bound->aggregate()->detachCore(bound);
            bound->aggregate()->isolateExited(bound);
        }
    }
    zvm::GC gc;
    zvm::GCThreadScope scope;
    std::unique_ptr<TestZvmCore> core;
    TestWorkerHost host;
    Isolate* bound = nullptr;
};

// What a body threw: the error code (or the thrown integer) and the exception flags.
struct Thrown {
    bool thrown = false;
    int64_t code = 0;
    uint32_t flags = 0;
};

template <class Body>
Thrown catchThrown(ZvmCore* core, Body&& body) {
    Thrown result;
    ExceptionFrame frame;
    frame.beginTry(core);
    if (setjmp(frame.jumpBuffer) == 0) {
        body();
        frame.endTry();
        return result;
    }
    frame.beginCatch();
    Exception* e = core->pendingException();
    result.thrown = true;
    result.code = atomKind(e->value()) == kIntegerType ? atomToInt(e->value()) : -1;
    result.flags = e->flags();
    return result;
}

class TestIsolate : public Isolate {
public:
    TestIsolate(int32_t id, int32_t parentId, Aggregate* aggregate) : Isolate(id, parentId, aggregate) {}

    static Isolate* make(int32_t id, int32_t parentId, Aggregate* aggregate) {
        return new TestIsolate(id, parentId, aggregate);
    }

    // A worker object is its isolate's address; it becomes the world's wrapper for the isolate.
    Atom newWorkerObject(WorkerHost& host) override {
        const Atom worker = reinterpret_cast<Atom>(this) | kObjectType;
        host.registerWrapper(this, worker);
        ++workerObjectsMade;
        return worker;
    }
    void doRun() override {
        ran = true;
        if (body) {
            {
                World world(this);
                body(world);
            }
        } else {
            getAggregateExit();
        }
    }
    void stateChanged(int32_t state) override {
        {
            std::lock_guard<std::mutex> lock(m_statesLock);
            states.push_back(state);
            m_statesChanged.notify_all();
        }
        if (onState) onState(state);
    }
    void waitForState(int32_t state) {
        std::unique_lock<std::mutex> lock(m_statesLock);
        m_statesChanged.wait(lock, [&] {
            for (int32_t s : states) {
                if (s == state) return true;
            }
            return false;
        });
    }

    std::function<void(World&)> body;
    // Called under the aggregate's lock after each change.
    std::function<void(int32_t)> onState;
    std::atomic<bool> ran{false};
    int workerObjectsMade = 0;
    std::vector<int32_t> states;  // guarded by m_statesLock

private:
    void getAggregateExit() { aggregate()->isolateExited(this); }
    std::mutex m_statesLock;
    std::condition_variable m_statesChanged;
};

// A page heap, an aggregate whose primordial isolate runs on the test thread in its own World,
// and error codes as integers.
class WorkerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        zvm::GCHeapConfig heapConfig;
        heapConfig.initialSize = 0;
        zvm::GCHeap::init(heapConfig);
        aggregate = FixedHeapRef<Aggregate>(new Aggregate(&TestIsolate::make));
        primordial = FixedHeapRef<Isolate>(aggregate->newIsolate(nullptr));
        aggregate->stateTransition(primordial.get(), Isolate::kRunning);
        main = std::make_unique<World>(primordial.get());
    }
    void TearDown() override {
        for (Isolate* isolate : m_stopped) aggregate->stateTransition(isolate, Isolate::kTerminated);
        aggregate->beginShutdown();
        main.reset();
        aggregate->waitForAllIsolates();
        workers.clear();
        primordial.clear();
        aggregate.clear();
        zvm::GCHeap::destroy();
    }

    TestIsolate* newWorker() {
        auto* isolate = static_cast<TestIsolate*>(aggregate->newIsolate(primordial.get()));
        workers.emplace_back(isolate);
        return isolate;
    }
    // Tells a worker that never runs to stop, as a termination request does; it ends with the test.
    void stop(TestIsolate* isolate) {
        aggregate->stateTransition(isolate, Isolate::kFinishing);
        m_stopped.push_back(isolate);
    }
    WorkerHost& host() { return main->host; }
    TestWorkerHost& testHost() { return main->host; }
    ZvmCore* core() { return main->core.get(); }

    ErrorCodesScope errorCodes;
    FixedHeapRef<Aggregate> aggregate;
    FixedHeapRef<Isolate> primordial;
    std::unique_ptr<World> main;
    std::vector<FixedHeapRef<Isolate>> workers;

private:
    std::vector<Isolate*> m_stopped;
};

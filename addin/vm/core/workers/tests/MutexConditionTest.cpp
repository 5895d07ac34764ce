// The shared Mutex and Condition across workers: re-entry, the queue, the errors, the waits and
// their limits, interruption, and the domain-memory compare-and-exchange.
#include "WorkerFixture.h"

#include <cmath>
#include <limits>
#include <string>

#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodFrame.h"
#include "vm/core/workers/MemoryIntrinsics.h"

namespace {

using MutexConditionTest = WorkerFixture;

// Runs body on a thread of its own with a World bound to a new worker isolate.
template <class Body>
std::thread inWorker(TestIsolate* isolate, Body body) {
    return std::thread([isolate, body] {
        World world(isolate);
        body(world);
    });
}

TEST_F(MutexConditionTest, ReentryCountsHoldsAndTheLastUnlockFreesTheMutex) {
    MutexObject* mutex = testHost().asMutex(testHost().newMutex());
    MutexObject::State* state = mutex->state();
    mutex->lock(host());
    mutex->lock(host());
    EXPECT_TRUE(mutex->tryLock(host()));
    EXPECT_EQ(state->holdCount(), 3u);
    mutex->unlock(host());
    mutex->unlock(host());
    EXPECT_TRUE(state->isLocked());
    bool otherGotIt = true;
    inWorker(newWorker(), [&](World& world) { otherGotIt = state->tryLock(world.host); }).join();
    EXPECT_FALSE(otherGotIt);
    mutex->unlock(host());
    EXPECT_FALSE(state->isLocked());
    inWorker(newWorker(), [&](World& world) {
        otherGotIt = state->tryLock(world.host);
        state->unlock(world.host);
    }).join();
    EXPECT_TRUE(otherGotIt);
}

TEST_F(MutexConditionTest, TryLockIsFalseWhileAnyoneIsQueuedEvenForTheOwner) {
    MutexObject* mutex = testHost().asMutex(testHost().newMutex());
    MutexObject::State* state = mutex->state();
    mutex->lock(host());
    std::atomic<bool> queuedGotIt{false};
    std::thread queued = inWorker(newWorker(), [&](World& world) {
        state->lock(world.host);
        queuedGotIt = true;
        state->unlock(world.host);
    });
    while (state->lockMonitor().waiters() != 1) std::this_thread::yield();
    EXPECT_FALSE(mutex->tryLock(host()));
    bool thirdGotIt = true;
    inWorker(newWorker(), [&](World& world) { thirdGotIt = state->tryLock(world.host); }).join();
    EXPECT_FALSE(thirdGotIt);
    mutex->unlock(host());
    queued.join();
    EXPECT_TRUE(queuedGotIt.load());
    EXPECT_FALSE(state->isLocked());
}

TEST_F(MutexConditionTest, ErrorsByClassAndId) {
    Atom mutexAtom = testHost().newMutex();
    MutexObject* mutex = testHost().asMutex(mutexAtom);
    ConditionObject* condition = testHost().asCondition(testHost().newCondition(mutexAtom));
    struct Case {
        const char* what;
        std::function<void()> call;
        int32_t classIndex;
        int32_t id;
    };
    const Case cases[] = {
        {"unlock by a non-owner", [&] { mutex->unlock(host()); }, kIllegalOperationErrorClassIndex, 1514},
        {"wait(-2)", [&] { condition->wait(host(), -2); }, kArgumentErrorClassIndex, 1515},
        {"wait by a non-owner", [&] { condition->wait(host(), 0); }, kIllegalOperationErrorClassIndex, 1518},
        {"notify by a non-owner", [&] { condition->notify(host()); }, kIllegalOperationErrorClassIndex, 1516},
        {"notifyAll by a non-owner", [&] { condition->notifyAll(host()); }, kIllegalOperationErrorClassIndex, 1517},
        {"Condition(null)", [&] { testHost().newCondition(kNullAtom); }, kArgumentErrorClassIndex, 2007},
        {"Condition(a non-Mutex)", [&] { testHost().newCondition(intToAtomFast(3)); }, kArgumentErrorClassIndex, 2007},
        {"Mutex() unsupported",
         [&] {
             testHost().supported = false;
             testHost().newMutex();
         },
         kErrorClassIndex, 1520},
        {"Condition() unsupported", [&] { testHost().newCondition(mutexAtom); }, kErrorClassIndex, 1519},
    };
    for (const Case& c : cases) {
        const Thrown thrown = catchThrown(core(), c.call);
        EXPECT_EQ(thrown.code, errorCode(c.classIndex, c.id)) << c.what;
    }
}

TEST_F(MutexConditionTest, WaitLimitsInWholeMilliseconds) {
    const struct {
        double timeout;
        int32_t ms;
    } cases[] = {
        {-1, -1},
        {0, 0},
        {0.2, 1},
        {1.5, 2},
        {2147483647, 2147483647},
        {2147483647.5, ConditionObject::kLongestWaitMs},
        {1e10, ConditionObject::kLongestWaitMs},
        {std::numeric_limits<double>::infinity(), ConditionObject::kLongestWaitMs},
        {std::nan(""), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ConditionObject::waitMilliseconds(c.timeout), c.ms) << c.timeout;
}

TEST_F(MutexConditionTest, WaitZeroTimesOutAtOnceAndTakesBackEveryHold) {
    Atom mutexAtom = testHost().newMutex();
    MutexObject* mutex = testHost().asMutex(mutexAtom);
    ConditionObject* condition = testHost().asCondition(testHost().newCondition(mutexAtom));
    mutex->lock(host());
    mutex->lock(host());
    EXPECT_TRUE(condition->wait(host(), 0));
    EXPECT_TRUE(mutex->state()->ownedByCaller());
    EXPECT_EQ(mutex->state()->holdCount(), 2u);
    mutex->unlock(host());
    mutex->unlock(host());
    EXPECT_FALSE(mutex->state()->isLocked());
}

// -1 waits without limit; a limit past 32 bits waits as long as it can rather than not at all.
TEST_F(MutexConditionTest, ALongOrNoLimitWaitsUntilNotified) {
    for (double limit : {-1.0, 1e10}) {
        Atom mutexAtom = testHost().newMutex();
        MutexObject::State* mutex = testHost().asMutex(mutexAtom)->state();
        ConditionObject* condition = testHost().asCondition(testHost().newCondition(mutexAtom));
        ConditionObject::State* shared = condition->state();
        std::atomic<int> result{-1};
        std::thread waiter = inWorker(newWorker(), [&](World& world) {
            auto* mine = world.host.asCondition(world.host.newConditionWrapper(shared));
            mutex->lock(world.host);
            result = mine->wait(world.host, limit) ? 1 : 0;
            EXPECT_TRUE(mutex->ownedByCaller());
            mutex->unlock(world.host);
        });
        while (shared->monitor().waiters() != 1) std::this_thread::yield();
        mutex->lock(host());
        condition->notify(host());
        mutex->unlock(host());
        waiter.join();
        EXPECT_EQ(result.load(), 0) << limit;
    }
}

TEST_F(MutexConditionTest, LockWithoutAnIsolateStillLocks) {
    MutexObject::State* state = testHost().asMutex(testHost().newMutex())->state();
    std::atomic<bool> locked{false}, release{false};
    Thrown unlockError;
    std::thread outside([&] {
        World world;  // an engine outside every worker
        state->lock(world.host);
        locked = true;
        while (!release.load()) std::this_thread::yield();
        unlockError = catchThrown(world.core.get(), [&] { state->unlock(world.host); });
    });
    while (!locked.load()) std::this_thread::yield();
    EXPECT_TRUE(state->isLocked());
    EXPECT_FALSE(state->tryLock(host()));
    release = true;
    outside.join();
    EXPECT_FALSE(unlockError.thrown);
    EXPECT_FALSE(state->isLocked());
}

// A worker told to stop leaves a lock queue or a condition wait with the exit error.
TEST_F(MutexConditionTest, TerminatingAWorkerEndsItsBlockingWaitWithTheExitError) {
    for (bool inCondition : {false, true}) {
        Atom mutexAtom = testHost().newMutex();
        MutexObject* mutex = testHost().asMutex(mutexAtom);
        ConditionObject::State* shared = testHost().asCondition(testHost().newCondition(mutexAtom))->state();
        TestIsolate* worker = newWorker();
        Thrown thrown;
        std::atomic<bool> heldLock{true};
        worker->body = [&](World& world) {
            thrown = catchThrown(world.core.get(), [&] {
                if (inCondition) {
                    mutex->state()->lock(world.host);
                    world.host.asCondition(world.host.newConditionWrapper(shared))->wait(world.host, -1);
                } else {
                    mutex->state()->lock(world.host);
                }
            });
            heldLock = mutex->state()->ownedByCaller();
        };
        if (!inCondition) mutex->lock(host());
        ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
        ConditionMonitor& blockedOn = inCondition ? shared->monitor() : mutex->state()->lockMonitor();
        while (blockedOn.waiters() != 1) std::this_thread::yield();
        EXPECT_TRUE(aggregate->requestIsolateExit(worker->id(), host()));
        worker->waitForState(Isolate::kTerminated);
        aggregate->joinIsolateThread(worker);
        EXPECT_EQ(thrown.code, errorCode(kErrorClassIndex, Aggregate::kTerminatedError)) << inCondition;
        EXPECT_EQ(thrown.flags & Aggregate::kTerminationFlags, Aggregate::kTerminationFlags);
        EXPECT_FALSE(heldLock.load());
        if (!inCondition) mutex->unlock(host());
        EXPECT_FALSE(mutex->state()->isLocked());
    }
}

// The head of the queue is told to stop just as the mutex comes free: the next in line must get
// the mutex, not wait for a hand-over that never comes.
TEST_F(MutexConditionTest, AHeadThatLeavesTheQueueHandsItOn) {
    MutexObject* mutex = testHost().asMutex(testHost().newMutex());
    MutexObject::State* state = mutex->state();
    ConditionMonitor& queue = state->lockMonitor();
    mutex->lock(host());
    TestIsolate* head = newWorker();
    Thrown headThrown;
    head->body = [&](World& world) { headThrown = catchThrown(world.core.get(), [&] { state->lock(world.host); }); };
    ASSERT_TRUE(aggregate->spawnIsolateThread(head));
    while (queue.waiters() != 1) std::this_thread::yield();
    std::atomic<bool> nextGotIt{false};
    std::thread next = inWorker(newWorker(), [&](World& world) {
        state->lock(world.host);
        nextGotIt = true;
        state->unlock(world.host);
    });
    while (queue.waiters() != 2) std::this_thread::yield();
    // Both wake-ups, the release and the interruption, reach the waiters together.
    queue.monitor().lock();
    mutex->unlock(host());
    EXPECT_TRUE(aggregate->requestIsolateExit(head->id(), host()));
    queue.monitor().unlock();
    next.join();
    EXPECT_TRUE(nextGotIt.load());
    head->waitForState(Isolate::kTerminated);
    aggregate->joinIsolateThread(head);
    EXPECT_EQ(headThrown.code, errorCode(kErrorClassIndex, Aggregate::kTerminatedError));
}

TEST_F(MutexConditionTest, ADyingWrapperReleasesItsOwnersHolds) {
    auto wrapper = std::make_unique<MutexObject>();
    wrapper->ctor(host(), TestWorkerHost::atomOf(wrapper.get()));
    FixedHeapRef<MutexObject::State> state(wrapper->state());
    wrapper->lock(host());
    wrapper->lock(host());
    wrapper.reset();
    EXPECT_FALSE(state->isLocked());
    EXPECT_TRUE(state->tryLock(host()));
    state->unlock(host());
}

struct SpanRecorder : zvm::PlayerTelemetry {
    uint64_t GetTime() override { return ++now; }
    void WriteStringMetric(const char*, const char*) override {}
    void WriteSpan(const char* name, uint64_t, bool) override { spans.emplace_back(name); }
    uint64_t now = 0;
    std::vector<std::string> spans;
};

TEST_F(MutexConditionTest, LockTryLockAndWaitRecordTheirSpans) {
    SpanRecorder telemetry;
    telemetry.active = true;
    main->gc.setTelemetry(&telemetry);
    Atom mutexAtom = testHost().newMutex();
    MutexObject* mutex = testHost().asMutex(mutexAtom);
    ConditionObject* condition = testHost().asCondition(testHost().newCondition(mutexAtom));
    mutex->lock(host());
    EXPECT_TRUE(mutex->tryLock(host()));
    EXPECT_TRUE(condition->wait(host(), 0));
    mutex->unlock(host());
    mutex->unlock(host());
    main->gc.setTelemetry(nullptr);
    // The wait takes its mutex back without a lock span of its own.
    const std::vector<std::string> expected = {".player.mutex.lock", ".player.mutex.trylock", ".player.condition.wait"};
    EXPECT_EQ(telemetry.spans, expected);
    EXPECT_EQ(telemetry.nesting, 0);
}

TEST_F(MutexConditionTest, Casi32OnDomainMemory) {
    Domain* domain = Domain::newDomain(core(), nullptr);
    DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
    void* held[2] = {domain, env};
    zvm::GCRoot root(&main->gc, held, sizeof held);
    ExecContext context;
    context.domainEnv = env;
    MethodFrame frame;
    frame.envOrContext = reinterpret_cast<uintptr_t>(&context) | MethodFrame::kExplicitContext;
    core()->setCurrentMethodFrame(&frame);
    const int32_t last = static_cast<int32_t>(env->memorySize()) - 4;
    EXPECT_EQ(casi32(host(), 0, 0, 1), 0);
    EXPECT_EQ(*reinterpret_cast<int32_t*>(env->memoryBase()), 1);
    EXPECT_EQ(casi32(host(), 0, 0, 7), 1);  // not expected: unchanged
    EXPECT_EQ(*reinterpret_cast<int32_t*>(env->memoryBase()), 1);
    EXPECT_EQ(casi32(host(), last, 0, 9), 0);
    for (int32_t address : {2, last + 4, -4}) {
        EXPECT_EQ(catchThrown(core(), [&] { casi32(host(), address, 0, 1); }).code,
                  errorCode(kRangeErrorClassIndex, kCasRangeError))
            << address;
    }
    core()->setCurrentMethodFrame(nullptr);
    EXPECT_EQ(catchThrown(core(), [&] { casi32(host(), 0, 0, 1); }).code,
              errorCode(kRangeErrorClassIndex, kCasRangeError));
    mfence();
}

}  // namespace

// Isolate ids, the isolate state machine, termination and shutdown, on real VMThreads.
#include "WorkerFixture.h"

#include "vm/core/workers/Worker.h"

namespace {

using IsolateTest = WorkerFixture;

TEST_F(IsolateTest, IdsCountFromOneAndWrapPastTheLastOverIdsInUse) {
    EXPECT_EQ(primordial->id(), 1);
    EXPECT_EQ(primordial->parentId(), 0);
    EXPECT_TRUE(primordial->isPrimordial());
    TestIsolate* second = newWorker();
    TestIsolate* third = newWorker();
    EXPECT_EQ(second->id(), 2);
    EXPECT_EQ(third->id(), 3);
    EXPECT_EQ(second->parentId(), 1);
    EXPECT_FALSE(second->isPrimordial());

    aggregate->setNextIdForTesting(0x7FFFFFFE);
    EXPECT_EQ(newWorker()->id(), 0x7FFFFFFE);
    // Past the last id the counter starts at 1 again and skips 1, 2 and 3, still in the table.
    const int32_t expected[] = {4, 5};
    for (int32_t id : expected) EXPECT_EQ(newWorker()->id(), id);
    // The wrapped counter comes round to the top again and skips 0x7FFFFFFE, still in use.
    aggregate->setNextIdForTesting(0x7FFFFFFD);
    EXPECT_EQ(newWorker()->id(), 0x7FFFFFFD);
    EXPECT_EQ(newWorker()->id(), 6);
}

// An engine bound to an isolate answers that isolate's id, on the worker's own thread too.
TEST_F(IsolateTest, AnEngineAnswersTheIdOfTheIsolateItRunsFor) {
    EXPECT_EQ(main->core->getIsolateId(), primordial->id());
    TestIsolate* worker = newWorker();
    std::atomic<int32_t> seen{0};
    worker->body = [&](World& world) { seen = world.core->getIsolateId(); };
    ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
    worker->waitForState(Isolate::kTerminated);
    aggregate->joinIsolateThread(worker);
    EXPECT_EQ(seen.load(), worker->id());
    EXPECT_NE(worker->id(), primordial->id());
}

// A ready toplevel moves a starting isolate to running and leaves every other state alone.
TEST_F(IsolateTest, AReadyToplevelMovesOnlyAStartingIsolateToRunning) {
    struct Row {
        int32_t before;
        int32_t after;
    };
    const Row rows[] = {{Isolate::kNew, Isolate::kNew},
                        {Isolate::kCanStart, Isolate::kCanStart},
                        {Isolate::kStarting, Isolate::kRunning},
                        {Isolate::kRunning, Isolate::kRunning},
                        {Isolate::kFinishing, Isolate::kFinishing},
                        {Isolate::kTerminated, Isolate::kTerminated}};
    for (const Row& r : rows) {
        TestIsolate* worker = newWorker();
        if (r.before != Isolate::kNew) aggregate->stateTransition(worker, r.before);
        EXPECT_EQ(aggregate->toplevelReady(worker), r.before == Isolate::kStarting) << r.before;
        EXPECT_EQ(aggregate->queryState(worker), r.after) << r.before;
        if (r.after != Isolate::kTerminated) stop(worker);
    }
    // The primordial isolate runs already.
    EXPECT_FALSE(aggregate->toplevelReady(primordial.get()));
}

TEST_F(IsolateTest, AWorkerInterruptedBeforeItsThreadRanEndsTerminatedWithoutRunning) {
    TestIsolate* worker = newWorker();
    worker->interrupt();
    ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
    worker->waitForState(Isolate::kTerminated);
    EXPECT_FALSE(worker->ran.load());
    EXPECT_EQ(aggregate->queryState(worker), Isolate::kTerminated);
}

TEST_F(IsolateTest, TerminatingAWorkerThatNeverStartedIsFalseAndLeavesItNew) {
    TestIsolate* worker = newWorker();
    Worker wrapper(worker);
    EXPECT_STREQ(wrapper.state(), "new");
    EXPECT_FALSE(wrapper.terminate(host()));
    EXPECT_EQ(aggregate->queryState(worker), Isolate::kNew);
    EXPECT_FALSE(worker->isInterrupted());
    EXPECT_STREQ(Worker(nullptr).state(), "aborted");
    EXPECT_FALSE(Worker(nullptr).terminate(host()));
    // The primordial worker cannot be terminated. (No object with a destructor inside a throw.)
    Worker primordialWorker(primordial.get());
    EXPECT_EQ(catchThrown(core(), [&] { primordialWorker.terminate(host()); }).code,
              errorCode(kIllegalOperationErrorClassIndex, Worker::kPrimordialTerminateError));
}

TEST_F(IsolateTest, StartRefusesAWorkerThatIsNotNewOrNotTheCallers) {
    TestIsolate* worker = newWorker();
    ByteArray* program = testHost().newByteArray();
    const uint8_t code[] = {1, 2, 3};
    program->appendBytes(code, 3);
    Worker wrapper(worker);
    wrapper.start(host(), program);
    worker->waitForState(Isolate::kTerminated);
    EXPECT_EQ(worker->codeLength(), 3u);
    EXPECT_EQ(worker->code()[2], 3);
    EXPECT_STREQ(wrapper.state(), "terminated");
    EXPECT_EQ(catchThrown(core(), [&] { wrapper.start(host(), program); }).code,
              errorCode(kIllegalOperationErrorClassIndex, Worker::kNotNewError));
    // A worker made by another isolate.
    auto* orphan = static_cast<TestIsolate*>(aggregate->newIsolate(worker));
    workers.emplace_back(orphan);
    Worker orphanWorker(orphan);
    EXPECT_EQ(catchThrown(core(), [&] { orphanWorker.start(host(), program); }).code,
              errorCode(kIllegalOperationErrorClassIndex, Worker::kNotParentError));
}

TEST_F(IsolateTest, AWorkerTerminatingItselfGetsTheExitErrorThatNoHandlerCatches) {
    TestIsolate* worker = newWorker();
    Thrown thrown;
    worker->body = [&](World& world) {
        thrown = catchThrown(world.core.get(), [&] { aggregate->requestIsolateExit(worker->id(), world.host); });
    };
    ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
    worker->waitForState(Isolate::kTerminated);
    aggregate->joinIsolateThread(worker);
    EXPECT_TRUE(thrown.thrown);
    EXPECT_EQ(thrown.code, errorCode(kErrorClassIndex, Aggregate::kTerminatedError));
    EXPECT_EQ(thrown.flags & Aggregate::kTerminationFlags, Aggregate::kTerminationFlags);
    EXPECT_EQ(aggregate->getIsolate(worker->id()), nullptr);
}

TEST_F(IsolateTest, ShutdownEndsAWorkerThatNeverStartedAndDoesNotWaitForIt) {
    TestIsolate* never = newWorker();
    TestIsolate* started = newWorker();
    started->body = [&](World&) { started->waitForState(Isolate::kFinishing); };
    ASSERT_TRUE(aggregate->spawnIsolateThread(started));
    started->waitForState(Isolate::kStarting);
    aggregate->beginShutdown();
    EXPECT_EQ(aggregate->queryState(never), Isolate::kTerminated);
    EXPECT_TRUE(never->isInterrupted());
    EXPECT_EQ(aggregate->newIsolate(primordial.get()), nullptr);
    main.reset();
    aggregate->waitForAllIsolates();
    EXPECT_EQ(aggregate->activeCount(), 0);
    EXPECT_FALSE(never->ran.load());
    EXPECT_EQ(aggregate->queryState(started), Isolate::kTerminated);
}

}  // namespace

namespace {

// Shutdown ends a worker whose thread exists but has not run yet; the thread then ends it again.
// It is one isolate fewer, not two.
TEST_F(IsolateTest, AWorkerEndedTwiceCountsOnce) {
    TestIsolate* worker = newWorker();
    TestIsolate* other = newWorker();
    worker->onState = [&](int32_t state) {
        // Still inside the thread start, under the aggregate's lock: the thread waits for it.
        if (state == Isolate::kCanStart) aggregate->beginShutdown();
    };
    ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
    aggregate->joinIsolateThread(worker);
    EXPECT_FALSE(worker->ran.load());
    EXPECT_EQ(aggregate->queryState(worker), Isolate::kTerminated);
    EXPECT_EQ(aggregate->queryState(other), Isolate::kTerminated);
    // The primordial isolate is still active.
    EXPECT_EQ(aggregate->activeCount(), 1);
}

}  // namespace

namespace {

TEST_F(IsolateTest, OnlyRunningWorkersAreListedEachByItsOneWrapper) {
    TestIsolate* running = newWorker();
    TestIsolate* fresh = newWorker();
    TestIsolate* finishing = newWorker();
    aggregate->stateTransition(running, Isolate::kRunning);
    aggregate->stateTransition(finishing, Isolate::kRunning);
    stop(finishing);
    const Atom first = aggregate->listRunningWorkers(host());
    const Atom second = aggregate->listRunningWorkers(host());
    stop(running);
    const auto& vectors = testHost().vectors;
    const std::vector<Atom>& a = vectors[static_cast<size_t>(atomToInt(first) - 1)];
    const std::vector<Atom>& b = vectors[static_cast<size_t>(atomToInt(second) - 1)];
    // The primordial isolate runs too; the new and the finishing one are left out.
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a, b);
    const Atom runningWorker = reinterpret_cast<Atom>(running) | kObjectType;
    EXPECT_TRUE(a[0] == runningWorker || a[1] == runningWorker);
    EXPECT_EQ(running->workerObjectsMade, 1);
    EXPECT_EQ(fresh->workerObjectsMade, 0);
}

}  // namespace

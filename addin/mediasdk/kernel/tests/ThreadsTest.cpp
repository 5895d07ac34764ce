#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "mediasdk/kernel/Kernel.h"
#include "mediasdk/kernel/MessageQueue.h"
#include "mediasdk/kernel/Thread.h"

using namespace mediasdk;

using namespace kernel;

namespace {

class KernelThreads : public ::testing::Test {
protected:
    void SetUp() override { startup(0, nullptr, nullptr); }
    void TearDown() override { kernel::shutdown(); }
};

struct Counted {
    int32_t references = 2;
    std::atomic<int> destroyed{0};
    void release() {
        if (atomicDecrement(&references) == 0) destroyed.fetch_add(1);
    }
};

struct Gate {
    Event started{false};
    Event go{false};
    char name[32] = {};
    int32_t lastError = -1;
    Thread* self = nullptr;
    bool joinedSelf = true;
};

void waitForGo(Thread* holder, void* argument) {
    auto* gate = static_cast<Gate*>(argument);
    pthread_getname_np(pthread_self(), gate->name, sizeof gate->name);
    gate->self = Thread::current();
    gate->joinedSelf = Thread::join(holder, 0);
    gate->lastError = getKernel()->getLastError();
    gate->started.set();
    gate->go.wait(kWaitForever);
}

}  // namespace

TEST_F(KernelThreads, RacingDecrementsDestroyExactlyOnce) {
    for (int round = 0; round < 2000; ++round) {
        Counted object;
        std::thread a([&] { object.release(); });
        std::thread b([&] { object.release(); });
        a.join();
        b.join();
        ASSERT_EQ(object.destroyed.load(), 1);
        ASSERT_EQ(object.references, 0);
    }
    int32_t n = 0;
    EXPECT_EQ(atomicIncrement(&n), 1);
}

TEST_F(KernelThreads, EventWaits) {
    Event autoReset(true);
    autoReset.set();
    EXPECT_TRUE(autoReset.wait(0));
    EXPECT_FALSE(autoReset.isSet());
    getKernel()->setLastError(0);
    EXPECT_FALSE(autoReset.wait(0));
    EXPECT_EQ(getKernel()->getLastError(), kErrorTimedOut);
    EXPECT_FALSE(autoReset.wait(1000000));
    Event manual(false);
    manual.set();
    EXPECT_TRUE(manual.wait(0));
    EXPECT_TRUE(manual.wait(kWaitForever));
    manual.reset();
    EXPECT_FALSE(manual.isSet());
}

TEST_F(KernelThreads, OneSetReleasesOneOfTwoWaiters) {
    Event event(true);
    std::atomic<int> released{0};
    std::atomic<int> waiting{0};
    auto waiter = [&] {
        waiting.fetch_add(1);
        event.wait(kWaitForever);
        released.fetch_add(1);
    };
    std::thread a(waiter), b(waiter);
    while (waiting.load() < 2) std::this_thread::yield();
    event.set();
    while (released.load() < 1) std::this_thread::yield();
    // The second stays blocked until the next set; the flag was taken by the first.
    EXPECT_FALSE(event.isSet());
    EXPECT_EQ(released.load(), 1);
    event.set();
    a.join();
    b.join();
    EXPECT_EQ(released.load(), 2);
}

TEST_F(KernelThreads, StartTwiceJoinAndNames) {
    Thread holder;
    Thread::create(&holder);
    EXPECT_TRUE(Thread::join(&holder, 0));  // never started
    Gate gate;
    ASSERT_TRUE(Thread::start(&holder, "AVeryLongThreadNameOfMoreThan23", &waitForGo, &gate));
    gate.started.wait(kWaitForever);
    EXPECT_STREQ(holder.record()->name, "AVeryLongThreadNameOfMo");
    EXPECT_STREQ(gate.name, "AVeryLongThread");
    EXPECT_EQ(gate.self, &holder);
    EXPECT_FALSE(gate.joinedSelf);
    EXPECT_EQ(gate.lastError, kErrorJoinSelf);
    getKernel()->setLastError(0);
    EXPECT_FALSE(Thread::start(&holder, "again", &waitForGo, &gate));
    EXPECT_EQ(getKernel()->getLastError(), kErrorAlreadyRunning);
    EXPECT_FALSE(Thread::join(&holder, 0));
    gate.go.set();
    EXPECT_TRUE(Thread::join(&holder, kWaitForever));
    EXPECT_TRUE(Thread::join(&holder, 0));
    EXPECT_EQ(holder.record()->lastError, 0);
    EXPECT_EQ(holder.record()->name[0], 0);
    EXPECT_EQ(Thread::current(), nullptr);
    Thread::destroy(&holder);
}

TEST_F(KernelThreads, PrioritiesMapOntoRoundRobin) {
    Thread holder;
    Thread::create(&holder);
    EXPECT_TRUE(Thread::setPriority(&holder, 7));  // not running: recorded only
    EXPECT_EQ(holder.record()->priority, 7);
    Gate gate;
    ASSERT_TRUE(Thread::start(&holder, "Prio", &waitForGo, &gate));
    gate.started.wait(kWaitForever);
    pthread_t thread;
    std::memcpy(&thread, &holder.record()->handle, sizeof thread);
    const int lo = sched_get_priority_min(SCHED_RR);
    const int hi = sched_get_priority_max(SCHED_RR) - 5;
    getKernel()->setLastError(0);
    if (Thread::setPriority(&holder, 0)) {
        int policy = 0;
        sched_param parameter{};
        pthread_getschedparam(thread, &policy, &parameter);
        EXPECT_EQ(policy, SCHED_RR);
        EXPECT_EQ(parameter.sched_priority, hi);
        ASSERT_TRUE(Thread::setPriority(&holder, 255));
        pthread_getschedparam(thread, &policy, &parameter);
        EXPECT_EQ(parameter.sched_priority, lo);
        EXPECT_EQ(holder.record()->priority, 255);
    } else {
        EXPECT_EQ(getKernel()->getLastError(), kErrorPriorityRefused);
        EXPECT_EQ(holder.record()->priority, 7);
    }
    gate.go.set();
    EXPECT_TRUE(Thread::join(&holder, kWaitForever));
    Thread::destroy(&holder);
}

[[noreturn]] void tryRefusedPriority() {
    const rlimit none = {0, 0};
    setrlimit(RLIMIT_RTPRIO, &none);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
    Thread holder;
    Thread::create(&holder);
    Gate gate;
    if (!Thread::start(&holder, "Refused", &waitForGo, &gate)) _exit(4);
    gate.started.wait(kWaitForever);
    const bool refused = !Thread::setPriority(&holder, 0) && getKernel()->getLastError() == kErrorPriorityRefused &&
                         holder.record()->priority == kDefaultPriority;
    _exit(refused ? 0 : 1);
}

// Without the right to real-time scheduling the system refuses, and the kernel says 5.
TEST_F(KernelThreads, RefusedPriorityGivesError5) {
    EXPECT_EXIT(tryRefusedPriority(), ::testing::ExitedWithCode(0), "");
}

TEST_F(KernelThreads, QueueOrderUrgentPostsAndSends) {
    MessageQueue* queue = getKernel()->createMessageQueue();
    queue->post(1, nullptr);
    queue->post(2, nullptr);
    queue->post(3, nullptr);
    queue->postUrgent(9, nullptr);
    std::vector<int> order;
    while (Message* m = queue->receive(0)) {
        order.push_back(m->type());
        queue->reply(m);
    }
    EXPECT_EQ(order, (std::vector<int>{9, 1, 2, 3}));
    EXPECT_EQ(queue->receive(0), nullptr);

    int payload = 0;
    std::thread receiver([&] {
        for (int i = 0; i < 2; ++i) {
            Message* m = queue->receive(kWaitForever);
            *static_cast<int*>(m->data()) += m->type();
            queue->reply(m);
        }
    });
    queue->send(5, &payload);
    EXPECT_EQ(payload, 5);  // the reply came after the receiver handled it
    queue->sendUrgent(6, &payload);
    EXPECT_EQ(payload, 11);
    receiver.join();

    // The unlocked operations keep the non-empty event true to the contents.
    queue->lock();
    ASSERT_TRUE(queue->append(Message::make(1, nullptr, nullptr)));
    Message* extra = queue->at(0);
    queue->removeAt(0);
    queue->unlock();
    EXPECT_EQ(queue->receive(0), nullptr);
    extra->destroy();
    getKernel()->destroyMessageQueue(queue);
}

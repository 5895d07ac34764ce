#include "vm/threads/Safepoint.h"
#include "vm/threads/ThreadKeys.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

void waitFor(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::yield();
}

// A thread running script for isolate `owner`: it serves safepoint requests at its polls while
// `polling` is set, and does whatever `step` is set to between polls.
class ScriptThread {
public:
    ScriptThread(SafepointManager& manager, int32_t owner, uint32_t initialWord = 0, bool polling = true)
        : m_word(initialWord), m_polling(polling) {
        m_thread = std::thread([this, &manager, owner] {
            SafepointRecordScope scope(&manager, &m_word, owner);
            m_record = &scope.record();
            while (!m_stop.load()) {
                if (m_polling.load() && serveSafepointRequest(m_word)) ++m_served;
                std::function<void()> step;
                {
                    std::lock_guard<std::mutex> hold(m_stepLock);
                    step.swap(m_step);
                }
                if (step) {
                    step();
                    ++m_steps;
                }
            }
        });
        waitFor([this] { return m_record.load() != nullptr; });
    }
    ~ScriptThread() {
        m_stop = true;
        m_thread.join();
    }

    // Runs `step` on the thread and waits until it is done.
    void runStep(std::function<void()> step) {
        const int before = m_steps.load();
        post(std::move(step));
        waitFor([&] { return m_steps.load() > before; });
    }
    void post(std::function<void()> step) {
        std::lock_guard<std::mutex> hold(m_stepLock);
        m_step = std::move(step);
    }

    std::atomic<uint32_t>& word() { return m_word; }
    SafepointRecord* record() { return m_record.load(); }
    void setPolling(bool on) { m_polling = on; }
    int served() const { return m_served.load(); }
    int steps() const { return m_steps.load(); }

private:
    std::atomic<uint32_t> m_word;
    std::atomic<SafepointRecord*> m_record{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_polling;
    std::atomic<int> m_served{0};
    std::atomic<int> m_steps{0};
    std::mutex m_stepLock;
    std::function<void()> m_step;
    std::thread m_thread;
};

class LambdaTask : public SafepointTask {
public:
    explicit LambdaTask(std::function<void()> body) : m_body(std::move(body)) {}
    void run() override {
        m_body();
        ran = true;
    }
    std::atomic<bool> ran{false};

private:
    std::function<void()> m_body;
};

constexpr int32_t kRequesterIsolate = 100;

TEST(SafepointTest, ParksEveryOtherIsolateButNotTheRequestersOwn) {
    SafepointManager manager;
    std::vector<std::unique_ptr<ScriptThread>> others;
    for (int32_t owner = 1; owner <= 3; ++owner) others.push_back(std::make_unique<ScriptThread>(manager, owner));
    // A thread of the requester's isolate that never polls: the request must not wait for it.
    ScriptThread sibling(manager, kRequesterIsolate, 0, false);
    SafepointRecordScope own(&manager, nullptr, kRequesterIsolate);
    LambdaTask task([&] {
        for (auto& other : others) {
            EXPECT_EQ(other->record()->isSafe.load(), 1);
            EXPECT_NE(other->record()->stackTop.load(), nullptr);
        }
        EXPECT_EQ(sibling.record()->isSafe.load(), 0);
        EXPECT_EQ(own.record().isSafe.load(), 1);
    });
    manager.requestSafepointTask(task);
    EXPECT_TRUE(task.ran);
    EXPECT_EQ(own.record().isSafe.load(), 0);
    EXPECT_FALSE(manager.hasRequester());
    // The parked threads run on after the task, each having served the one request.
    for (auto& other : others) {
        other->runStep([] {});
        EXPECT_EQ(other->served(), 1);
        EXPECT_EQ(other->word().load(), 0u);
    }
    EXPECT_EQ(sibling.word().load(), 0u);
}

TEST(SafepointTest, BacksOffFromAPendingTimeOutAndRetriesAfterABroadcast) {
    SafepointManager manager;
    ScriptThread other(manager, 1, 1);  // a script time-out is pending there
    std::atomic<SafepointRecord*> requesterRecord{nullptr};
    LambdaTask task([&] { EXPECT_EQ(other.record()->isSafe.load(), 1); });
    std::thread requester([&] {
        SafepointRecordScope own(&manager, nullptr, kRequesterIsolate);
        requesterRecord = &own.record();
        manager.requestSafepointTask(task);
    });
    // Backed off: parked in its wait with no request standing, the time-out untouched.
    waitFor([&] {
        SafepointRecord* r = requesterRecord.load();
        return r != nullptr && r->isSafe.load() == 1 && !manager.hasRequester() && r->stackTop.load() != nullptr;
    });
    EXPECT_EQ(other.word().load(), 1u);
    EXPECT_FALSE(task.ran);
    // The thread handles its time-out; the next broadcast of the manager wakes the requester.
    other.post([&] {
        other.word().store(0);
        manager.monitor().lock();
        manager.monitor().notifyAll();
        manager.monitor().unlock();
    });
    requester.join();
    EXPECT_TRUE(task.ran);
    other.runStep([] {});
    EXPECT_EQ(other.served(), 1);
}

TEST(SafepointTest, ProceedsOnAWordFlaggedByAnEarlierRequest) {
    SafepointManager manager;
    ScriptThread other(manager, 1, kSafepointInterruptReason, false);
    SafepointRecordScope own(&manager, nullptr, kRequesterIsolate);
    LambdaTask task([&] { EXPECT_EQ(other.record()->isSafe.load(), 1); });
    std::thread release([&] {
        waitFor([&] { return manager.hasRequester(); });
        other.setPolling(true);
    });
    manager.requestSafepointTask(task);
    release.join();
    EXPECT_TRUE(task.ran);
    other.runStep([] {});
    // It may serve the old flag before the request flags it once more.
    EXPECT_GE(other.served(), 1);
    EXPECT_EQ(other.word().load(), 0u);
}

TEST(SafepointTest, ThreadBlockedOnTheRequestersMutexCountsAsSafe) {
    SafepointManager manager;
    WaitNotifyMonitor shared;
    ScriptThread other(manager, 1, 0, false);  // it never polls: only its blocked lock makes it safe
    SafepointRecordScope own(&manager, nullptr, kRequesterIsolate);
    shared.lock();
    std::atomic<bool> acquired{false};
    other.post([&] {
        shared.lock();
        acquired = true;
        shared.unlock();
    });
    waitFor([&] { return other.record()->isSafe.load() == 1; });
    LambdaTask task([&] {
        EXPECT_EQ(other.record()->isSafe.load(), 1);
        shared.unlock();
        // It takes the mutex, then waits for the task to end before it goes on.
        waitFor([&] {
            if (pthread_mutex_trylock(shared.mutex()) != 0) return true;
            pthread_mutex_unlock(shared.mutex());
            return false;
        });
        EXPECT_FALSE(acquired.load());
        EXPECT_EQ(other.record()->isSafe.load(), 1);
    });
    manager.requestSafepointTask(task);
    waitFor([&] { return acquired.load(); });
    EXPECT_TRUE(task.ran);
}

TEST(SafepointTest, ThreadWithoutRecordLocksPlainlyAndIsNotCounted) {
    SafepointManager manager;
    WaitNotifyMonitor shared;
    SafepointRecordScope own(&manager, nullptr, kRequesterIsolate);
    shared.lock();
    std::atomic<bool> acquired{false};
    std::atomic<bool> hadRecord{true};
    std::thread plain([&] {
        hadRecord = currentSafepointRecord() != nullptr;
        shared.lock();
        acquired = true;
        shared.unlock();
    });
    LambdaTask task([] {});
    manager.requestSafepointTask(task);  // nothing to wait for
    EXPECT_TRUE(task.ran);
    shared.unlock();
    plain.join();
    EXPECT_FALSE(hadRecord.load());
    EXPECT_TRUE(acquired.load());
}

TEST(SafepointTest, OuterRecordIsSafeWhileInnerIsCurrentAndRunsAgainOnlyAfterTheTask) {
    SafepointManager first, second;
    ScriptThread other(first, 1, 0, false);
    std::atomic<bool> leaveInner{false};
    std::atomic<int32_t> outerSafeAfterLeave{-1};
    std::atomic<bool> innerEntered{false};
    other.post([&] {
        SafepointRecord* outer = currentSafepointRecord();
        SafepointRecordScope inner(&second, nullptr, 1);
        EXPECT_EQ(inner.record().previous, outer);
        EXPECT_EQ(outer->stackTop.load(), &inner.record());
        innerEntered = true;
        waitFor([&] { return leaveInner.load(); });
        inner.leaveEarly();
        outerSafeAfterLeave = outer->isSafe.load();
        EXPECT_EQ(currentSafepointRecord(), outer);
    });
    waitFor([&] { return innerEntered.load(); });
    SafepointRecordScope own(&first, nullptr, kRequesterIsolate);
    LambdaTask task([&] {
        EXPECT_EQ(other.record()->isSafe.load(), 1);
        leaveInner = true;
        waitFor([&] { return !second.hasRecords(); });
        EXPECT_EQ(other.record()->isSafe.load(), 1);  // held until the task has ended
        EXPECT_EQ(outerSafeAfterLeave.load(), -1);
    });
    first.requestSafepointTask(task);
    waitFor([&] { return outerSafeAfterLeave.load() != -1; });
    EXPECT_EQ(outerSafeAfterLeave.load(), 0);
}

TEST(SafepointTest, ScopeWithoutManagerDoesNothing) {
    std::atomic<uint32_t> word{0};
    {
        SafepointRecordScope scope(nullptr, &word, 1);
        EXPECT_EQ(currentSafepointRecord(), nullptr);
        word = kSafepointInterruptReason;
        EXPECT_TRUE(serveSafepointRequest(word));
    }
    EXPECT_EQ(word.load(), 0u);
}

}  // namespace

#include "mediasdk/playback/SharedExclusiveGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace mediasdk;

namespace {

// Entrants on their own threads, each held inside until the test lets it go; the journal keeps
// the order in which they got in and out.
class Entrants {
public:
    explicit Entrants(SharedExclusiveGate& gate) : m_gate(gate) {}
    ~Entrants() {
        for (auto& t : m_threads) t.join();
    }

    // Starts an entrant; the returned promise lets it leave.
    std::promise<void>& start(const std::string& name, int32_t mode, std::function<void()> inside = {}) {
        m_leave.emplace_back(std::make_unique<std::promise<void>>());
        std::shared_future<void> leave = m_leave.back()->get_future().share();
        m_threads.emplace_back([this, name, mode, leave, inside] {
            GateGuard guard(&m_gate, mode);
            note(name + " in");
            if (inside) inside();
            leave.wait();
            note(name + " out");
        });
        return *m_leave.back();
    }

    void waitFor(const std::string& entry) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return position(entry) >= 0; });
    }
    // Index of an entry in the journal, -1 when absent.
    int position(const std::string& entry) {
        for (size_t i = 0; i < m_journal.size(); ++i)
            if (m_journal[i] == entry) return int(i);
        return -1;
    }
    int positionLocked(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return position(entry);
    }

private:
    void note(const std::string& entry) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_journal.push_back(entry);
        m_changed.notify_all();
    }

    SharedExclusiveGate& m_gate;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_journal;
    std::vector<std::unique_ptr<std::promise<void>>> m_leave;
    std::vector<std::thread> m_threads;
};

// Polls a gate counter until it reaches a value; the counters are what the waiters publish.
void awaitCount(const std::function<uint32_t()>& count, uint32_t value) {
    while (count() != value) std::this_thread::yield();
}

struct PreferenceCase {
    bool readerPreference;
    bool lateReaderJoins;
};

class GateReaderPreference : public ::testing::TestWithParam<PreferenceCase> {};

TEST_P(GateReaderPreference, SharedEntrantBehindAWaitingWriter) {
    const PreferenceCase c = GetParam();
    SharedExclusiveGate gate(c.readerPreference);
    Entrants e(gate);
    auto& a = e.start("A", kGateShared);
    auto& b = e.start("B", kGateShared);
    e.waitFor("A in");
    e.waitFor("B in");
    auto& w = e.start("W", kGateExclusive);
    awaitCount([&] { return gate.waitingExclusive(); }, 1);
    auto& d = e.start("D", kGateShared);
    if (c.lateReaderJoins) {
        e.waitFor("D in");
        d.set_value();
    } else {
        awaitCount([&] { return gate.waitingShared(); }, 1);
        d.set_value();
    }
    a.set_value();
    b.set_value();
    e.waitFor("W in");
    // A reader arriving now waits until the writer leaves.
    auto& late = e.start("E", kGateShared);
    EXPECT_EQ(e.positionLocked("E in"), -1);
    w.set_value();
    e.waitFor("E in");
    late.set_value();
    e.waitFor("D out");
    EXPECT_LT(e.positionLocked("W out"), e.positionLocked("E in"));
    if (!c.lateReaderJoins) EXPECT_LT(e.positionLocked("W out"), e.positionLocked("D in"));
}

INSTANTIATE_TEST_SUITE_P(Gate, GateReaderPreference,
                         ::testing::Values(PreferenceCase{true, true}, PreferenceCase{false, false}));

TEST(Gate, WritersAreServedBeforeWaitingReaders) {
    SharedExclusiveGate gate(false);
    Entrants e(gate);
    auto& a = e.start("A", kGateShared);
    e.waitFor("A in");
    // Each writer also enters shared while it holds the gate, which must only count even with
    // the other writer still listed as waiting.
    auto inside = [&] {
        gate.acquireShared();
        gate.releaseShared();
    };
    auto& x1 = e.start("X1", kGateExclusive, inside);
    auto& x2 = e.start("X2", kGateExclusive, inside);
    awaitCount([&] { return gate.waitingExclusive(); }, 2);
    auto& s = e.start("S", kGateShared);
    awaitCount([&] { return gate.waitingShared(); }, 1);
    a.set_value();
    x1.set_value();
    x2.set_value();
    s.set_value();
    e.waitFor("S out");
    const int s_in = e.positionLocked("S in");
    EXPECT_GT(s_in, e.positionLocked("X1 out"));
    EXPECT_GT(s_in, e.positionLocked("X2 out"));
}

TEST(Gate, ExclusiveHolderEntersSharedAndStaysExclusive) {
    SharedExclusiveGate gate(true);
    gate.acquireExclusive();
    gate.acquireShared();
    EXPECT_EQ(gate.holders(), 1);
    gate.releaseShared();
    EXPECT_EQ(gate.holders(), 0);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        GateGuard guard(&gate, kGateShared);
        entered = true;
    });
    // The other thread cannot get in while this one still holds the mutex.
    std::this_thread::yield();
    EXPECT_FALSE(entered.load());
    gate.releaseExclusive();
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(gate.holders(), 0);
}

TEST(Gate, WaitersGetInWhenTheirListIsFull) {
    SharedExclusiveGate gate(false, 0);
    Entrants e(gate);
    auto& a = e.start("A", kGateShared);
    e.waitFor("A in");
    auto& w = e.start("W", kGateExclusive);
    a.set_value();
    e.waitFor("W in");
    auto& s = e.start("S", kGateShared);
    w.set_value();
    s.set_value();
    e.waitFor("S out");
    EXPECT_EQ(gate.waitingExclusive(), 0u);
    EXPECT_EQ(gate.waitingShared(), 0u);
}

}  // namespace

// A shareable byte array held by several workers on their own threads while one of them moves
// its bytes or changes its length: every such change runs as a safepoint task, so no worker
// reads freed bytes (AddressSanitizer) or races with the move (ThreadSanitizer), every worker
// sees the new length once it runs again, and errors reach the worker that asked.
#include "WorkerFixture.h"

#include <latch>

#include "vm/core/Domain.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/Toplevel.h"
#include "vm/core/builtins/ByteArrayData.h"
#include "vm/threads/Safepoint.h"

namespace {

const int64_t kMemory = errorCode(Toplevel::kMemoryErrorClassIndex, 1000);
const int64_t kRange1506 = errorCode(Toplevel::kRangeErrorClassIndex, 1506);
const int64_t kError1506 = errorCode(Toplevel::kErrorClassIndex, 1506);

// One worker's view of the shared bytes: its own storage object over the buffer, inside a
// safepoint record whose interrupt word it polls as its engine would.
struct Holder {
    World& world;
    ByteArrayData& data;
    std::atomic<uint32_t>& word;
    // Parks here when another worker asked for a safepoint; true when it did.
    bool poll() { return serveSafepointRequest(word); }
};

class SharedStorageResizeTest : public WorkerFixture {
protected:
    void SetUp() override {
        WorkerFixture::SetUp();
        shared = testHost().newByteArray();
        shared->data().setLength(64, false);
        shared->setShareable(true);
    }
    void TearDown() override {
        for (TestIsolate* worker : m_started) aggregate->joinIsolateThread(worker);
        WorkerFixture::TearDown();
    }

    // Starts a worker holding the shared buffer; it calls `started` once it is in its record,
    // then runs `body`.
    void startHolder(std::latch& started, std::function<void(Holder&)> body) {
        TestIsolate* worker = newWorker();
        ByteArrayBuffer* buffer = shared->buffer();
        worker->body = [this, worker, buffer, &started, body](World& world) {
            std::atomic<uint32_t> word{0};
            SafepointRecordScope record(&aggregate->safepoints(), &word, worker->id());
            ByteArrayData data(world.core.get(), nullptr, buffer, true);
            Holder holder{world, data, word};
            started.count_down();
            body(holder);
        };
        ASSERT_TRUE(aggregate->spawnIsolateThread(worker));
        m_started.push_back(worker);
    }
    void joinHolders() {
        for (TestIsolate* worker : m_started) aggregate->joinIsolateThread(worker);
        m_started.clear();
    }
    // Runs `resize` on this thread as a worker would: inside the primordial isolate's record.
    template <class Body>
    void asWorker(Body&& resize) {
        SafepointRecordScope own(&aggregate->safepoints(), nullptr, primordial->id());
        resize();
    }

    ByteArray* shared = nullptr;

private:
    std::vector<TestIsolate*> m_started;
};

TEST_F(SharedStorageResizeTest, WorkersKeepTheirBytesAndSeeEveryNewLengthWhileOneResizes) {
    constexpr int kWorkers = 3;
    constexpr int kRounds = 10;
    constexpr uint32_t kFinalLength = 777;
    // Each worker owns four bytes below 16; every length set here keeps them.
    std::atomic<bool> done{false};
    std::atomic<int> lostWrites{0};
    std::atomic<int> shortLengths{0};
    std::atomic<int> wrongFinalLengths{0};
    std::atomic<int> parks{0};
    std::latch started(kWorkers);
    for (int i = 0; i < kWorkers; ++i) {
        startHolder(started, [&, i](Holder& h) {
            for (uint32_t counter = 1; !done.load(); ++counter) {
                h.data.setPosition(static_cast<uint32_t>(i) * 4);
                h.data.write(&counter, 4);
                if (h.poll()) parks.fetch_add(1);
                if (h.data.length() < 16) shortLengths.fetch_add(1);
                uint32_t back = 0;
                h.data.setPosition(static_cast<uint32_t>(i) * 4);
                h.data.read(&back, 4);
                if (back != counter) lostWrites.fetch_add(1);
            }
            if (h.data.length() != kFinalLength) wrongFinalLengths.fetch_add(1);
        });
    }
    started.wait();
    ByteArrayData& d = shared->data();
    asWorker([&] {
        const uint8_t tail[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        for (int round = 0; round < kRounds; ++round) {
            // Above 24 MiB the length setter sizes in exact steps, so both move the bytes.
            const uint8_t* before = d.bytes();
            d.setLength(ByteArrayData::kLargeStep + 1, true);
            EXPECT_NE(d.bytes(), before);
            before = d.bytes();
            d.setLength(16, true);
            EXPECT_NE(d.bytes(), before);
            d.setLength(5000, false);
            d.setPosition(d.length());
            d.write(tail, sizeof tail);
            EXPECT_EQ(d.atomicCompareAndSwapLength(5008, 64), 5008u);
            EXPECT_EQ(d.length(), 64u);
        }
        d.setLength(kFinalLength, false);
    });
    done.store(true);
    joinHolders();
    EXPECT_EQ(lostWrites.load(), 0);
    EXPECT_EQ(shortLengths.load(), 0);
    EXPECT_EQ(wrongFinalLengths.load(), 0);
    // The changes waited for the workers: each parked at least once.
    EXPECT_GE(parks.load(), kWorkers);
    EXPECT_EQ(d.length(), kFinalLength);
}

// Two workers reserve records at the end by compare-and-swap of the length, each its own safepoint
// task, then fill them directly: no record is reserved twice, none is lost.
TEST_F(SharedStorageResizeTest, LengthCompareAndSwapFromTwoWorkersReservesEveryRecordOnce) {
    constexpr int kRecords = 300;
    shared->data().setLength(0, false);
    std::latch started(2);
    for (uint8_t id = 1; id <= 2; ++id) {
        startHolder(started, [id](Holder& h) {
            for (int n = 0; n < kRecords; ++n) {
                h.poll();
                uint32_t at = 0;
                for (;;) {
                    at = h.data.length();
                    if (h.data.atomicCompareAndSwapLength(at, at + 4) == at) break;
                }
                const uint8_t record[4] = {id, id, id, id};
                h.data.setPosition(at);
                h.data.write(record, 4);
            }
        });
    }
    joinHolders();
    ByteArrayData& d = shared->data();
    ASSERT_EQ(d.length(), 2u * kRecords * 4);
    int counts[3] = {0, 0, 0};
    for (uint32_t at = 0; at < d.length(); at += 4) {
        const uint8_t* r = d.bytes() + at;
        ASSERT_TRUE(r[0] == r[1] && r[1] == r[2] && r[2] == r[3] && r[0] >= 1 && r[0] <= 2) << "record at " << at;
        ++counts[r[0]];
    }
    EXPECT_EQ(counts[1], kRecords);
    EXPECT_EQ(counts[2], kRecords);
}

// Errors raised inside the task reach the asking worker unchanged and change nothing; the
// other worker is not left stopped, and a wrong expected length changes nothing either.
TEST_F(SharedStorageResizeTest, ErrorsInsideTheTaskReachTheAskingWorkerAndChangeNothing) {
    std::atomic<bool> done{false};
    std::atomic<int> parks{0};
    std::latch started(1);
    startHolder(started, [&](Holder& h) {
        while (!done.load()) {
            if (h.poll()) parks.fetch_add(1);
        }
    });
    started.wait();
    ByteArrayData& d = shared->data();
    asWorker([&] {
        const uint8_t byte = 7;
        const struct {
            const char* what;
            std::function<void()> operation;
        } cases[] = {
            {"a length at the size limit", [&] { d.setLength(0xFFFFF000u, false); }},
            {"the length setter at the size limit", [&] { d.setLength(0xFFFFE000u, true); }},
            {"a capacity at the size limit", [&] { d.ensureCapacity(0xFFFFE000u); }},
            {"a write ending at the size limit",
             [&] {
                 d.setPosition(0xFFFFE000u - 1);
                 d.write(&byte, 1);
             }},
        };
        for (const auto& c : cases) {
            const Thrown thrown = catchThrown(core(), c.operation);
            EXPECT_TRUE(thrown.thrown) << c.what;
            EXPECT_EQ(thrown.code, kMemory) << c.what;
            EXPECT_EQ(d.length(), 64u) << c.what;
        }
        EXPECT_EQ(d.atomicCompareAndSwapLength(63, 128), 64u);
        EXPECT_EQ(d.length(), 64u);

        // While this world's domain uses the bytes, nothing takes them below 1024 bytes.
        d.setLength(2048, false);
        Domain* domain = Domain::newDomain(core(), nullptr);
        DomainEnv* env = DomainEnv::newDomainEnv(core(), domain, nullptr);
        ASSERT_TRUE(d.addMemoryView(env));
        const struct {
            const char* what;
            std::function<void()> operation;
            int64_t code;
        } viewed[] = {
            {"the length setter", [&] { d.setLength(1023, true); }, kRange1506},
            {"clear", [&] { d.clear(); }, kRange1506},
            {"a length compare-and-swap", [&] { d.atomicCompareAndSwapLength(2048, 100); }, kError1506},
        };
        for (const auto& c : viewed) {
            EXPECT_EQ(catchThrown(core(), c.operation).code, c.code) << c.what;
            EXPECT_EQ(d.length(), 2048u) << c.what;
        }
        EXPECT_EQ(env->memoryBase(), d.bytes());
        d.removeMemoryView(env);
        d.setLength(64, false);
        // The other worker was not left stopped by a failed task.
        d.setLength(128, false);
    });
    done.store(true);
    joinHolders();
    EXPECT_GE(parks.load(), 1);
    EXPECT_EQ(shared->data().length(), 128u);
}

// A domain of another worker uses the shared bytes as its memory: when this worker moves them,
// that domain's view follows before its worker runs again.
TEST_F(SharedStorageResizeTest, AnotherWorkersDomainMemoryFollowsTheMove) {
    shared->data().setLength(4096, false);
    std::atomic<bool> moved{false};
    std::atomic<bool> viewFollowed{false};
    std::latch started(1);
    std::latch viewing(1);
    startHolder(started, [&](Holder& h) {
        ZvmCore* core = h.world.core.get();
        Domain* domain = Domain::newDomain(core, nullptr);
        DomainEnv* env = DomainEnv::newDomainEnv(core, domain, nullptr);
        ASSERT_TRUE(h.data.addMemoryView(env));
        viewing.count_down();
        while (!moved.load()) h.poll();
        viewFollowed.store(env->memoryBase() == h.data.bytes() && env->memorySize() == 300000u);
        h.data.removeMemoryView(env);
    });
    started.wait();
    viewing.wait();
    const uint8_t* before = shared->data().bytes();
    asWorker([&] { shared->data().setLength(300000, false); });
    EXPECT_NE(shared->data().bytes(), before);
    moved.store(true);
    joinHolders();
    EXPECT_TRUE(viewFollowed.load());
}

}  // namespace

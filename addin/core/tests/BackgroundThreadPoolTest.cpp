#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "platform/testing/TraceRecorder.h"

namespace {

class PoolTest : public ::testing::Test {
protected:
    void TearDown() override { SetPhysicalCoreCountForTesting(0); }
    std::unique_ptr<BackgroundThreadPool> Pool(int cores) {
        SetPhysicalCoreCountForTesting(cores);
        return std::make_unique<BackgroundThreadPool>(nullptr);
    }
};

TEST_F(PoolTest, ThreadCountFollowsThePhysicalCores) {
    auto single = Pool(1);
    EXPECT_TRUE(single->disabled());
    BackgroundThread* threads[BackgroundThreadPool::kMaxThreads] = {};
    EXPECT_EQ(single->AcquireThreads(15, threads, true), 0);

    auto large = Pool(24);
    EXPECT_EQ(large->threadCount(), 16);
    EXPECT_EQ(large->AcquireThreads(15, nullptr, false), 15);
    EXPECT_EQ(large->AcquireThreads(15, nullptr, true), 15);
    // Counting claimed nothing: all fifteen are still there, and only allowLast reaches the 16th.
    EXPECT_EQ(large->AcquireThreads(16, threads, false), 15);
    BackgroundThread* last[1] = {};
    EXPECT_EQ(large->AcquireThreads(15, last, false), 0);
    EXPECT_EQ(large->AcquireThreads(15, last, true), 1);
    for (BackgroundThread* t : threads)
        if (t != nullptr) t->StartJob(kJobNone, nullptr), t->WaitJob();
    last[0]->StartJob(kJobNone, nullptr);
    last[0]->WaitJob();
    EXPECT_EQ(large->AcquireThreads(16, nullptr, true), 16);
}

// A band record: rows [first, end) of a shared image, each added once.
struct Band {
    std::vector<int>* rows;
    int first, end;
};

void AddOneToRows(void* data) {
    auto* band = static_cast<Band*>(data);
    for (int r = band->first; r < band->end; ++r) (*band->rows)[r] += 1;
}

TEST_F(PoolTest, BandsSplitOverClaimedThreadsAndTheCaller) {
    SetBackgroundJobHandler(kJobFilterBand, AddOneToRows);
    for (int cores : {2, 3, 4, 8, 17}) {
        auto pool = Pool(cores);
        for (int round = 0; round < 20; ++round) {
            std::vector<int> rows(1000, 0);
            BackgroundThread* threads[15] = {};
            const int n = pool->AcquireThreads(15, threads, false);
            ASSERT_EQ(n, std::min(cores, 16) - 1);
            std::vector<Band> bands(n + 1);
            const int per = static_cast<int>(rows.size()) / (n + 1);
            for (int i = 0; i <= n; ++i)
                bands[i] = {&rows, i * per, i == n ? static_cast<int>(rows.size()) : (i + 1) * per};
            for (int i = 0; i < n; ++i) threads[i]->StartJob(kJobFilterBand, &bands[i]);
            AddOneToRows(&bands[n]);
            for (int i = 0; i < n; ++i) threads[i]->WaitJob();
            ASSERT_EQ(std::accumulate(rows.begin(), rows.end(), 0), 1000) << cores;
            ASSERT_EQ(*std::min_element(rows.begin(), rows.end()), 1);
        }
    }
}

void Throws(void*) { throw std::runtime_error("band failed"); }

TEST_F(PoolTest, UnknownJobTypesAndFailingJobsStillSignalDone) {
    TraceRecorder trace;
    SetBackgroundJobHandler(kJobTelemetrySerialize, Throws);
    auto pool = Pool(2);
    for (int type : {int{kJobNone}, 11, 0, int{kJobTelemetrySerialize}}) {
        BackgroundThread* thread = nullptr;
        ASSERT_EQ(pool->AcquireThreads(1, &thread, false), 1);
        thread->StartJob(type, nullptr);
        thread->WaitJob();
    }
    EXPECT_EQ(trace.assertFailures(), 3);
    EXPECT_TRUE(trace.contains("BackgroundThread: a job ended with an exception\n"));
    EXPECT_EQ(pool->AcquireThreads(1, nullptr, false), 1);
}

}  // namespace

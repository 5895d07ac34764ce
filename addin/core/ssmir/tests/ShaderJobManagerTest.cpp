#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <thread>
#include <vector>

#include "core/ssmir/ShaderJobManager.h"

namespace {

// Writes each pixel's centre (x, y) as two floats.
struct CoordinateShader {
    std::vector<SsmirInstruction> records;
    ShaderInputDesc table[16] = {};
    CoordinateShader() {
        records = {{static_cast<uint8_t>(SsmirOp::Header), 0, 0, 0, 4, 2, 4, 0},
                   {static_cast<uint8_t>(SsmirOp::OutCoordX), 0, 0, 0, 0, 0, 0, 0},
                   {static_cast<uint8_t>(SsmirOp::OutCoordY), 0, 0, 0, 1, 0, 0, 0},
                   {static_cast<uint8_t>(SsmirOp::WriteOutput), 0, 0xC, 0, 0, 0, 0, 0},
                   {static_cast<uint8_t>(SsmirOp::Advance), 0, 0, 0, 0, 0, 0, 0}};
        records[0].a = static_cast<uint32_t>(records.size());
    }
};

// Records completions in order, keeping the numbers of each.
struct Recorder : ShaderJobListener {
    std::vector<ShaderJob*> stopped;
    void JobStopped(ShaderJob& job) override { stopped.push_back(&job); }
    std::vector<ShaderJob*> order;
    std::vector<bool> dispatched;
    std::vector<std::vector<double>> numbers;
    bool JobCompleted(ShaderJob& job, bool dispatch) override {
        order.push_back(&job);
        dispatched.push_back(dispatch);
        numbers.push_back(ShaderJobNumbers(job));
        return true;
    }
};

void Prepare(ShaderJob& job, const CoordinateShader& shader, Recorder& recorder, int32_t width, int32_t height) {
    job.program = shader.records.data();
    job.inputTable = shader.table;
    job.target = ShaderJobTarget::kNumbers;
    job.listener = &recorder;
    job.width = width;
    job.height = height;
    ASSERT_TRUE(job.AllocateResult());
}

// Polls until the recorder holds count completions (each Poll hands out or collects work).
void PollUntil(ShaderJobManager& manager, const Recorder& recorder, size_t count) {
    while (recorder.order.size() < count) {
        manager.Poll();
        std::this_thread::yield();
    }
}

std::vector<double> Centres(int32_t width, int32_t height) {
    std::vector<double> v;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) v.insert(v.end(), {x + 0.5, y + 0.5});
    return v;
}

TEST(ShaderJobManager, StripesSplitTheRowsByWorker) {
    struct Case {
        int32_t height, workers;
        std::vector<std::pair<int32_t, int32_t>> stripes;
    } cases[] = {
        {10, 4, {{0, 2}, {2, 5}, {5, 7}, {7, 10}}},
        {2, 4, {{0, 0}, {0, 1}, {1, 1}, {1, 2}}},
        {3, 1, {{0, 3}}},
    };
    for (const Case& c : cases)
        for (int32_t i = 0; i < c.workers; ++i) {
            int32_t first, end;
            ShaderJobManager::Stripe(c.height, i, c.workers, first, end);
            EXPECT_EQ(std::make_pair(first, end), c.stripes[static_cast<size_t>(i)]) << c.height << " row " << i;
        }
    EXPECT_EQ(ShaderJobManager(4).AllDoneMask(), 0xFu);
    EXPECT_EQ(ShaderJobManager(40).WorkerCount(), 16);
    EXPECT_EQ(ShaderJobManager(0).AllDoneMask(), 0u);
}

TEST(ShaderJobManager, JobsCompleteInOrderWithEveryPixelOnce) {
    CoordinateShader shader;
    Recorder recorder;
    ShaderJobManager manager(4);
    // Width 6 runs 4 + 2 lanes a row; height 2 leaves two workers without rows.
    ShaderJob wide, flat, cancelled;
    Prepare(wide, shader, recorder, 6, 10);
    Prepare(flat, shader, recorder, 3, 2);
    Prepare(cancelled, shader, recorder, 5, 5);
    cancelled.Cancel();
    manager.AddJob(&wide);
    manager.AddJob(&cancelled);
    manager.AddJob(&flat);
    PollUntil(manager, recorder, 2);
    manager.Poll();
    ASSERT_EQ(recorder.order, (std::vector<ShaderJob*>{&wide, &flat}));
    EXPECT_EQ(recorder.dispatched, (std::vector<bool>{true, true}));
    EXPECT_EQ(recorder.numbers[0], Centres(6, 10));
    EXPECT_EQ(recorder.numbers[1], Centres(3, 2));
    EXPECT_EQ(wide.doneMask.load(), 0xFu);
    EXPECT_EQ(flat.doneMask.load(), 0xFu);
    EXPECT_EQ(wide.progress, 10);
    // Delivered and cancelled results are freed; the cancelled job reached no listener.
    EXPECT_EQ(wide.buffer, nullptr);
    EXPECT_EQ(cancelled.buffer, nullptr);
    EXPECT_EQ(manager.FirstJob(), nullptr);
    manager.Shutdown();
}

TEST(ShaderJobManager, FinishWaitsAndSendsNoEvents) {
    CoordinateShader shader;
    Recorder recorder;
    ShaderJobManager manager(3);
    ShaderJob a, b;
    Prepare(a, shader, recorder, 9, 7);
    Prepare(b, shader, recorder, 1, 1);
    manager.AddJob(&a);
    manager.AddJob(&b);
    manager.Finish();
    ASSERT_EQ(recorder.order, (std::vector<ShaderJob*>{&a, &b}));
    EXPECT_EQ(recorder.dispatched, (std::vector<bool>{false, false}));
    EXPECT_EQ(recorder.numbers[0], Centres(9, 7));
    EXPECT_EQ(recorder.numbers[1], Centres(1, 1));
    // The workers sleep between jobs and take the next one.
    ShaderJob c;
    Prepare(c, shader, recorder, 4, 4);
    manager.AddJob(&c);
    PollUntil(manager, recorder, 3);
    EXPECT_EQ(recorder.numbers[2], Centres(4, 4));
}

// A job whose stripes take far longer than the wait's budget-check step: Finish still returns
// only once every stripe is done and the job is complete.
TEST(ShaderJobManager, FinishWaitsForStripesLongerThanTheBudgetCheck) {
    CoordinateShader shader;
    Recorder recorder;
    ShaderJobManager manager(2);
    ShaderJob big;
    Prepare(big, shader, recorder, 1024, 1024);
    manager.AddJob(&big);
    manager.Finish();
    ASSERT_EQ(recorder.order, (std::vector<ShaderJob*>{&big}));
    EXPECT_EQ(recorder.numbers[0], Centres(1024, 1024));
}

// The clock the budget tests move by hand.
std::atomic<int64_t> g_fakeNow{0};
int64_t FakeNow() { return g_fakeNow.load(); }

TEST(ShaderJobManager, JobsPastTheirBudgetAreStoppedAndReported) {
    CoordinateShader shader;
    Recorder recorder;
    ShaderJobManager manager(3);
    manager.SetClockForTesting(FakeNow);
    g_fakeNow = 1000;
    // Polled: the head's clock starts when it heads the queue; the next one's when it follows.
    ShaderJob slow, within, after;
    Prepare(slow, shader, recorder, 64, 64);
    Prepare(within, shader, recorder, 8, 8);
    Prepare(after, shader, recorder, 4, 4);
    slow.budgetMs = 100;
    within.budgetMs = 100;
    manager.AddJob(&slow);
    manager.AddJob(&within);
    manager.AddJob(&after);
    EXPECT_EQ(slow.startedMs, 1000);
    EXPECT_EQ(within.startedMs, -1);
    g_fakeNow = 1101;
    while (recorder.order.size() < 2) {
        manager.Poll();
        std::this_thread::yield();
    }
    EXPECT_EQ(recorder.stopped, (std::vector<ShaderJob*>{&slow}));
    EXPECT_EQ(recorder.order, (std::vector<ShaderJob*>{&within, &after}));
    EXPECT_EQ(slow.buffer, nullptr);
    EXPECT_EQ(recorder.numbers[0], Centres(8, 8));

    // The synchronous wait stops what is past its budget and starts the clocks of the others.
    ShaderJob late, waited;
    Prepare(late, shader, recorder, 4, 4);
    Prepare(waited, shader, recorder, 16, 16);
    late.budgetMs = 50;
    g_fakeNow = 5000;
    manager.AddJob(&late);
    manager.AddJob(&waited);
    g_fakeNow = 5100;
    manager.Finish();
    EXPECT_EQ(recorder.stopped, (std::vector<ShaderJob*>{&slow, &late}));
    EXPECT_EQ(recorder.order.back(), &waited);
    EXPECT_EQ(waited.startedMs, 5100);
    EXPECT_EQ(recorder.numbers.back(), Centres(16, 16));
    // Within its budget the job completes.
    ShaderJob inTime;
    Prepare(inTime, shader, recorder, 4, 4);
    inTime.budgetMs = 50;
    manager.AddJob(&inTime);
    g_fakeNow = 5140;
    manager.Finish();
    EXPECT_EQ(recorder.order.back(), &inTime);
    EXPECT_EQ(recorder.stopped.size(), 2u);
    manager.Shutdown();
}

TEST(ShaderJobManager, ShutdownDropsQueuedJobs) {
    CoordinateShader shader;
    Recorder recorder;
    ShaderJob job;
    {
        ShaderJobManager manager(2);
        Prepare(job, shader, recorder, 64, 64);
        manager.AddJob(&job);
        manager.Shutdown();
        EXPECT_EQ(manager.FirstJob(), nullptr);
        manager.Poll();
    }
    EXPECT_TRUE(recorder.order.empty());
    // The dropped job keeps its buffer until it is destroyed.
    EXPECT_NE(job.buffer, nullptr);
}

TEST(ShaderJobManager, ResultsInTheTargetsForms) {
    CoordinateShader shader;
    ShaderJob job;
    job.program = shader.records.data();
    job.width = 3;
    job.height = 2;
    job.target = ShaderJobTarget::kBytes;
    ASSERT_TRUE(job.AllocateResult());
    EXPECT_EQ(job.stride, 32);  // 3 x 2 floats rounded up to 16 bytes
    for (int32_t r = 0; r < 2; ++r)
        for (int32_t k = 0; k < 6; ++k) {
            const float f = static_cast<float>(r * 10 + k) + 0.25f;
            std::memcpy(job.buffer + r * job.stride + 4 * k, &f, 4);
        }
    const std::vector<uint8_t> little = ShaderJobBytes(job, false), big = ShaderJobBytes(job, true);
    ASSERT_EQ(little.size(), 48u);
    ASSERT_EQ(big.size(), 48u);
    const float f = 10.25f;  // row 1, float 0
    uint32_t bits = std::bit_cast<uint32_t>(f);
    EXPECT_EQ(std::memcmp(&little[24], &bits, 4), 0);
    EXPECT_EQ(big[24], bits >> 24);
    EXPECT_EQ(big[27], bits & 0xFF);
    const std::vector<double> numbers = ShaderJobNumbers(job);
    ASSERT_EQ(numbers.size(), 12u);
    EXPECT_EQ(numbers[6], 10.25);

    ShaderJob pixels;
    pixels.width = 2;
    pixels.height = 3;
    pixels.target = ShaderJobTarget::kBitmap;
    ASSERT_TRUE(pixels.AllocateResult(12));
    for (int32_t r = 0; r < 3; ++r) std::memset(pixels.buffer + r * 12, r + 1, 12);
    std::vector<uint8_t> canvas(3 * 8, 0);
    CopyShaderJobRows(pixels, canvas.data(), 8, 3, true);
    EXPECT_EQ(canvas[0], 3);
    EXPECT_EQ(canvas[16], 1);
    CopyShaderJobRows(pixels, canvas.data(), 8, 3, false);
    EXPECT_EQ(canvas[0], 1);
    EXPECT_EQ(canvas[23], 3);

    ShaderJob bad;
    bad.width = 8192;
    bad.height = 1;
    bad.program = shader.records.data();
    EXPECT_FALSE(bad.AllocateResult());
    bad.width = 4;
    bad.target = ShaderJobTarget::kBitmap;
    EXPECT_FALSE(bad.AllocateResult(12));
}

}  // namespace

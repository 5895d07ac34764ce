// Push and take throughput of the decoder queues, one thread: samples through the sample queue,
// frames through the ready-frame queue, PCM through the buffer pool.
#include <benchmark/benchmark.h>

#include <vector>

#include "mediasdk/engine/decoding/PcmBufferPool.h"
#include "mediasdk/engine/decoding/ReadyFrameQueue.h"
#include "mediasdk/engine/decoding/SampleQueue.h"

using namespace mediasdk;

namespace {

class NullSink : public FrameSink {
public:
    void releaseFrame(FrameEntry*) override {}
};

void SampleQueuePushPop(benchmark::State& state) {
    SampleQueue queue;
    const int batch = int(state.range(0));
    std::vector<MediaSample*> samples;
    for (int i = 0; i < batch; ++i) samples.push_back(new MediaSample(kMediaVideo, kSampleKeyFrame, i));
    for (auto _ : state) {
        for (MediaSample* s : samples) queue.push(s, false);
        int32_t skipped = 0;
        for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(queue.takeForTime(0, &skipped));
    }
    for (MediaSample* s : samples) s->release();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(SampleQueuePushPop)->Arg(8)->Arg(256);

void ReadyFrameInsertTake(benchmark::State& state) {
    NullSink sink;
    ReadyFrameQueue queue(3, &sink);
    int64_t t = 0;
    FrameEntry out;
    for (auto _ : state) {
        FrameEntry e;
        e.time = ++t;
        queue.insert(e);
        benchmark::DoNotOptimize(queue.take(kNextFrameTime, &out, false));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(ReadyFrameInsertTake);

void PcmPoolWriteRead(benchmark::State& state) {
    PcmBufferPool pool(nullptr, 4096, 10);
    pool.setBytesPerSecond(44100 * 4);
    std::vector<uint8_t> out(4096);
    int64_t time = 0;
    for (auto _ : state) {
        uint8_t* p = nullptr;
        const uint32_t room = pool.acquire(&p);
        pool.commit(time, room);
        benchmark::DoNotOptimize(pool.read(out.data(), uint32_t(out.size()), &time));
    }
    state.SetBytesProcessed(state.iterations() * 4096);
}
BENCHMARK(PcmPoolWriteRead);

}  // namespace

BENCHMARK_MAIN();

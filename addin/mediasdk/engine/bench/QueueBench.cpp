// Push and take throughput of the decoder queues, one thread: samples through the sample queue,
// frames through the ready-frame queue, PCM through the buffer pool. The sample queue's plain
// first-in first-out use stands beside the queue a decoder thread would otherwise keep, a
// std::deque under a std::mutex (ratio ours over it); late-frame skipping, the ready frames' time
// order and the PCM pool's timing are the engine's own, with no standard peer.
#include <benchmark/benchmark.h>

#include <deque>
#include <mutex>
#include <vector>

#include "benchreport/RatioReporter.h"

#include "mediasdk/engine/decoding/PcmBufferPool.h"
#include "mediasdk/engine/decoding/ReadyFrameQueue.h"
#include "mediasdk/engine/decoding/SampleQueue.h"

using namespace mediasdk;

namespace {

class NullSink : public FrameSink {
public:
    void releaseFrame(FrameEntry*) override {}
};

std::vector<MediaSample*> makeSamples(int count) {
    std::vector<MediaSample*> samples;
    for (int i = 0; i < count; ++i) samples.push_back(new MediaSample(kMediaVideo, kSampleKeyFrame, i));
    return samples;
}

void SampleQueuePushPop(benchmark::State& state) {
    SampleQueue queue;
    const int batch = int(state.range(0));
    const std::vector<MediaSample*> samples = makeSamples(batch);
    for (auto _ : state) {
        for (MediaSample* s : samples) queue.push(s, false);
        int32_t skipped = 0;
        for (int i = 0; i < batch; ++i) benchmark::DoNotOptimize(queue.takeForTime(0, &skipped));
    }
    for (MediaSample* s : samples) s->release();
    state.SetItemsProcessed(state.iterations() * batch);
}
BENCHMARK(SampleQueuePushPop)->Arg(8)->Arg(256);

void OursSampleFifo(benchmark::State& state) {
    SampleQueue queue;
    const std::vector<MediaSample*> samples = makeSamples(int(state.range(0)));
    for (auto _ : state) {
        for (MediaSample* s : samples) queue.push(s, false);
        for (size_t i = 0; i < samples.size(); ++i) benchmark::DoNotOptimize(queue.pop());
    }
    for (MediaSample* s : samples) s->release();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(OursSampleFifo)->Arg(8)->Arg(256);

void PeerSampleFifo(benchmark::State& state) {
    std::deque<MediaSample*> queue;
    std::mutex lock;
    const std::vector<MediaSample*> samples = makeSamples(int(state.range(0)));
    for (auto _ : state) {
        for (MediaSample* s : samples) {
            std::lock_guard<std::mutex> hold(lock);
            queue.push_back(s);
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            std::lock_guard<std::mutex> hold(lock);
            MediaSample* s = queue.front();
            queue.pop_front();
            benchmark::DoNotOptimize(s);
        }
    }
    for (MediaSample* s : samples) s->release();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(PeerSampleFifo)->Arg(8)->Arg(256);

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

int main(int argc, char** argv) {
    benchreport::CRatioReporter reporter;
    if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
    benchreport::printOursBesidePeer(reporter, "ns", 1e9, "deque+mutex");
    return 0;
}

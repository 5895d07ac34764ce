// Audio latency through the scheduler while 1 MB video messages wait: the writer drains the
// chunk stream at a fixed link rate (5 MB/s), a 100-byte audio message is queued every 20 ms,
// and the time from queuing an audio message to the end of its chunk on the link is recorded.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "zmpcommon/logger.h"
#include "zmpconnector/rtmpprotocolcomponentprovider.h"
#include "zmpcore/rtmpchunkifier.h"
#include "zmpcore/rtmpscheduler.h"

using namespace zmp;

namespace {

using Clock = std::chrono::steady_clock;

std::shared_ptr<IByteBuffer> Payload(unsigned size) {
  auto buffer = IByteBuffer::Create(size, nullptr);
  buffer->Memset(std::byte{0x12}, size);
  return buffer;
}

// The scheduler's pump, remembering the message of the last chunk. Only the link thread
// fetches, so that message stays in its queue until the next fetch.
class WatchingPump : public IMessagePump, public std::enable_shared_from_this<WatchingPump> {
 public:
  explicit WatchingPump(std::shared_ptr<RtmpScheduler> scheduler) : m_Scheduler(std::move(scheduler)) {}
  IMessage* FetchMessage() override {
    IMessage* message = m_Scheduler->FetchMessage();
    last = dynamic_cast<IRtmpMessage*>(message);
    return message;
  }
  operator std::recursive_mutex&() override { return *m_Scheduler; }
  void lock() override { m_Scheduler->lock(); }
  void unlock() override { m_Scheduler->unlock(); }
  IRtmpMessage* last = nullptr;

 private:
  std::shared_ptr<RtmpScheduler> m_Scheduler;
};

void BM_AudioLatencyBehindVideo(benchmark::State& state) {
  NsCommon::LoggerCfg::setLogLevel(0);
  RegisterRtmpProtocols();
  constexpr double kLinkBytesPerSecond = 5e6;
  constexpr auto kAudioInterval = std::chrono::milliseconds(20);
  constexpr int kAudioMessages = 100;  // two seconds of audio per iteration

  std::vector<double> latencies;
  for (auto _ : state) {
    auto scheduler = std::make_shared<RtmpScheduler>();
    auto pump = std::make_shared<WatchingPump>(scheduler);
    auto writer = RtmpChunkifier::Create();
    writer->SetMessagePump(pump.get());
    std::mutex mutex;
    std::map<unsigned, Clock::time_point> queuedAt;  // by audio time stamp
    std::atomic<bool> stop{false};

    std::thread link([&] {
      // A link of fixed rate: after each chunk, wait until its bytes would have left.
      auto next = Clock::now();
      while (!stop.load()) {
        auto chunk = writer->FetchBytes();
        if (!chunk) {
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          next = Clock::now();
          continue;
        }
        next += std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(chunk->Size() / kLinkBytesPerSecond));
        std::this_thread::sleep_until(next);
        IRtmpMessage* message = pump->last;
        if (message && message->getMessageType() == EMessageType::kMessageType_Audio &&
            message->getConsumedLength() == message->getMessageLength()) {
          std::lock_guard<std::mutex> lock(mutex);
          auto it = queuedAt.find(message->getMessageTime());
          if (it != queuedAt.end()) {
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - it->second).count());
            queuedAt.erase(it);
          }
        }
      }
    });

    // Video: keep three 1 MB frames waiting at all times, stamped when they are made as a live
    // source does (frames that would not fit are dropped), on the clock of the audio.
    const auto start = Clock::now();
    std::thread video([&] {
      while (!stop.load()) {
        const auto t = static_cast<unsigned>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        if (scheduler->GetMessageQueueLength(1, EMessagePriority::kMessagePriority_Low) < 3)
          scheduler->EnqueueMessage(IRtmpMessage::Create(Payload(1 << 20), EMessageType::kMessageType_Video, 1, t),
                                    1, EMessagePriority::kMessagePriority_Low);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });

    constexpr unsigned kAudioStart = 200;  // ms after the video's first frame
    std::this_thread::sleep_until(start + std::chrono::milliseconds(kAudioStart));
    auto nextAudio = Clock::now();
    for (int i = 0; i < kAudioMessages; ++i) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        queuedAt[kAudioStart + 20u * i] = Clock::now();
      }
      // 100-byte audio messages fit one chunk at the default size.
      scheduler->EnqueueMessage(
          IRtmpMessage::Create(Payload(100), EMessageType::kMessageType_Audio, 1, kAudioStart + 20u * i), 1,
          EMessagePriority::kMessagePriority_High);
      nextAudio += kAudioInterval;
      std::this_thread::sleep_until(nextAudio);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop.store(true);
    video.join();
    link.join();
  }
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) {
    state.SkipWithError("no audio message left");
    return;
  }
  state.counters["audio_p50_ms"] = latencies[latencies.size() / 2];
  state.counters["audio_p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
  state.counters["audio_messages"] = static_cast<double>(latencies.size());
}

BENCHMARK(BM_AudioLatencyBehindVideo)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

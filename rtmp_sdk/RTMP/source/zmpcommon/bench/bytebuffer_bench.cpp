// A receive path in miniature: chunks arrive and are appended, whole messages are read at the
// front through a view and then consumed. The segmented buffer moves block descriptors; the peer
// is the flat receive buffer a hand-written client keeps (librtmp's way): bytes appended at its
// end, messages read in place and consumed by moving a read offset, the unread rest moved to
// the front only when the buffer would otherwise grow. Prints both speeds and the ratio of the
// times for each chunk size (ours over the flat buffer's: below 1, ours is faster).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "benchreport/RatioReporter.h"
#include "zmpcommon/bytebuffer.h"

using namespace zmp;

namespace {

constexpr unsigned kMessage = 1 << 14;   // bytes consumed per message
constexpr unsigned kBacklog = 1 << 18;   // bytes kept queued before reading starts

// Sums the message through its blocks, the way a socket write gathers them.
std::uint64_t Touch(const IByteBuffer& view) {
  std::uint64_t sum = 0;
  for (unsigned i = 0, n = view.NumContiguousBuffers(); i < n; ++i) {
    const auto [data, length] = view.GetContiguousBuffer(i);
    sum += static_cast<std::uint8_t>(data[0]) + static_cast<std::uint8_t>(data[length - 1]) + length;
  }
  return sum;
}

void SegmentedReceive(benchmark::State& state) {
  const auto chunk = static_cast<unsigned>(state.range(0));
  auto queue = IByteBuffer::Create(0, nullptr);
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    auto arrived = IByteBuffer::Create(chunk, nullptr);
    arrived->Memset(std::byte{0x42}, chunk);
    queue->Append(arrived);
    while (queue->Size() >= kBacklog) {
      auto message = queue->CreateView(0, kMessage);
      checksum += Touch(*message);
      message.reset();
      queue->Drop(kMessage);
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * chunk);
}

void FlatBufferReceive(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  // Room for four backlogs, so that the unread rest is moved to the front once per three
  // backlogs received, as a receive buffer of a few hundred kilobytes does.
  std::vector<std::uint8_t> buffer(4 * kBacklog + chunk);
  std::size_t readAt = 0;
  std::size_t end = 0;
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    if (end + chunk > buffer.size()) {
      std::memmove(buffer.data(), buffer.data() + readAt, end - readAt);
      end -= readAt;
      readAt = 0;
    }
    // The chunk is received straight into the buffer (the segmented side receives into a new
    // block): each side writes its bytes once.
    std::memset(buffer.data() + end, 0x42, chunk);
    end += chunk;
    while (end - readAt >= kBacklog) {
      const std::uint8_t* message = buffer.data() + readAt;
      checksum += message[0] + message[kMessage - 1] + kMessage;
      readAt += kMessage;
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(chunk));
}

// Reading a message out of a many-block buffer into one array (what the flat baseline gets
// for free) costs one copy.
void SegmentedCopyOut(benchmark::State& state) {
  const auto chunk = static_cast<unsigned>(state.range(0));
  auto queue = IByteBuffer::Create(0, nullptr);
  while (queue->Size() < kBacklog) queue->Append(IByteBuffer::Create(chunk, nullptr));
  queue->Memset(std::byte{0x42}, queue->Size());
  std::vector<std::byte> out(kMessage);
  for (auto _ : state) {
    queue->CreateViewUnique(kBacklog / 2, kMessage)->CopyTo(out.data(), kMessage);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kMessage);
}

BENCHMARK(SegmentedReceive)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(FlatBufferReceive)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(SegmentedCopyOut)->Arg(1024)->Arg(4096)->Arg(65536);

}  // namespace

int main(int argc, char** argv) {
  benchreport::CRatioReporter reporter;
  if (!benchreport::runBenchmarks(argc, argv, reporter, benchreport::kInterleavedRepetitions)) return 1;
  std::printf("\nmedians of %zu repetitions\n", reporter.repetitions("SegmentedReceive/1024"));
  for (const char* chunk : {"1024", "4096", "65536"}) {
    const double ours = reporter.medianCounter("SegmentedReceive/" + std::string(chunk), "bytes_per_second");
    const double peer = reporter.medianCounter("FlatBufferReceive/" + std::string(chunk), "bytes_per_second");
    if (ours > 0 && peer > 0) {
      std::printf("receive, %s-byte chunks: segmented %.0f MB/s, flat buffer %.0f MB/s, time ours/peer %.2f\n",
                  chunk, ours / 1e6, peer / 1e6, peer / ours);
    }
  }
  benchmark::Shutdown();
  return 0;
}

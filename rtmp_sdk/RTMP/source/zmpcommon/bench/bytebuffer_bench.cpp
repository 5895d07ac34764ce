// A receive path in miniature: chunks arrive and are appended, whole messages are read at the
// front through a view and then consumed. The segmented buffer moves block descriptors; the
// flat vector baseline copies the bytes on every append and every front erase.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "zmpcommon/bytebuffer.h"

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

void FlatVectorReceive(benchmark::State& state) {
  const auto chunk = static_cast<std::size_t>(state.range(0));
  std::vector<std::uint8_t> queue;
  std::vector<std::uint8_t> message(kMessage);
  std::uint64_t checksum = 0;
  for (auto _ : state) {
    std::vector<std::uint8_t> arrived(chunk, 0x42);
    queue.insert(queue.end(), arrived.begin(), arrived.end());
    while (queue.size() >= kBacklog) {
      std::memcpy(message.data(), queue.data(), kMessage);
      checksum += message.front() + message.back() + kMessage;
      queue.erase(queue.begin(), queue.begin() + kMessage);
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
BENCHMARK(FlatVectorReceive)->Arg(1024)->Arg(4096)->Arg(65536);
BENCHMARK(SegmentedCopyOut)->Arg(1024)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

// Two instances on loopback UDP: a reliable flow's throughput in datagrams and bytes per second,
// with the checksum and with 10-byte HMACs and sequence numbers (compare the two cases).
#include <benchmark/benchmark.h>

#include "rtmfp/testing/UdpNet.h"

namespace {
void transfer(benchmark::State& state, bool hmac) {
    const uint64_t total = static_cast<uint64_t>(state.range(0));
    UdpNet net(2);
    if (!net.ok()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    if (hmac) {
        for (int i = 0; i < 2; ++i) {
            net.node(i).crypto->setHmacModes(1, 10, 2);
            net.node(i).crypto->setSequenceModes(1, 2);
        }
    }
    SendFlow* flow = net.node(0).openFlowTo(net.node(1), 1 << 20);
    if (flow == nullptr || !net.runUntil([&] { return flow->isWritable(); }, 30000)) {
        state.SkipWithError("no session");
        return;
    }
    const std::vector<uint8_t> message(10000, 0x5a);
    uint64_t written = 0;
    net.node(0).onWritable = [&](SendFlow* f) {
        while (written < net.node(1).receivedBytes + 2 * total && f->isWritable()) {
            f->write(message.data(), static_cast<uint32_t>(message.size()), nullptr);
            written += message.size();
        }
        return true;
    };
    uint64_t datagrams = 0;
    for (auto _ : state) {
        const uint64_t target = net.node(1).receivedBytes + total;
        flow->requestWritableNotification();
        if (!net.runUntil([&] { return net.node(1).receivedBytes >= target; }, 60000)) {
            state.SkipWithError("transfer stalled");
            break;
        }
        datagrams += total / 1150;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
    state.counters["datagrams_per_second"] =
        benchmark::Counter(static_cast<double>(datagrams), benchmark::Counter::kIsRate);
    flow->release();
}

void LoopbackChecksum(benchmark::State& state) { transfer(state, false); }
void LoopbackHmacAndSequence(benchmark::State& state) { transfer(state, true); }
}  // namespace

BENCHMARK(LoopbackChecksum)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopbackHmacAndSequence)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

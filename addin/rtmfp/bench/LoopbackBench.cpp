// Two instances on loopback UDP: a reliable flow's throughput in datagrams and bytes per second,
// with the checksum and with 10-byte HMACs and sequence numbers (compare the two cases); and how
// long a handshake takes while made-up addresses flood the responder with IHellos.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "rtmfp/PacketFormat.h"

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

// Each iteration opens a session from a fresh initiator while the responder takes IHellos from
// 20,000 made-up addresses at the argument's rate a millisecond.
constexpr int kInitiators = 16;

void HandshakeUnderFlood(benchmark::State& state) {
    const auto perMs = static_cast<uint64_t>(state.range(0));
    UdpNet net(2 + kInitiators);
    if (!net.ok()) {
        state.SkipWithError("no loopback sockets");
        return;
    }
    UdpNet::Node& b = net.node(1);
    const UdpNet::Bytes epd = b.epd();
    // Made at its full size and filled in place: GCC 12 warns falsely on inserts that grow a short
    // vector made from a list.
    UdpNet::Bytes chunk(4 + epd.size() + 16, 0x42);
    chunk[0] = kChunkIHello;
    chunk[1] = 0;
    chunk[2] = static_cast<uint8_t>(1 + epd.size() + 16);
    chunk[3] = static_cast<uint8_t>(epd.size());
    std::copy(epd.begin(), epd.end(), chunk.begin() + 4);
    const UdpNet::Bytes hello = net.node(0).startupDatagram(chunk);
    uint64_t flooded = 0;
    const auto start = std::chrono::steady_clock::now();
    auto flood = [&] {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        const uint64_t due = static_cast<uint64_t>(ms.count() + 1) * perMs;
        const auto burst = static_cast<uint32_t>(std::min<uint64_t>(due > flooded ? due - flooded : 0, 400));
        b.floodFromMadeUpAddresses(hello, flooded, burst, 20000);
        flooded += burst;
    };
    int next = 2;
    for (auto _ : state) {
        if (next >= 2 + kInitiators) next = 2;
        SendFlow* flow = net.node(next++).openFlowTo(b, 1 << 16);
        const bool opened = flow != nullptr && net.runUntil(
                                                   [&] {
                                                       flood();
                                                       return flow->isWritable();
                                                   },
                                                   30000);
        RtmfpObject::releaseIfAny(flow);
        if (!opened) {
            state.SkipWithError("no session under the flood");
            break;
        }
    }
    state.counters["ihellos_per_second"] =
        benchmark::Counter(static_cast<double>(flooded), benchmark::Counter::kIsRate);
}

void LoopbackChecksum(benchmark::State& state) { transfer(state, false); }
void LoopbackHmacAndSequence(benchmark::State& state) { transfer(state, true); }
}  // namespace

BENCHMARK(LoopbackChecksum)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(LoopbackHmacAndSequence)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(HandshakeUnderFlood)->Arg(20)->Arg(100)->Iterations(kInitiators)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Groups of 8 and 20 members on the virtual network (10 % loss, reordering, 50 ms each way):
// how long a post takes to reach every member and how fast objects seeded at one member reach
// all the others. Each case reports the processor time per round and, as counters, the
// virtual time the round took on the network's clock (virtual_ms) and its rate in virtual time.
// There is no independent implementation to set beside these: the counters are the figures to
// compare between runs.
#include <benchmark/benchmark.h>

#include <string>

#include "rtmfp/testing/GroupFixture.h"

namespace {
using namespace grouptest;

bool converge(benchmark::State& state, GroupFixture& fixture) {
    fixture.net.setRecording(false);
    if (fixture.net.runUntil([&] { return fixture.converged(); }, 900000)) return true;
    state.SkipWithError("the group did not converge");
    return false;
}

void PostFanOut(benchmark::State& state) {
    GroupFixture fixture(static_cast<int>(state.range(0)), lossyLink());
    if (!converge(state, fixture)) return;
    uint64_t virtualMs = 0;
    uint32_t round = 0;
    for (auto _ : state) {
        const std::string text = "post " + std::to_string(round);
        const Bytes message(text.begin(), text.end());
        const size_t poster = round++ % fixture.members.size();
        const uint32_t started = fixture.net.now();
        if (!fixture.members[poster].group->post(message.data(), static_cast<uint32_t>(message.size()), false)) {
            state.SkipWithError("the post was refused");
            break;
        }
        auto delivered = [&] {
            for (size_t i = 0; i < fixture.members.size(); ++i) {
                if (i != poster && fixture.members[i].posts.count(message) == 0) return false;
            }
            return true;
        };
        if (!fixture.net.runUntil(delivered, 120000)) {
            state.SkipWithError("a member never got the post");
            break;
        }
        virtualMs += fixture.net.now() - started;
    }
    state.counters["virtual_ms"] =
        benchmark::Counter(static_cast<double>(virtualMs), benchmark::Counter::kAvgIterations);
}

Bytes objectBytes(uint64_t index) {
    Bytes bytes(1024);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(index * 31 + i);
    return bytes;
}

// Each round seeds 200 new 1 KB objects at member 0, which every other member wants.
void ObjectReplication(benchmark::State& state) {
    constexpr uint64_t kObjects = 200;
    GroupFixture fixture(static_cast<int>(state.range(0)), lossyLink());
    if (!converge(state, fixture)) return;
    uint64_t virtualMs = 0;
    uint64_t first = 0;
    for (auto _ : state) {
        const uint64_t last = first + kObjects - 1;
        const uint32_t started = fixture.net.now();
        fixture.members[0].seed(first, last, objectBytes);
        for (size_t i = 1; i < fixture.members.size(); ++i) fixture.members[i].group->setWant(first, last, true);
        auto replicated = [&] {
            for (const Member& member : fixture.members) {
                if (member.objects.size() != last + 1) return false;
            }
            return true;
        };
        if (!fixture.net.runUntil(replicated, 900000)) {
            state.SkipWithError("objects did not reach every member");
            break;
        }
        virtualMs += fixture.net.now() - started;
        first = last + 1;
    }
    const double copies = static_cast<double>(first) * static_cast<double>(fixture.members.size() - 1);
    state.counters["virtual_ms"] =
        benchmark::Counter(static_cast<double>(virtualMs), benchmark::Counter::kAvgIterations);
    state.counters["objects_per_virtual_s"] = virtualMs == 0 ? 0.0 : copies * 1000.0 / static_cast<double>(virtualMs);
    state.SetItemsProcessed(static_cast<int64_t>(copies));
}
}  // namespace

BENCHMARK(PostFanOut)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(ObjectReplication)->Arg(8)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

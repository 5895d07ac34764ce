// The sampler over a scripted core: ticks attributed to samples, deep stacks, the method name
// map, the flush triggers and statistics, and the real tick thread beside a "VM thread".

#include <dirent.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "TelemetryTestPeer.h"
#include "core/telemetry/Sampler.h"

namespace {

class ScriptedCore : public SampledCore {
public:
    void SetSampleRequested(bool r) override { requested.store(r); }
    int32_t CaptureStack(const void** methods, int32_t max) override {
        int32_t n = 0;
        for (auto it = stack.rbegin(); it != stack.rend() && n < max; ++it) methods[n++] = *it;
        // One more than max as soon as there are more frames, as the VM's walk counts them.
        return static_cast<int32_t>(stack.size()) > max ? max + 1 : n;
    }
    std::string MethodName(const void* method) override {
        return names.at(static_cast<size_t>(reinterpret_cast<uintptr_t>(method) >> 4) - 1);
    }
    bool IsPrimordial() const override { return primordial; }
    void RunConnectionStep() override { ++steps; }

    // Methods are 1-based indices into names; the stack's last entry is the innermost frame.
    std::vector<const void*> stack;
    std::vector<std::string> names = {"main", "loop", "deep"};
    std::atomic<bool> requested{false};
    bool primordial = true;
    int steps = 0;
};

// Aligned like real method records: 0 and 1 are the method table's empty and deleted marks.
const void* Method(uintptr_t i) { return reinterpret_cast<const void*>(i << 4); }

struct SamplerFixture : ::testing::Test {
    ScriptedTransport transport;
    SteppedClock clock;
    TelemetrySession session{&transport, &clock};
    ScriptedCore core;
    Sampler sampler{&core};
    PeerDecoder peer;

    void SetUp() override {
        session.Start();
        Sent();
        sampler.Start(&session, false);
    }
    std::vector<PeerRecord> Sent() {
        session.Flush();
        std::string bytes = transport.sent;
        transport.sent.clear();
        return peer.Decode(bytes);
    }
    void Ticks(int n, uint64_t intervalUs) {
        for (int i = 0; i < n; ++i) {
            clock.micros += intervalUs;
            sampler.Tick();
        }
    }
    static const PeerRecord* Find(const std::vector<PeerRecord>& records, const char* name) {
        for (const PeerRecord& r : records) {
            if (r.name == name) return &r;
        }
        return nullptr;
    }
};

TEST_F(SamplerFixture, ALongLoopIsOneSampleWithAllItsTicks) {
    core.stack = {Method(1), Method(2)};
    Ticks(50, 1000);
    EXPECT_TRUE(core.requested.load());
    sampler.OnSample();
    EXPECT_FALSE(core.requested.load());
    EXPECT_EQ(sampler.recordCount(), 1u);
    sampler.Flush();
    std::vector<PeerRecord> records = Sent();
    const PeerRecord* sample = Find(records, ".sampler.sample");
    ASSERT_NE(sample, nullptr);
    auto* s = dynamic_cast<TlmTypedObject*>(sample->Member("value")->object());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s->GetTraits()->ClassName(), "Sampler_sample");
    EXPECT_EQ(s->Member("numticks")->intValue(), 50);
    auto* times = dynamic_cast<TlmVectorDouble*>(s->Member("ticktimes")->object());
    ASSERT_NE(times, nullptr);
    ASSERT_EQ(times->length(), 50u);
    EXPECT_LT(times->Get(0), times->Get(49));  // oldest first
    EXPECT_EQ(times->Get(49) - times->Get(0), 49000.0);
    auto* stack = dynamic_cast<TlmVectorUint*>(s->Member("callstack")->object());
    ASSERT_NE(stack, nullptr);
    EXPECT_EQ(stack->elements(), (std::vector<uint32_t>{1, 2}));  // innermost first: loop got id 1

    const PeerRecord* names = Find(records, ".sampler.methodNameMap");
    ASSERT_NE(names, nullptr);
    auto* bytes = dynamic_cast<TlmByteArray*>(names->Member("value")->object());
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()),
              std::string("loop\0main\0", 10));
    ASSERT_NE(Find(records, ".sampler.medianInterval"), nullptr);
    EXPECT_EQ(Find(records, ".sampler.medianInterval")->Member("value")->intValue(), 1000);
    EXPECT_EQ(Find(records, ".sampler.maxInterval")->Member("value")->intValue(), 1000);
    EXPECT_EQ(Find(records, ".player.workerpoll"), nullptr);

    // The same methods again: no new names; the median of 1000 is not repeated.
    Ticks(3, 1000);
    sampler.OnSample();
    core.stack.push_back(Method(3));
    Ticks(1, 1000);
    sampler.OnSample();
    sampler.Flush();
    records = Sent();
    names = Find(records, ".sampler.methodNameMap");
    ASSERT_NE(names, nullptr);
    bytes = dynamic_cast<TlmByteArray*>(names->Member("value")->object());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->length()), std::string("deep\0", 5));
    EXPECT_EQ(Find(records, ".sampler.medianInterval"), nullptr);
}

TEST_F(SamplerFixture, DeepStacksEndInTheOverflowId) {
    for (int i = 0; i < 200; ++i) core.stack.push_back(Method(3));
    Ticks(1, 1000);
    sampler.OnSample();
    sampler.Flush();
    std::vector<PeerRecord> records = Sent();
    const PeerRecord* sample = Find(records, ".sampler.sample");
    ASSERT_NE(sample, nullptr);
    auto* s = dynamic_cast<TlmTypedObject*>(sample->Member("value")->object());
    auto* stack = dynamic_cast<TlmVectorUint*>(s->Member("callstack")->object());
    ASSERT_EQ(stack->length(), 128u);
    EXPECT_EQ(stack->Get(127), 0xffffffffu);
    EXPECT_EQ(stack->Get(0), 1u);
    EXPECT_EQ(sampler.CallDepth(), 129);
}

TEST_F(SamplerFixture, AThousandSamplesFlushAtTheThousandthAndWorkersPoll) {
    core.primordial = false;
    core.stack = {Method(1)};
    for (int i = 0; i < 999; ++i) {
        Ticks(1, 100);
        sampler.OnSample();
    }
    EXPECT_EQ(sampler.recordCount(), 999u);
    Ticks(1, 100);
    sampler.OnSample();
    EXPECT_EQ(sampler.recordCount(), 0u);
    std::vector<PeerRecord> records = Sent();
    size_t samples = 0;
    for (const PeerRecord& r : records) samples += r.name == ".sampler.sample";
    EXPECT_EQ(samples, 1000u);
    EXPECT_NE(Find(records, ".player.workerpoll"), nullptr);
    EXPECT_EQ(core.steps, 1);
    // More than a hundred ticks: the median comes from the histogram.
    EXPECT_EQ(Find(records, ".sampler.medianInterval")->Member("value")->intValue(), 100);
}

TEST_F(SamplerFixture, NoScriptFrameTakesNoSample) {
    Ticks(5, 1000);
    sampler.OnSample();
    EXPECT_EQ(sampler.recordCount(), 0u);
    EXPECT_FALSE(core.requested.load());
}

std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    closedir(dir);
    return names;
}

// The tick thread and a "VM thread" that samples whenever it is asked, as the core would at its
// method boundaries, while the main thread writes metrics through the same session.
TEST(SamplerThreads, TheTickThreadOnlyFlagsTheCore) {
    ScriptedTransport transport;
    TelemetrySession session(&transport);
    session.Start();
    ScriptedCore core;
    core.stack = {Method(1)};
    Sampler sampler(&core);
    sampler.Start(&session);
    std::atomic<bool> done{false};
    std::thread vm([&] {
        uint32_t samples = 0;
        while (samples < 20) {
            if (core.requested.load()) {
                sampler.OnSample();
                ++samples;
            } else {
                std::this_thread::yield();
            }
        }
        sampler.Flush();
        done = true;
    });
    while (!done.load()) {
        session.WriteValue(".main", 1u);
        session.Tick();
        std::this_thread::yield();
    }
    vm.join();
    // The thread has ticked, so it named itself first.
    bool named = false;
    for (const std::string& n : ThreadNames()) named = named || n == "SamplerTick";
    EXPECT_TRUE(named);
    sampler.Stop();
    EXPECT_GE(sampler.totalTicks(), 20u);
    EXPECT_FALSE(sampler.started());
}

// The method table grows before three quarters of its slots are taken, keeps every id through
// collisions (these keys all start at the same slot) and answers 0 for a method it never met.
TEST(SamplerMethodTable, GrowsAtThreeQuartersAndFindsEveryIdThroughCollisions) {
    SamplerMethodTable table;
    auto key = [](uint32_t i) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(i + 1) << 7); };
    struct Step {
        uint32_t inserted;
        uint32_t capacity;
    };
    uint32_t done = 0;
    for (const Step& step : {Step{12, 16}, Step{13, 32}, Step{24, 32}, Step{25, 64}, Step{100, 256}}) {
        for (; done < step.inserted; ++done) table.Insert(key(done), done + 1);
        EXPECT_EQ(table.capacity(), step.capacity) << step.inserted;
        for (uint32_t i = 0; i < done; ++i) ASSERT_EQ(table.Find(key(i)), i + 1) << i;
    }
    EXPECT_EQ(table.count(), 100u);
    EXPECT_EQ(table.Find(key(1000)), 0u);
}

}  // namespace

#include "core/camera/testing/CameraTesting.h"

#include "platform/PlatformClock.h"
#include "vm/memory/GCHeap.h"

namespace {

std::atomic<uint64_t> g_micros{0};

uint64_t ReadFakeMicros() { return g_micros.load(); }

}  // namespace

void CameraTestHeap::SetUp() {
    zvm::GCHeapConfig config;
    config.initialSize = 0;
    zvm::GCHeap::init(config);
}

void CameraTestHeap::TearDown() { zvm::GCHeap::destroy(); }

FakeTickClock::FakeTickClock() {
    g_micros = 1'000'000;
    SetMonotonicSourceForTesting(&ReadFakeMicros);
    SetTickBaseForTesting(0);
}

FakeTickClock::~FakeTickClock() { SetMonotonicSourceForTesting(nullptr); }

void FakeTickClock::AdvanceMicros(uint64_t micros) { g_micros += micros; }

int64_t FakeTickClock::NowMs() const { return static_cast<int64_t>(g_micros.load() / 1000); }

#include "platform/PlayerTrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

// The trace formats into a buffer of this size; longer lines are cut.
constexpr size_t kTraceBufferSize = 2048;

std::mutex g_observerMutex;
std::shared_ptr<PlayerTraceObserver> g_observer;
std::atomic<PlayerTraceSink> g_sink{nullptr};
std::atomic<bool> g_onStandardError{true};

void Emit(const char* line) {
    std::shared_ptr<PlayerTraceObserver> observer;
    {
        std::lock_guard<std::mutex> lock(g_observerMutex);
        observer = g_observer;
    }
    if (PlayerTraceSink sink = g_sink.load()) sink(line);
    if (observer)
        (*observer)(line);
    else if (g_onStandardError.load())
        std::fputs(line, stderr);
}

}  // namespace

void PlayerTrace(const char* format, ...) {
    char buffer[kTraceBufferSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    Emit(buffer);
}

void ReportAssertFailure(const char* file, int line) { PlayerTrace("Assert failed: %s:%d\n", file, line); }

void SetPlayerTraceObserver(PlayerTraceObserver observer) {
    auto next = observer ? std::make_shared<PlayerTraceObserver>(std::move(observer)) : nullptr;
    std::lock_guard<std::mutex> lock(g_observerMutex);
    g_observer = std::move(next);
}

void SetPlayerTraceSink(PlayerTraceSink sink) { g_sink.store(sink); }

void SetPlayerTraceOnStandardError(bool on) { g_onStandardError.store(on); }

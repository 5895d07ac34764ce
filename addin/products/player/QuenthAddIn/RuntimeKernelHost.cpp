#include "products/player/QuenthAddIn/RuntimeKernelHost.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "platform/PlayerTrace.h"
#include "platform/osx/PlatformGlobals.h"
#include "vm/memory/GCHeap.h"

namespace {

// What the runtime's trace takes in one line.
constexpr size_t kLineBytes = 2048;

namespace kernel = mediasdk::kernel;

}  // namespace

void RuntimeKernelHost::log(const char* format, ...) {
    if (format == nullptr) return;
    char line[kLineBytes];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    PlayerTrace("%s", line);
}

float RuntimeKernelHost::memoryFigure() {
    std::lock_guard<std::mutex> instance(zvm::GCHeap::instanceLock());
    zvm::GCHeap* heap = zvm::GCHeap::instance();
    if (heap == nullptr) return 0.0f;
    std::lock_guard<zvm::HeapLock> hold(heap->lock());
    return float(heap->heapSize() * zvm::GCHeap::kPageSize);
}

float RuntimeKernelHost::processorTimeFigure() { return float(PlatformGlobals::GetProcessCPUTime()); }

void RuntimeKernelHost::Install() {
    static RuntimeKernelHost* const host = new RuntimeKernelHost();
    if (kernel::getKernel() == nullptr) kernel::startup(0, nullptr, nullptr);
    kernel::getKernel()->setHostHook(host);
}

void RuntimeKernelHost::Remove() {
    if (kernel::IKernel* k = kernel::getKernel()) k->setHostHook(nullptr);
}

#include "products/player/QuenthAddIn/RuntimeKernelHost.h"

#include <cstdarg>
#include <cstdio>

#include "platform/PlayerTrace.h"
#include "platform/osx/PlatformGlobals.h"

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
    kernel::IKernel* k = kernel::getKernel();
    uint64_t resident = 0, peak = 0;
    if (k == nullptr || !k->memoryUsage(&resident, &peak)) return 0.0f;
    return float(resident);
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

#pragma once

#include "mediasdk/kernel/IKernel.h"

// The runtime's side of the media kernel's host hook: the SDK's diagnostic lines (seeks, decoder
// choice, frame-rate statistics, status changes) go to the runtime log as trace lines, and the
// playback path's memory figure is the script heap's and its processor figure the process's.
class RuntimeKernelHost : public mediasdk::kernel::IKernelHost {
public:
    void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Bytes of the script heap's pages (0 before the heap exists).
    float memoryFigure() override;
    // User plus system seconds of the process, per logical processor.
    float processorTimeFigure() override;

    // Starts the kernel when nothing has yet and installs the process's host in it. The host
    // lives to the end of the process, as engine threads may still ask it after the removal.
    static void Install();
    // Clears the kernel's hook (before the program lets the engine go).
    static void Remove();
};

#pragma once

#include "mediasdk/kernel/IKernel.h"

// The runtime's side of the media kernel's host hook: the SDK's diagnostic lines (seeks, decoder
// choice, frame-rate statistics, status changes) go to the runtime log as trace lines, and the
// playback path's memory and processor figures are the process's own.
class RuntimeKernelHost : public mediasdk::kernel::IKernelHost {
public:
    void log(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    // Resident bytes of the process (0 when they cannot be read).
    float memoryFigure() override;
    // User plus system seconds of the process, per logical processor.
    float processorTimeFigure() override;

    // Starts the kernel when nothing has yet and installs the process's host in it. The host
    // lives to the end of the process, as engine threads may still ask it after the removal.
    static void Install();
    // Clears the kernel's hook (before the program lets the engine go).
    static void Remove();
};

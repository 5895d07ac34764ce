#pragma once

namespace mediasdk::kernel {
class IKernel;
}

// What the test modules answer from their load entry.
struct TestModuleInterface {
    int loads = 0;
    bool failLoad = false;
    mediasdk::kernel::IKernel* kernel = nullptr;
    void (*onUnload)(void* context) = nullptr;
    void* context = nullptr;
    // Calls the function from a frame of the module's own, for stack traces through it.
    void (*callThrough)(void (*function)(void*), void* context) = nullptr;
};

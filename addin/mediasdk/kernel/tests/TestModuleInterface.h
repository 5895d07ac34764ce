#pragma once

namespace kernel {
class IKernel;
}

// What the test modules answer from their load entry.
struct TestModuleInterface {
    int loads = 0;
    bool failLoad = false;
    kernel::IKernel* kernel = nullptr;
    void (*onUnload)(void* context) = nullptr;
    void* context = nullptr;
};

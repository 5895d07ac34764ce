// A plug-in module for the loader's tests, built twice under the names "alpha" and "beta".
#include "mediasdk/kernel/IKernel.h"

#include "TestModuleInterface.h"

#define JOIN2(a, b, c) a##b##c
#define JOIN(a, b, c) JOIN2(a, b, c)

using namespace mediasdk;

namespace {
TestModuleInterface g_module;
kernel::IKernel* g_kernel = nullptr;

__attribute__((noinline)) void callThrough(void (*function)(void*), void* context) {
    function(context);
    // Not a tail call: this frame stays on the stack while the function runs.
    asm volatile("" ::: "memory");
}
}  // namespace

extern "C" __attribute__((visibility("default"))) void IQXModule_QXModule_PutKernel(kernel::IKernel* k) {
    g_kernel = k;
}

extern "C" __attribute__((visibility("default"))) void* JOIN(IQXModule_, TEST_MODULE_NAME, _ModuleLoad)() {
    ++g_module.loads;
    g_module.kernel = g_kernel;
    g_module.callThrough = &callThrough;
    return g_module.failLoad ? nullptr : &g_module;
}

extern "C" __attribute__((visibility("default"))) void JOIN(IQXModule_, TEST_MODULE_NAME, _ModuleUnload)(void* m) {
    auto* module = static_cast<TestModuleInterface*>(m);
    if (module->onUnload) module->onUnload(module->context);
}

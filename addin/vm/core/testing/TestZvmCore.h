#pragma once
// The least host an engine needs in tests, fuzzers and benchmarks: plain toplevels, a settable
// default API version, and interrupts and stack overflows counted (an overflow or an interrupt
// throws its reason as an int atom when the test asks for it).

#include <cstdint>

#include "vm/core/ZvmCore.h"

class TestZvmCore : public ZvmCore {
public:
    explicit TestZvmCore(zvm::GC* gc, uint32_t apiVersionSeries = 1) : ZvmCore(gc, apiVersionSeries) {}

    // A plain toplevel over the scope.
    Toplevel* createToplevel(AbcScope* scope) override;
    int32_t getDefaultApiVersion() override { return defaultApiVersion; }
    void interrupt(Toplevel* toplevel, uint32_t reason) override;
    void stackOverflow(Toplevel* toplevel) override;
    void exceptionCaught(int32_t catchKind) override { lastCatchKind = catchKind; }
    void setStackBaseForCurrentThread() override { ++stackBaseCalls; }

    int32_t defaultApiVersion = 0;
    bool throwOnInterrupt = false;
    bool throwOnOverflow = false;
    // Each counter is bounded by the calls a test makes.
    int32_t overflows = 0;
    int32_t stackBaseCalls = 0;
    int32_t lastCatchKind = 0;
    uint32_t lastReason = 0;
    int32_t interrupts = 0;
};

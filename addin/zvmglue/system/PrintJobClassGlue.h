#pragma once
// PrintJob's class object and instance. The instance is a bridge to a legacy PrintJob object of
// the player's legacy engine (class 111), which holds the player's print job: every operation is
// a numbered call of that peer. A player without the legacy engine has no peer, so nothing
// prints there. One job a player at a time, counting the legacy engine's own.

#include <cstdint>

#include "vm/core/ClassClosure.h"
#include "zvmglue/events/ZvmBridgeDispatcher.h"

class PrintJobObject final : public ZvmBridgeDispatcher {
public:
    static constexpr int32_t kNotPrimordialError = 3731;
    static constexpr int32_t kPageRefusedError = 2057;
    static constexpr int32_t kJobActiveError = 2141;
    static constexpr int32_t kLegacyClass = 111;
    static constexpr int32_t kAddPage = 101;
    // A started job left without pages longer than this is ended by the player's idle step.
    static constexpr int32_t kUnsentJobMs = 15000;

    // The addPage arguments are a sprite and plain objects: they are converted deeply.
    PrintJobObject(VTable* vtable, ZvmObject* delegate) : ZvmBridgeDispatcher(vtable, delegate) {
        SetDeepConversion(true);
    }
};

class PrintJobClass final : public ClassClosure {
public:
    explicit PrintJobClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

class PlayerZvmCore;
// The host goes: its player's job is ended, spooling what it printed, while the player lives.
void TeardownPrintJobs(PlayerZvmCore* host);

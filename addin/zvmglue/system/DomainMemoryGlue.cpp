// The domain memory of a domain environment (ApplicationDomain.domainMemory): a ByteArray that
// its memory instructions address, or its built-in buffer.
#include "zvmglue/system/DomainMemoryGlue.h"

#include <cstdio>

#include "core/CorePlayer/CorePlayer.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayMemoryProvider.h"
#include "vm/memory/PlayerTelemetry.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"

namespace zvmglue {

ZvmObject* DomainMemoryOf(DomainEnv* env) {
    auto* provider = env != nullptr ? static_cast<ByteArrayMemoryProvider*>(env->memoryProvider()) : nullptr;
    return provider != nullptr ? provider->byteArray() : nullptr;
}

namespace {

// The size of the memory just set, in KiB, to the player's telemetry while it is active.
void ReportMemorySet(ZvmCore* core, DomainEnv* env) {
    CorePlayer* player = PlayerCoreOf(core)->player();
    zvm::PlayerTelemetry* telemetry = player != nullptr ? player->telemetry : nullptr;
    if (telemetry == nullptr || !telemetry->active) return;
    char kib[16];
    std::snprintf(kib, sizeof kib, "%u", env->memorySize() / 1024);
    telemetry->WriteStringMetric(".mem.bytearray.vantrel", kib);
}

}  // namespace

void SetDomainMemoryOf(ZvmCore* core, DomainEnv* env, ZvmObject* memory) {
    constexpr int32_t kTooShortError = 1504;
    if (env == nullptr) return;
    auto* array = static_cast<ByteArrayObject*>(memory);
    if (array == nullptr) {
        env->setMemoryProvider(nullptr);
        ReportMemorySet(core, env);
        return;
    }
    if (array->data().length() < ByteArrayData::kMinimumViewLength)
        PlayerCoreOf(core)->toplevel()->throwError(kTooShortError);
    auto* current = static_cast<ByteArrayMemoryProvider*>(env->memoryProvider());
    if (current != nullptr && current->byteArray() == array) {
        // The same array again: its entry for the environment is replaced, which reports the
        // memory anew.
        current->addSubscriber(env);
    } else if (!env->setMemoryProvider(new (core->gc()) ByteArrayMemoryProvider(array))) {
        PlayerCoreOf(core)->toplevel()->throwError(kTooShortError);
    }
    ReportMemorySet(core, env);
}

}  // namespace zvmglue

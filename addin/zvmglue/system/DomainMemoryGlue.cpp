// ApplicationDomain's domainMemory: the running code's domain environment takes a ByteArray as
// the memory its memory instructions address, or goes back to its built-in buffer.
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/Toplevel.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/builtins/ByteArrayMemoryProvider.h"
#include "zvmglue/host/PlayerToplevel.h"
#include "zvmglue/host/PlayerZvmCore.h"
#include "zvmglueNatives.h"

namespace zvmglue {

// The running code's domain memory: the ByteArray it was given, or null while the built-in
// buffer serves.
ScriptObject* ApplicationDomain_getDomainMemory(ZvmCore* core, ScriptObject*) {
    ExecContext* context = core->codeContext();
    DomainEnv* env = context != nullptr ? context->domainEnv : nullptr;
    auto* provider = env != nullptr ? static_cast<ByteArrayMemoryProvider*>(env->memoryProvider()) : nullptr;
    return provider != nullptr ? reinterpret_cast<ScriptObject*>(provider->byteArray()) : nullptr;
}

void ApplicationDomain_setDomainMemory(ZvmCore* core, ScriptObject*, ScriptObject* memory) {
    constexpr int32_t kTooShortError = 1504;
    ExecContext* context = core->codeContext();
    DomainEnv* env = context != nullptr ? context->domainEnv : nullptr;
    if (env == nullptr) return;
    auto* array = reinterpret_cast<ByteArrayObject*>(memory);
    if (array == nullptr) {
        env->setMemoryProvider(nullptr);
        return;
    }
    if (array->data().length() < ByteArrayData::kMinimumViewLength)
        PlayerCoreOf(core)->toplevel()->throwError(kTooShortError);
    auto* current = static_cast<ByteArrayMemoryProvider*>(env->memoryProvider());
    if (current != nullptr && current->byteArray() == array) {
        // The same array again: its entry for the environment is replaced, which reports the
        // memory anew.
        current->addSubscriber(env);
        return;
    }
    if (!env->setMemoryProvider(new (core->gc()) ByteArrayMemoryProvider(array))) {
        PlayerCoreOf(core)->toplevel()->throwError(kTooShortError);
    }
}

}  // namespace zvmglue

#include "vm/core/workers/MemoryIntrinsics.h"

#include <atomic>

#include "vm/core/BuiltinErrors.h"
#include "vm/core/DomainEnv.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/ZvmCore.h"
#include "vm/core/workers/WorkerHost.h"

int32_t casi32(WorkerHost& host, int32_t address, int32_t expected, int32_t newValue) {
    ZvmCore* core = host.core();
    const auto offset = static_cast<uint32_t>(address);
    if (offset % 4 == 0) {
        ExecContext* context = core->codeContext();
        DomainEnv* env = context != nullptr ? context->domainEnv : nullptr;
        if (env != nullptr) {
            const uint32_t length = env->memorySize();
            uint8_t* base = env->memoryBase();
            if (length >= 4 && offset <= length - 4) {
                auto* word = reinterpret_cast<int32_t*>(base + offset);
                int32_t previous = expected;
                __atomic_compare_exchange_n(word, &previous, newValue, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
                return previous;
            }
        }
    }
    throwBuiltinError(core, host.toplevel(), kRangeErrorClassIndex, kCasRangeError);
}

void mfence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

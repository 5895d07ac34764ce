#include "core/OpenGLContext.h"

#include <cstring>

#include "core/GPULock.h"
#include "platform/PlayerTrace.h"

namespace {
constexpr int32_t kNoGPULock = 98;
}  // namespace

bool OpenGLContext::ExtensionListHas(const char* extensions, const char* name) {
    if (extensions == nullptr || name == nullptr || *name == '\0') return false;
    const size_t length = std::strlen(name);
    for (const char* at = std::strstr(extensions, name); at != nullptr; at = std::strstr(at + 1, name)) {
        const char after = at[length];
        if (after == '\0' || after == ' ') return true;
    }
    return false;
}

void LockGPUWithFriend(GPULockScope* scope, OpenGLContext* context, int32_t kind, const void* client,
                       int32_t expectedKind, const void* expectedClient, bool forceChanged) {
    scope->context = context;
    scope->lockFailed = !context->Lock();
    scope->lock = context->GetGPULock();
    GPULock* lock = scope->lock;
    if (lock == nullptr) ReportAssertFailure("openglcontext", kNoGPULock);
    int32_t previousKind = GPULock::kNobody;
    const void* previousClient = nullptr;
    if (lock != nullptr) {
        lock->TakeMutex();
        if (expectedKind != GPULock::kNoExpectation && lock->IsLocked())
            PlayerTrace("LockGPUWithFriend(): expected m_isLocked to be false\n");
        lock->SetLocked(true);
        previousKind = lock->Kind();
        previousClient = lock->Friend();
        if (kind != GPULock::kUnrecorded) {
            // A client of the kind the caller expects that last worked with the expected client
            // leaves the record as it is.
            const bool keep = expectedKind != GPULock::kNoExpectation && previousKind == expectedKind &&
                              previousClient == expectedClient;
            if (!keep) lock->Record(kind, client);
        }
    }
    scope->stateChanged = previousKind != kind || previousClient != client || forceChanged;
    if (scope->lockFailed) {
        scope->failed = true;
        return;
    }
    scope->failed = !context->BeginCurrent(scope->stateChanged);
}

GPULockScope::~GPULockScope() {
    if (context == nullptr) return;
    if (!failed) context->EndCurrent();
    if (lock != nullptr) {
        lock->SetLocked(false);
        lock->GiveBackMutex();
    }
    if (!lockFailed) context->Unlock();
}

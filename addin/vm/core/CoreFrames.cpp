// Questions about the running code, answered by walking the frame chain innermost first. Marker
// frames answer nothing; builtin frames do not count as the calling code.

#include "vm/core/AbcPool.h"
#include "vm/core/AbcScope.h"
#include "vm/core/MethodBinding.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/ZvmCore.h"

namespace {

bool isBuiltin(const MethodBinding* env) {
    const MethodInfo* info = env->method();
    return info != nullptr && info->pool() != nullptr && info->pool()->isBuiltin();
}

}  // namespace

Namespace* ZvmCore::defaultXmlNamespace() const {
    if (m_currentMethodFrame == nullptr) return publicNamespace();
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isMarker() || f->isCodeContext()) continue;
        if (f->hasDxns()) return f->dxns;
        if (Namespace* ns = f->env()->defaultXmlNamespace()) return ns;
    }
    return nullptr;
}

ExecContext* ZvmCore::codeContext() const {
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isMarker()) continue;
        if (f->isCodeContext()) return f->context();
        const MethodBinding* env = f->env();
        if (isBuiltin(env)) continue;
        return env->abcScope() != nullptr ? env->abcScope()->execContext() : nullptr;
    }
    return nullptr;
}

const CompatFlags& ZvmCore::currentBugCompatibility() const {
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isMarker()) continue;
        if (f->isCodeContext()) {
            if (const CompatFlags* flags = f->context()->compat) return *flags;
            continue;
        }
        const MethodBinding* env = f->env();
        if (isBuiltin(env)) continue;
        ExecContext* context = env->abcScope() != nullptr ? env->abcScope()->execContext() : nullptr;
        if (context == nullptr || context->compat == nullptr) break;
        return *context->compat;
    }
    return defaultCompat();
}

bool ZvmCore::isCallStackEmpty() const {
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (f->isEnvironment() && f->env()->method() != nullptr) return false;
    }
    return true;
}

int32_t ZvmCore::getCallStackMethods(MethodInfo** methods, int32_t capacity) const {
    int32_t count = 0;
    for (const MethodFrame* f = m_currentMethodFrame; f != nullptr; f = f->next) {
        if (!f->isEnvironment() || f->env()->method() == nullptr) continue;
        if (count == capacity) return capacity + 1;
        methods[count++] = f->env()->method();
    }
    return count;
}

String* ZvmCore::methodName(const MethodInfo* info) { return info != nullptr ? info->name() : nullptr; }

#include "zvmglue/system/ScriptCoreSampler.h"

#include "vm/core/AbcPool.h"
#include "vm/core/MethodInfo.h"
#include "vm/core/String.h"
#include "vm/core/StringUtf8Buffer.h"
#include "vm/core/workers/Isolate.h"

ScriptCoreSampler::ScriptCoreSampler(ZvmCore* core) : m_core(core), m_sampler(std::make_unique<Sampler>(this)) {
    m_core->setSamplingHook(this);
}

ScriptCoreSampler::~ScriptCoreSampler() {
    // The tick thread stops before the core loses its hook.
    m_sampler.reset();
    m_core->setSamplingHook(nullptr);
}

void ScriptCoreSampler::SetSampleRequested(bool requested) {
    if (requested) {
        m_core->setHookFlag();
    } else {
        m_core->clearHookFlag();
    }
}

int32_t ScriptCoreSampler::CaptureStack(const void** methods, int32_t max) {
    MethodInfo* found[Sampler::kMaxStack + 1];
    if (max > Sampler::kMaxStack + 1) max = Sampler::kMaxStack + 1;
    int32_t count = m_core->getCallStackMethods(found, max);
    for (int32_t i = 0; i < count && i < max; ++i) methods[i] = found[i];
    return count;
}

std::string ScriptCoreSampler::MethodName(const void* method) {
    auto* info = static_cast<const MethodInfo*>(method);
    // A loaded method carries no name of its own: its pool's method-name table has it.
    String* name = ZvmCore::methodName(info);
    if (name == nullptr && info->pool() != nullptr && info->methodIndex() >= 0) {
        name = info->pool()->getMethodInfoName(static_cast<uint32_t>(info->methodIndex()));
    }
    if (name == nullptr) return std::string();
    StringUtf8Buffer text(name);
    return std::string(text.c_str());
}

bool ScriptCoreSampler::IsPrimordial() const {
    // The player's own core runs in no worker isolate.
    auto* isolate = static_cast<Isolate*>(m_core->isolateRef());
    return isolate == nullptr || isolate->isPrimordial();
}

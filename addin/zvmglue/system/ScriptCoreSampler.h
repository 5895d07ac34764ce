#pragma once
// The telemetry sampler joined to a script core: the core's sample hook calls the sampler at its
// next method boundary after the tick thread raised the core's hook flag, and the sampler walks
// the core's method frames through this object. Made by the script host with the core when the
// telemetry configuration allows sampling; it must go before the core does.

#include <cstdint>
#include <memory>
#include <string>

#include "core/telemetry/Sampler.h"
#include "vm/core/ZvmCore.h"

class ScriptCoreSampler : public SampledCore, public CoreSamplingHook {
public:
    // Attaches itself as the core's sample hook; natives resolved from now on record their frames.
    explicit ScriptCoreSampler(ZvmCore* core);
    ~ScriptCoreSampler() override;
    ScriptCoreSampler(const ScriptCoreSampler&) = delete;
    ScriptCoreSampler& operator=(const ScriptCoreSampler&) = delete;

    Sampler& sampler() { return *m_sampler; }

    // SampledCore:
    void SetSampleRequested(bool requested) override;
    int32_t CaptureStack(const void** methods, int32_t max) override;
    std::string MethodName(const void* method) override;
    bool IsPrimordial() const override;

    // CoreSamplingHook:
    void sample() override { m_sampler->OnSample(); }

private:
    ZvmCore* m_core;
    std::unique_ptr<Sampler> m_sampler;
};

#pragma once
// "Sampler_sample": one sample of the script sampler, sent as ".sampler.sample" at each flush. The
// record points into the sampler's buffers; writing it copies them into vectors of its own.

#include <cstdint>

#include "core/telemetry/TelemetryRecords.h"

class SamplerSampleRecord : public TlmObjectFace {
public:
    static constexpr const char* kMetricName = ".sampler.sample";
    static TlmStaticTraits& Traits() { return TelemetryClasses::SamplerSample(); }

    TlmTraitsFace* GetTraits() override { return &Traits(); }
    // time, numticks, then the tick times (AMF3 null without any) and the call stack (null without
    // one; a stack of depth 0 is an empty vector).
    void WriteSealedMembers(TelemetryAmfWriter& writer) override;
    bool IsTransient() const override { return true; }

    uint64_t time = 0;
    uint32_t numticks = 0;
    const uint64_t* ticktimes = nullptr;
    uint32_t tickTimeCount = 0;
    const uint32_t* callstack = nullptr;
    uint32_t depth = 0;
};

#include "core/telemetry/SamplerSampleRecord.h"

void SamplerSampleRecord::WriteSealedMembers(TelemetryAmfWriter& writer) {
    writer.WriteUint64(time);
    writer.WriteUint32(numticks);
    TlmVectorDouble* ticks = nullptr;
    if (ticktimes != nullptr && tickTimeCount > 0) {
        ticks = new TlmVectorDouble(tickTimeCount, true);
        for (uint32_t i = 0; i < tickTimeCount; ++i) ticks->Set(i, static_cast<double>(ticktimes[i]));
    }
    writer.WriteDoubleVector(ticks);
    TlmVectorUint* stack = nullptr;
    if (callstack != nullptr) {
        stack = new TlmVectorUint(depth, true);
        for (uint32_t i = 0; i < depth; ++i) stack->Set(i, callstack[i]);
    }
    writer.WriteUintVector(stack);
    if (stack != nullptr) stack->Release();
    if (ticks != nullptr) ticks->Release();
}

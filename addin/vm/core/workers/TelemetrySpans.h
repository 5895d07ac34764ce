#pragma once
// Telemetry spans of the blocking worker operations, on the collector's telemetry object. Opened
// and closed by hand, without a destructor, because a script error may unwind past them: a
// caller closes its span before it calls anything that throws.

#include <cstdint>

#include "vm/core/ZvmCore.h"
#include "vm/memory/GC.h"
#include "vm/memory/PlayerTelemetry.h"

struct OpenTelemetrySpan {
    zvm::PlayerTelemetry* telemetry = nullptr;
    uint64_t start = 0;
};

inline OpenTelemetrySpan openTelemetrySpan(ZvmCore* core) {
    OpenTelemetrySpan span;
    zvm::PlayerTelemetry* telemetry = core->gc()->telemetry();
    if (telemetry != nullptr && telemetry->active) {
        span.telemetry = telemetry;
        ++telemetry->nesting;
        span.start = telemetry->GetTime();
    }
    return span;
}

// `force` keeps a span shorter than the telemetry's minimum (a mark that starts and ends at once).
inline void closeTelemetrySpan(OpenTelemetrySpan& span, const char* name, bool force = false) {
    if (span.telemetry == nullptr) return;
    span.telemetry->WriteSpan(name, span.start, force);
    if (span.telemetry->nesting > 0) --span.telemetry->nesting;
    span.telemetry = nullptr;
}

#pragma once
// The part of the player's telemetry object the collector and the protected-free sweep report to:
// named spans while a telemetry session is active. The telemetry subsystem derives from it.

#include <cstdint>

namespace zvm {

class PlayerTelemetry {
public:
    virtual ~PlayerTelemetry() = default;
    // Microseconds since the telemetry object was set up.
    virtual uint64_t GetTime() = 0;
    virtual void WriteStringMetric(const char* name, const char* text) = 0;
    // Records the span of name from start to now; without force a span shorter than the minimum
    // duration is dropped.
    virtual void WriteSpan(const char* name, uint64_t start, bool force) = 0;

    bool active = false;
    int32_t nesting = 0;
};

// Times one span when a telemetry object is present and active.
class TelemetrySpan {
public:
    TelemetrySpan(PlayerTelemetry* telemetry, const char* name)
        : telemetry_(telemetry != nullptr && telemetry->active ? telemetry : nullptr), name_(name) {
        if (telemetry_ != nullptr) {
            ++telemetry_->nesting;
            start_ = telemetry_->GetTime();
        }
    }
    ~TelemetrySpan() {
        if (telemetry_ != nullptr) {
            telemetry_->WriteSpan(name_, start_, false);
            if (telemetry_->nesting > 0) {
                --telemetry_->nesting;
            }
        }
    }
    TelemetrySpan(const TelemetrySpan&) = delete;
    TelemetrySpan& operator=(const TelemetrySpan&) = delete;

private:
    PlayerTelemetry* telemetry_;
    const char* name_;
    uint64_t start_ = 0;
};

}  // namespace zvm

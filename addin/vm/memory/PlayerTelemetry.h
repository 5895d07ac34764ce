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
    virtual void WriteBoolMetric(const char* /*name*/, bool /*value*/) {}
    // Numeric metrics, sent with their type.
    virtual void WriteIntMetric(const char* /*name*/, int32_t /*value*/) {}
    virtual void WriteUintMetric(const char* /*name*/, uint32_t /*value*/) {}
    // A metric of two numbers, sent as one vector.
    virtual void WriteNumbersMetric(const char* /*name*/, double /*first*/, double /*second*/) {}
    // A named mark at the current time.
    virtual void WriteMark(const char* /*name*/) {}
    // Records the span of name from start to now; without force a span shorter than the minimum
    // duration is dropped.
    virtual void WriteSpan(const char* name, uint64_t start, bool force) = 0;
    // An object metric of a rectangle; a telemetry without object records writes nothing.
    virtual void WriteRectMetric(const char* /*name*/, int32_t /*xmin*/, int32_t /*xmax*/, int32_t /*ymin*/,
                                 int32_t /*ymax*/) {}

    bool active = false;
    int32_t nesting = 0;
};

// A span begun before script that may throw a script error and ended after it was caught: a plain
// start and end, nothing with a destructor across the script.
struct OpenTelemetrySpan {
    PlayerTelemetry* telemetry = nullptr;
    uint64_t start = 0;
    void Begin(PlayerTelemetry* t) {
        if (t == nullptr || !t->active) return;
        telemetry = t;
        ++t->nesting;
        start = t->GetTime();
    }
    void End(const char* name) {
        if (telemetry == nullptr) return;
        if (telemetry->active) telemetry->WriteSpan(name, start, false);
        if (telemetry->nesting > 0) --telemetry->nesting;
        telemetry = nullptr;
    }
};

// Times one span when a telemetry object is present and active.
class TelemetrySpan {
public:
    // force: the span is written however short it is.
    TelemetrySpan(PlayerTelemetry* telemetry, const char* name, bool force = false)
        : m_telemetry(telemetry != nullptr && telemetry->active ? telemetry : nullptr), m_name(name), m_force(force) {
        if (m_telemetry != nullptr) {
            ++m_telemetry->nesting;
            m_start = m_telemetry->GetTime();
        }
    }
    ~TelemetrySpan() {
        if (m_telemetry != nullptr) {
            m_telemetry->WriteSpan(m_name, m_start, m_force);
            if (m_telemetry->nesting > 0) {
                --m_telemetry->nesting;
            }
        }
    }
    TelemetrySpan(const TelemetrySpan&) = delete;
    TelemetrySpan& operator=(const TelemetrySpan&) = delete;

private:
    PlayerTelemetry* m_telemetry;
    const char* m_name;
    bool m_force;
    uint64_t m_start = 0;
};

}  // namespace zvm

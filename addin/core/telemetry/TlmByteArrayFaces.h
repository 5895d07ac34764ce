#pragma once
// The stream faces of a byte array: a reader of values from its bytes and a writer of values
// into them. The writer keeps every object it numbered for the array's life: the array holds no
// top-level value boundary that would end their references.

#include "core/telemetry/TelemetryAmfWriter.h"
#include "core/telemetry/TlmReader.h"

class TlmByteArrayReader : public TlmReader {
public:
    TlmByteArrayReader(TlmContext* context, TlmByteArray* bytes) : TlmReader(context), m_bytes(bytes) {}
    uint32_t ReadBytes(uint8_t* destination, uint32_t count) override;
    uint32_t Available() const override { return m_bytes->Available(); }
    // After the array's read position moved back.
    void Restart();

private:
    TlmByteArray* m_bytes;
};

class TlmByteArrayWriter : public TelemetryAmfWriter {
public:
    TlmByteArrayWriter(TlmContext* context, TlmByteArray* bytes)
        : TelemetryAmfWriter(&context->writerRefs()), m_bytes(bytes) {}
    void Write(const uint8_t* data, uint32_t length) override { m_bytes->Write(data, length); }
    void ValueDone() override {}
    void Restart() { ResetCounts(); }

private:
    TlmByteArray* m_bytes;
};

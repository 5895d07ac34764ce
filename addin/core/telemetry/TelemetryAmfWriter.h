#pragma once
// The encoder of the outgoing stream. It owns no bytes: each write appends to Write, which a sink
// implements (the session's output buffer). Strings and traits are sent once per connection and
// referenced afterwards; objects are referenced only inside the top-level value that holds them
// (ValueDone empties their table after each one).

#include <cstdint>
#include <string>

#include "core/telemetry/TlmValue.h"

class TlmWriterRefs;

class TelemetryAmfWriter {
public:
    explicit TelemetryAmfWriter(TlmWriterRefs* refs) : m_refs(refs) {}
    virtual ~TelemetryAmfWriter() = default;
    TelemetryAmfWriter(const TelemetryAmfWriter&) = delete;
    TelemetryAmfWriter& operator=(const TelemetryAmfWriter&) = delete;

    virtual void Write(const uint8_t* data, uint32_t length) = 0;
    // After each complex top-level value.
    virtual void ValueDone();

    void WriteNull();
    void WriteUndefined();
    void WriteBool(bool v);
    void WriteInt32(int32_t v);
    void WriteUint32(uint32_t v);
    void WriteUint64(uint64_t v);
    void WriteInt64(int64_t v);
    void WriteDouble(double v);
    // A missing string writes null.
    void WriteString(const char* text);
    void WriteString(const std::string& text) { WriteString(text.c_str()); }
    void WriteStringBody(const char* text);
    void WriteDate(const TlmDate* date);
    void WriteArray(TlmValueBuffer* buffer);
    // A missing object writes null.
    void WriteObject(TlmObjectFace* object);
    void WriteByteArray(TlmByteArray* bytes);
    void WriteXml(const TelemetryXmlValue* xml);
    void WriteIntVector(const TlmVectorInt* vector);
    void WriteUintVector(const TlmVectorUint* vector);
    void WriteDoubleVector(const TlmVectorDouble* vector);
    void WriteObjectVector(const TlmVectorObject* vector);
    void WriteDictionary(const TlmDictionary* dictionary);
    void WriteU29(uint32_t v);
    // Reads up to count values and writes each again against this writer's tables; the number
    // copied (it stops at the first value that cannot be read).
    int32_t CopyValues(TlmReader& reader, int32_t count);

    int32_t depth() const { return m_depth; }
    int32_t valueCount() const { return m_valueCount; }
    TlmWriterRefs* refs() const { return m_refs; }

protected:
    void ResetCounts() {
        m_depth = 0;
        m_valueCount = 0;
    }

private:
    void WriteByte(uint8_t b) { Write(&b, 1); }
    void WriteRawDouble(double v);
    void ScalarDone() {
        if (m_depth == 0) ++m_valueCount;
    }
    void Enter() { ++m_depth; }
    void Leave();
    // Writes the reference and returns true when the object was sent before in this value; else
    // numbers it (entered unless transient).
    // An object that is not counted cannot be held for a reference: it is written as transient.
    bool ObjectReference(TlmObject* object, bool transient);
    // The frame every typed vector shares: null, marker, reference or length and fixed flag,
    // then the elements as writeBody writes them.
    template <typename Vector, typename Body>
    void WriteVector(const Vector* vector, uint8_t marker, Body writeBody);

    TlmWriterRefs* m_refs;
    int32_t m_depth = 0;
    int32_t m_valueCount = 0;
};

// A writer into a growing string of bytes (tests, benchmarks, fuzzing).
class TlmBytesWriter : public TelemetryAmfWriter {
public:
    explicit TlmBytesWriter(TlmWriterRefs* refs) : TelemetryAmfWriter(refs) {}
    void Write(const uint8_t* data, uint32_t length) override {
        bytes.append(reinterpret_cast<const char*>(data), length);
    }
    std::string bytes;
};

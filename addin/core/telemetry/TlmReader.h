#pragma once
// The decoder of the stream's values from a byte source (the session's input ring, a byte
// array). It never blocks: a value whose bytes have not all arrived fails with kNotEnoughData,
// and its owner rolls the reference tables back and decodes the value again later. Every size the
// input declares is checked against the bytes that have arrived before anything is allocated for
// it, and nesting deeper than kMaxNesting is bad data, so no input makes it crash or allocate far
// beyond its own size.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/telemetry/TlmValue.h"

class TlmReader {
public:
    enum Error : int32_t { kNoError = 0, kBadData = 1, kNotEnoughData = 2, kOutOfMemory = 3 };
    static constexpr int32_t kMaxNesting = 64;

    explicit TlmReader(TlmContext* context) : m_context(context) {}
    virtual ~TlmReader();
    TlmReader(const TlmReader&) = delete;
    TlmReader& operator=(const TlmReader&) = delete;

    // Copies count bytes, or none when fewer are there; the count copied.
    virtual uint32_t ReadBytes(uint8_t* destination, uint32_t count) = 0;
    virtual uint32_t Available() const = 0;

    int32_t errorCode() const { return m_errorCode; }
    void ClearError() { m_errorCode = kNoError; }
    void SetError(int32_t code) {
        if (m_errorCode == kNoError) m_errorCode = code;
    }
    TlmContext* context() const { return m_context; }

    // The next marker, not consumed; 255 with kNotEnoughData when none is there.
    uint8_t PeekMarker();
    bool ReadBool(bool& out);
    bool ReadInt32(int32_t& out);
    bool ReadUint32(uint32_t& out);
    bool ReadDouble(double& out);
    // Null (marker 0 or 1) gives an empty optional with success.
    bool ReadString(std::optional<std::string>& out);
    bool ReadStringBody(std::string& out);
    bool ReadU29(uint32_t& out);
    // Each of these gives a new reference in out (null for marker 0 or 1).
    bool ReadDate(TlmDate*& out);
    bool ReadXml(TelemetryXmlValue*& out);
    bool ReadByteArray(TlmByteArray*& out);
    bool ReadVectorInt(TlmObject*& out);
    bool ReadVectorDouble(TlmVectorDouble*& out);
    bool ReadVectorObject(TlmVectorObject*& out);
    bool ReadDictionary(TlmDictionary*& out);
    bool ReadObject(TlmObjectRecord*& out);
    // Any value into a buffer: an array with its parts, anything else as its one value.
    bool ReadAnyValue(TlmValueBuffer*& out);
    bool ReadValue(TlmValue& out);
    bool SkipValue();
    // A string (marker 6) or null (0, 1) copied to writer, null for undefined too; a top-level
    // copy counts as one of the writer's values. Any other marker is bad data.
    bool CopyStringOrNull(TelemetryAmfWriter& writer);

protected:
    // After the owner moved the read position back.
    void ForgetPeek() { m_peekedMarker = 255; }

private:
    bool TakeMarker(uint8_t& marker);
    bool ReadExact(uint8_t* destination, uint32_t count);
    bool ReadRawDouble(double& out);
    // The object of a back-reference; sets kBadData when there is none.
    TlmObject* Reference(uint32_t index);
    void CycleCheck(TlmObject* object);
    bool Enter();
    // Ends the decoding of object; the outermost one finishes the cycle group.
    void Leave(TlmObject* object, bool ok);
    bool ReadArrayBody(TlmValueBuffer*& out);
    // After the marker of a vector of int or uint.
    bool ReadIntVectorBody(bool isUnsigned, TlmObject*& out);
    bool ReadTypedObjectBody(TlmObjectRecord*& out);
    // Drops a reference taken while decoding a value that then failed.
    void Discard(TlmObject* object);

    TlmContext* m_context;
    int32_t m_errorCode = kNoError;
    uint8_t m_peekedMarker = 255;
    int32_t m_depth = 0;
    std::vector<TlmObject*> m_inProgress;
    TlmCycleGroup* m_currentGroup = nullptr;
};

// A reader over bytes the caller keeps (tests, fuzzing, byte arrays).
class TlmMemoryReader : public TlmReader {
public:
    TlmMemoryReader(TlmContext* context, const uint8_t* data, uint32_t size)
        : TlmReader(context), m_data(data), m_size(size) {}
    uint32_t ReadBytes(uint8_t* destination, uint32_t count) override;
    uint32_t Available() const override { return m_size - m_position; }
    uint32_t position() const { return m_position; }
    void SetPosition(uint32_t position) { m_position = position <= m_size ? position : m_size; }

private:
    const uint8_t* m_data;
    uint32_t m_size;
    uint32_t m_position = 0;
};

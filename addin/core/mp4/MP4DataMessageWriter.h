#pragma once

#include <cstdint>

#include "core/mp4/MP4Demuxer.h"

// Builds the AMF0 script-data messages of an MP4 file (onMetaData, onTextData, onImageData): the
// event name, then an ECMA array of named values. With the AMF3 flag the body starts with a 0
// byte and pictures and image data travel as AMF3 byte arrays. Bodies belong to the caller, who
// frees them with systemFree.
class MP4DataMessageWriter {
public:
    explicit MP4DataMessageWriter(const MP4Demuxer* demuxer) : m_demuxer(demuxer) {}
    ~MP4DataMessageWriter();
    MP4DataMessageWriter(const MP4DataMessageWriter&) = delete;
    MP4DataMessageWriter& operator=(const MP4DataMessageWriter&) = delete;

    void Init();
    void SetAMF3(bool amf3) { m_amf3 = amf3; }

    uint8_t* BuildOnMetaData(uint32_t* length);
    // Null (length 0) for a track out of range or a sample that breaks the text format.
    uint8_t* BuildOnTextData(uint32_t track, const uint8_t* sample, uint32_t size, uint32_t* length);
    uint8_t* BuildOnImageData(uint32_t track, const uint8_t* sample, uint32_t size, uint32_t* length);

    // Encoding elements.
    void AppendByte(uint8_t byte);
    void AppendBytes(const void* bytes, uint64_t count);
    // A key without marker, or with marker a String (long form from 65,536 bytes). Text that starts
    // FE FF is UTF-16BE; text that starts FF FF is written empty.
    void WriteString(const char* text, bool marker);
    void WriteStringBytes(const uint8_t* text, uint64_t count, bool marker);
    void WriteNumber(double value);
    void WriteNamedNumber(const char* key, double value);
    void WriteNamedString(const char* key, const char* value);
    void WriteU29(uint32_t value);
    void WriteFixedPointArray(const int32_t* values, uint32_t count);
    void WriteByteArray(const uint8_t* bytes, uint64_t count);
    void BeginObject() { AppendByte(0x03); }
    void EndObject();
    void BeginStrictArray(uint32_t count);
    void WriteU16(uint16_t value);
    void WriteU32(uint32_t value);

    // Closes the message's array and hands the body over.
    uint8_t* Release(uint32_t* length) { return Finish(length); }
    uint32_t length() const { return m_length; }
    const uint8_t* data() const { return m_buffer; }

private:
    void Begin(const char* event);
    uint8_t* Finish(uint32_t* length);
    void WriteFourCC(uint32_t code, bool marker);
    void WriteTag(uint32_t index, uint32_t* consumed);
    void WriteTrackInfo(uint32_t index);
    bool WriteTextModifiers(const uint8_t* sample, uint32_t size, uint32_t at);

    const MP4Demuxer* m_demuxer;
    uint8_t* m_buffer = nullptr;
    uint64_t m_capacity = 0;
    uint32_t m_length = 0;
    bool m_amf3 = false;
};

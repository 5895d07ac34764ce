#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"
#include "core/sobject/ColorTransformRecord.h"

// The bounds-checked reader of movie bytes. Every read checks one sticky failure state: once a
// read would pass the end of the data, the parser is failed and every later read gives 0.
class SParser {
public:
    SParser() = default;

    // data[start .. start + length) is what may be read; the position starts at start.
    void Attach(const uint8_t* data, int32_t start, int32_t length);
    // As Attach, for a tag list: tagLimit is the declared end of the stream, which may lie beyond
    // the bytes present (a tag reaching past it is broken, one reaching past the data incomplete).
    void AttachTags(const uint8_t* data, int32_t start, int32_t length, int32_t tagLimit);

    bool Failed() const { return m_failed; }
    void SetParserUnsafe();
    int32_t Pos() const { return m_pos; }
    int32_t End() const { return m_end; }
    void SetPos(int32_t pos);
    const uint8_t* Data() const { return m_data; }

    uint8_t GetByte();
    uint16_t GetWord();
    uint32_t GetDWord();
    int32_t GetData(void* buffer, int32_t count);
    void SkipBytes(int32_t count);
    // The 0-terminated string at the position (inside the data), the position moved past it;
    // null and failed when its 0 is not in the data.
    const char* GetString();
    // A copy from new[], or null.
    char* GetStringDup();
    void SkipString();

    void InitBits();
    uint32_t GetBit();
    uint32_t GetBits(int32_t n);
    int32_t GetSBits(int32_t n);
    void EndBits();

    uint32_t GetColor(bool withAlpha);
    void GetRect(SRECT* out);
    void GetMatrix(GeomMatrix* out);
    void GetColorTransform(ColorTransformRecord* out, bool withAlpha);

    // The next tag's code with the position on its body and *length its length; -1 when the tag
    // is not all in the data, -2 when the stream is broken. SkipTag moves to the tag's end.
    int32_t GetTag(int32_t* length);
    int32_t TagEnd() const { return m_tagEnd; }
    void SkipTag() { SetPos(m_tagEnd); }

private:
    bool Need(int32_t count);

    const uint8_t* m_data = nullptr;
    int32_t m_pos = 0;
    int32_t m_end = 0;
    int32_t m_tagLimit = 0;
    int32_t m_tagEnd = 0;
    uint32_t m_bitBuf = 0;
    int32_t m_bitCount = 0;
    bool m_failed = false;
};

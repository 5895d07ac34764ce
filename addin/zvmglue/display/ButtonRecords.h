#pragma once
// The state records of a button character's data, read one at a time with every field checked
// against the data's end. A DefineButton2 character's records follow its condition offset and
// carry their colour transforms; an older DefineButton character's records carry neither, and
// take their colour transforms, one per record in order, from its DefineButtonCxform body
// (identity once that runs out or when there is none).

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/sobject/ColorTransformRecord.h"
#include "core/splay/SParser.h"

struct ButtonRecord {
    uint8_t flags = 0;  // kButtonState* bits, kButtonHasFilterList, kButtonHasBlendMode
    int32_t id = 0;
    int32_t depth = 0;
    GeomMatrix matrix;
    ColorTransformRecord cxform;
    // The filter list's bytes in the data (count byte first); length 0 when there is none.
    int32_t filterStart = 0;
    int32_t filterLength = 0;
    uint8_t blendMode = 1;
};

class ButtonRecords {
public:
    ButtonRecords(const uint8_t* data, int32_t length);
    // Records of an older button, with its colour transforms' body (null: none).
    ButtonRecords(const uint8_t* data, int32_t length, const uint8_t* cxforms, int32_t cxformsLength);
    // The next record; false at the end byte or when the data ends first (truncated()).
    bool Next(ButtonRecord* out);
    bool truncated() const { return m_truncated; }

private:
    const uint8_t* m_data;
    int32_t m_length;
    SParser m_parser;
    bool m_older = false;
    SParser m_cxforms;
    bool m_truncated = false;
    bool m_done = false;
};

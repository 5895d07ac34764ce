// The pixel formats a JPEG XR container names by GUID, kept as one table and spoken of by index.
#pragma once

#include <cstdint>

struct JxrPixelFormat {
    uint8_t guidLastByte;
    uint8_t colorFormat;  // output colour format code of the codestream header
    uint8_t bitDepth;     // output bit-depth code
    uint8_t channels;     // including alpha
    bool alpha;
};

constexpr int kJxrPixelFormatCount = 79;
constexpr int kJxrNoPixelFormat = 80;

extern const JxrPixelFormat JxrPixelFormatTable[kJxrPixelFormatCount];
extern const uint8_t kJxrGuidPrefix[15];

// Index of a 16-byte GUID in the table, or kJxrNoPixelFormat.
int JxrPixelFormatIndex(const uint8_t guid[16]);
// Writes the GUID of a table index; false for an index outside the table.
bool JxrPixelFormatGuid(int index, uint8_t guid[16]);

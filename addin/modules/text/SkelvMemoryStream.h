// The memory font stream: font bytes the host holds (embedded fonts, the built-in fallback font),
// with the container sniff and the table directory search. The stream never owns the bytes.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvContainerHeader {
    uint32_t fontCount;
    uint32_t face;
    uint32_t sfntVersion;
    uint32_t directoryOffset;
    uint16_t tableCount;
    int32_t isCollection;
};

struct SkelvMemoryStream {
    SkelvFontStream stream;
    SkelvHostOps* hostOps;
    const uint8_t* bytes;
    uint64_t length;
    int32_t isCollection;
};

SkelvFontStream* SkelvMemoryStream_Create(SkelvHostOps* ops, SkelvError* error, const uint8_t* bytes, uint64_t length,
                                          int32_t isSystemFont, uint32_t* fontCount);

// Reads the container header for one face of the bytes (bounds-checked).
SkelvContainerHeader SkelvContainer_Sniff(SkelvError* error, const uint8_t* bytes, uint64_t length, uint32_t face);

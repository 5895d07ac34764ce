// The name table: record search and enumeration over the mapped table, string decoding (UTF-16
// big-endian or Mac Roman) and the font's family names for the host.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvFont;

// (platform, encoding, language, name id, string, byte length, context) -> 0 stops the walk.
typedef int32_t (*SkelvNameCallback)(uint32_t platform, uint32_t encoding, uint32_t language, uint32_t nameId,
                                     const uint8_t* string, uint32_t length, void* context);

// The host's family-name receiver: (record, UTF-16 name, length, bold, italic) -> 0 stops, 1 goes on.
struct SkelvFamilyNameCallback {
    int32_t (*deliver)(SkelvFamilyNameCallback* callback, const uint16_t* name, int32_t length, int32_t bold,
                       int32_t italic);
};

const uint8_t* SkelvNameTable_Find(const SkelvTableRange* table, SkelvError* error, uint32_t platform,
                                   uint32_t encoding, uint32_t language, uint32_t nameId, uint32_t* length);
int32_t SkelvNameTable_Enumerate(SkelvError* error, const SkelvTableRange* table, uint32_t nameId,
                                 SkelvNameCallback callback, void* context);
int32_t SkelvNameTable_Decode(SkelvError* error, const uint8_t* bytes, uint32_t length, int32_t macRoman,
                              uint16_t* output, int32_t capacity);

int32_t SkelvFont_EnumerateFamilyNames(SkelvError* error, SkelvFont* font, SkelvFamilyNameCallback* callback);

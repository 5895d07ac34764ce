// The CFF font program: the 'CFF ' table's header, INDEXes, Top and Private DICTs (and for
// CID-keyed fonts the font DICTs picked by FDSelect), read through the table reader; and the
// byte cursor over a mapped charstring or subroutine.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvCffIndex {
    uint32_t count;
    uint32_t offSize;
    uint64_t offsets;   // start of the offset array
    uint64_t dataBase;  // element i starts at dataBase - 1 + offset[i]
    uint64_t end;
};

struct SkelvByteCursor {
    SkelvTable* table;
    SkelvTableRange range;
    uint64_t position;
};

struct SkelvCffFont {
    SkelvHostOps* ops;
    SkelvError* error;
    SkelvTable* table;
    uint32_t major, minor, headerSize, offSize;  // the header
    SkelvCffIndex names, topDicts, strings, globalSubrs, charStrings, fdArray, localSubrs;
    int32_t globalBias, localBias;
    int32_t isCid;
    // What the Top DICT and ROS name (string ids and values as given; 16.16 where fractional).
    int32_t registry, ordering, supplement, cidFontVersion, cidFontRevision, cidCount, uidBase;
    int32_t version, notice, copyright, fullName, familyName, weight, fontName, postScript, baseFontName;
    int32_t isFixedPitch, italicAngle, underlinePosition, underlineThickness, paintType, strokeWidth, uniqueId;
    int32_t fontBBox[4];
    uint64_t charStringsOffset, privateOffset, privateSize, fdArrayOffset, fdSelectOffset;
    int32_t currentFontDict;
    int32_t fontMatrix[6];  // 2.30
    int32_t topFontMatrix[6];
    int32_t blueValues[14], otherBlues[10], familyBlues[14], familyOtherBlues[10];
    int32_t blueCount, otherCount, familyCount, familyOtherCount;
    int32_t stemSnapH[12], stemSnapV[12], stemSnapHCount, stemSnapVCount;
    int32_t blueScale, blueShift, blueFuzz, stdHW, stdVW, languageGroup;
    int32_t defaultWidthX, nominalWidthX;  // 16.16
    uint64_t subrsOffset;
};

SkelvCffFont* SkelvCffFont_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* table);
void SkelvCffFont_Destroy(SkelvCffFont* font);
uint32_t SkelvCffFont_GetGlyphCount(const SkelvCffFont* font);
int32_t SkelvCffFont_GetCharString(SkelvCffFont* font, uint32_t glyphId, SkelvByteCursor* cursor);
int32_t SkelvCffFont_GetGlobalSubr(SkelvCffFont* font, int32_t number, SkelvByteCursor* cursor);
int32_t SkelvCffFont_GetLocalSubr(SkelvCffFont* font, int32_t number, SkelvByteCursor* cursor);
int32_t SkelvCffFont_SelectFontDict(SkelvCffFont* font, uint32_t glyphId);

// Maps [offset, offset + length) of the table; a mapping of another length fails (0x583207).
bool SkelvByteCursor_Open(SkelvByteCursor* cursor, SkelvTable* table, SkelvError* error, uint64_t offset,
                          uint64_t length);
bool SkelvByteCursor_AtEnd(const SkelvByteCursor* cursor);
uint32_t SkelvByteCursor_Next(SkelvByteCursor* cursor, SkelvError* error);
void SkelvByteCursor_Close(SkelvByteCursor* cursor);

// The operand stack of DICTs and charstrings: 48 entries, each 16.16, 2.30 or an integer.
enum : int32_t { kSkelvCffFixed = 0, kSkelvCffFraction = 1, kSkelvCffInteger = 2 };
struct SkelvCffStack {
    int32_t values[48];
    int32_t kinds[48];
    int32_t depth;
    SkelvError* error;
};
void SkelvCffStack_Push(SkelvCffStack* stack, int32_t value, int32_t kind);
int32_t SkelvCffStack_Fixed(SkelvCffStack* stack, int32_t index);  // by index from the bottom
int32_t SkelvCffStack_PopInteger(SkelvCffStack* stack);

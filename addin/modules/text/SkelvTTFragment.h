// Mapped pieces of the seven tables the TrueType back end reads directly (cvt, fpgm, glyf, hdmx,
// loca, maxp, prep), kept in a list the scaler owns and reuses from glyph to glyph.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvScaler;

// One mapped piece; a record whose range data is null is free.
struct SkelvTTFragment {
    SkelvTTFragment* next;
    SkelvTableRange range;
    SkelvTable* table;
    uint32_t tag;
};

enum : int32_t {
    kSkelvTTFragmentGet = 3,
    kSkelvTTFragmentRelease = 4,
};

// Get: length bytes of table tag at offset, or null (a tag outside the seven or a table the font
// lacks: 0x1753403 in the scaler's slot; a range that cannot be mapped whole: null alone).
// Release: the piece a get handed out (a pointer no record holds: 0x1B23401).
const uint8_t* SkelvScaler_TTFragment(int32_t kind, uint32_t tag, uint64_t offset, uint64_t length,
                                      const uint8_t* pointer, SkelvScaler* scaler);
const uint8_t* SkelvScaler_TTGetFragment(uint32_t tag, uint64_t offset, uint64_t length, void* client);
void SkelvScaler_TTReleaseFragment(const uint8_t* pointer, void* client);
// Unmaps what is still mapped and frees every record.
void SkelvScaler_TTFreeFragments(SkelvScaler* scaler);

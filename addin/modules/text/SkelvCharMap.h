// The character map: the 'cmap' encoding records, mapping subtables of formats 0, 2, 4, 6, 8, 10
// and 12, and the variation-sequence subtable (format 14). Glyph ids are 16-bit.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvCharMapRecord {
    uint32_t offset;
    int32_t format;
};

struct SkelvCharMap {
    SkelvHostOps* ops;
    SkelvTable* reader;
    int32_t recordCount;
    SkelvCharMapRecord* records;
};

struct SkelvCharMapSubtable {
    uint32_t (*map)(SkelvCharMapSubtable* subtable, SkelvError* error, uint32_t codePoint);
    SkelvTableRange range;
    SkelvTable* reader;
    int32_t count;
    int32_t asciiEnd;
    int32_t latinEnd;
};

// Called per variation sequence of a code point: (selector, glyph, isDefault, context); 0 stops.
typedef int32_t (*SkelvVariationCallback)(uint32_t selector, uint32_t glyph, int32_t isDefault, void* context);

struct SkelvVariationSubtable {
    uint32_t (*lookup)(SkelvVariationSubtable* subtable, SkelvError* error, SkelvCharMapSubtable* defaultSubtable,
                       uint32_t codePoint, uint32_t selector);
    void (*enumerate)(SkelvVariationSubtable* subtable, SkelvError* error, SkelvCharMapSubtable* defaultSubtable,
                      uint32_t codePoint, SkelvVariationCallback callback, void* context);
    SkelvTableRange range;
    SkelvTable* reader;
};

SkelvCharMap* SkelvCharMap_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* cmap);
void SkelvCharMap_Destroy(SkelvCharMap* map);
int32_t SkelvCharMap_FindSubtable(SkelvCharMap* map, SkelvError* error, int32_t platform, int32_t encoding);
SkelvCharMapSubtable* SkelvCharMap_CreateSubtable(SkelvCharMap* map, SkelvError* error, int32_t record);
void SkelvCharMap_DestroySubtable(SkelvCharMap* map, SkelvCharMapSubtable* subtable);
SkelvVariationSubtable* SkelvCharMap_CreateVariationSubtable(SkelvCharMap* map, SkelvError* error, int32_t record);
void SkelvCharMap_DestroyVariationSubtable(SkelvCharMap* map, SkelvVariationSubtable* subtable);

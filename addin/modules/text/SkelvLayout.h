// Read side of the layout tables: baseline coordinates, glyph classes and ligature carets,
// coverage and class definitions, the features of one language system with their merged lookup
// list, and the legacy kerning index. Every read goes through the table's bounds-checked reader.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvFont;

struct SkelvGlyphClassCache {
    SkelvHostOps* ops;
    int32_t firstStart;
    int32_t firstEnd;
    int32_t firstClass;
};

struct SkelvLayoutFeature {
    uint32_t tag;
    uint16_t lookupCount;
    uint16_t* lookupIndices;  // ascending
};

struct SkelvLayoutFeatures {
    uint32_t lookupListOffset;
    uint32_t scriptTag;
    uint32_t languageTag;
    uint16_t featureCount;
    SkelvLayoutFeature* features;
    SkelvHostOps* ops;
};

struct SkelvLayoutLookups {
    SkelvHostOps* ops;
    int32_t* lookupOffsets;   // from the start of the table, in application order
    int32_t* featureIndices;  // position in the caller's wanted tags of the feature that brought it
    int32_t count;
};

struct SkelvKerningSubtable {
    int32_t format;
    int32_t offset;
    int32_t dataOffset;  // 0: not used
    int32_t lastPair;    // format 0: pair count - 1; format 2: -1
};

struct SkelvKerning {
    SkelvHostOps* ops;
    SkelvTable* kern;
    int32_t subtableCount;
    SkelvKerningSubtable* subtables;
};

int32_t SkelvBase_GetCoordinate(SkelvHostOps* ops, SkelvError* error, SkelvTable* base, uint32_t scriptTag,
                                uint32_t baselineTag, int32_t axis, int32_t* coordinate);

SkelvGlyphClassCache* SkelvGlyphClassCache_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* gdef);
void SkelvGlyphClassCache_Destroy(SkelvGlyphClassCache* cache);
// The glyph's class in the glyph definitions (0 when not listed), through the cache when it can.
uint32_t SkelvGlyphClass_Get(SkelvTable* gdef, const SkelvGlyphClassCache* cache, SkelvError* error, uint32_t glyph);

int32_t SkelvFont_GetLigatureCarets(SkelvError* error, SkelvFont* font, uint32_t glyph, int32_t* carets,
                                    int32_t capacity);

uint32_t SkelvLayout_CoverageIndex(SkelvTable* table, SkelvError* error, uint32_t glyph, uint32_t coverageOffset);
uint32_t SkelvLayout_ClassOf(SkelvTable* table, SkelvError* error, uint32_t glyph, uint32_t classDefOffset);
// The same over the table's bytes mapped in place (`length` of them at `data`; none: 0 and null).
uint32_t SkelvLayout_MappedCoverageIndex(SkelvTable* table, const uint8_t* data, uint64_t length, SkelvError* error,
                                         uint32_t glyph, uint32_t coverageOffset);
uint32_t SkelvLayout_MappedClassOf(SkelvTable* table, const uint8_t* data, uint64_t length, SkelvError* error,
                                   uint32_t glyph, uint32_t classDefOffset);

SkelvLayoutFeatures* SkelvLayoutFeatures_Select(SkelvHostOps* ops, SkelvError* error, SkelvTable* table,
                                                uint32_t scriptTag, uint32_t languageTag, int32_t addVertical);
void SkelvLayoutFeatures_Destroy(SkelvLayoutFeatures* features);

SkelvLayoutLookups* SkelvLayoutLookups_Build(SkelvHostOps* ops, SkelvError* error, SkelvTable* table,
                                             const SkelvLayoutFeatures* features, const uint32_t* wantedTags,
                                             int32_t tagCount);
void SkelvLayoutLookups_Destroy(SkelvLayoutLookups* lookups);
int32_t SkelvLayoutLookups_HasAny(SkelvHostOps* ops, SkelvError* error, const SkelvLayoutLookups* lookups);

int32_t SkelvFont_HasLookupsFor(SkelvFont* font, SkelvError* error, uint32_t tableTag, uint32_t scriptTag,
                                uint32_t languageTag, const uint32_t* wantedTags, int32_t tagCount);
int32_t SkelvFont_SupportsScript(SkelvError* error, SkelvFont* font, int32_t substitution, uint32_t scriptTag);

SkelvKerning* SkelvKerning_Create(SkelvHostOps* ops, SkelvError* error, SkelvTable* kern);
void SkelvKerning_Destroy(SkelvKerning* kerning);
int32_t SkelvFont_GetKerning(SkelvError* error, SkelvFont* font, uint32_t left, uint32_t right, int32_t* value,
                             int32_t* second);

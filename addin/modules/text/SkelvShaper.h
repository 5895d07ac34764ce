// Feature application: which layout features a shaper asks of a font, in which order and under
// which per-match conditions, the nominal advances between substitution and positioning, and the
// legacy kerning table where the font positions nothing itself. Values are font units.
#pragma once

#include "modules/text/SkelvRun.h"

typedef int32_t (*SkelvFeatureConditionFn)(SkelvRun* run, const int32_t* elements, int32_t count, uint8_t arg);

struct SkelvFeatureRequest {
    SkelvFeatureConditionFn condition;  // null: wherever the lookups match
    uint8_t conditionArg;
    uint8_t summaryProperty;  // 0: no summary test
    uint8_t summaryValue;
    uint8_t reserved[5];
};

struct SkelvFeatureCondition {
    int32_t (*match)(const void* condition, SkelvRun* run, const int32_t* elements, int32_t count,
                     const int32_t* features, int32_t featureCount);
    int32_t substitution;
    const SkelvFeatureRequest* requests;
};

// (summary, tags, tag bytes, requests, request bytes): a shaper's own features appended.
typedef void (*SkelvAddFeaturesFn)(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes,
                                   SkelvFeatureRequest* requests, int32_t requestBytes);

int32_t SkelvShaper_ApplyFeatures(SkelvRun* run, int32_t start, int32_t end, int32_t deviceResolution,
                                  uint32_t scriptTag, SkelvAddFeaturesFn addSubstitutions, int32_t substitutionCount,
                                  SkelvAddFeaturesFn addPositionings, int32_t positioningCount);
// The same after a shaper has applied `ccmp` and `locl` itself (composed non-zero): they are not
// applied a second time over reordered glyphs.
int32_t SkelvShaper_ApplyFeaturesAfter(SkelvRun* run, int32_t start, int32_t end, int32_t deviceResolution,
                                       uint32_t scriptTag, SkelvAddFeaturesFn addSubstitutions,
                                       int32_t substitutionCount, SkelvAddFeaturesFn addPositionings,
                                       int32_t positioningCount, int32_t composed);
void SkelvShaper_AddFeatures(const uint32_t summary[2], uint32_t* tags, int32_t tagBytes, SkelvFeatureRequest* requests,
                             int32_t requestBytes, const uint32_t* sourceTags,
                             const SkelvFeatureRequest* sourceRequests, int32_t count);
int32_t SkelvShaper_MatchCondition(const void* condition, SkelvRun* run, const int32_t* elements, int32_t count,
                                   const int32_t* features, int32_t featureCount);
void SkelvShaper_SetAdvances(SkelvRun* run, int32_t start, int32_t end, SkelvFont* font, int32_t deviceResolution);
uint32_t SkelvScript_GetOpenTypeTag(int32_t script);
int32_t SkelvCopy(void* destination, int32_t destinationBytes, const void* source, int32_t sourceBytes);

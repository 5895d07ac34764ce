// The line measure: a candidate line's natural width and, stage by stage, how far its spacing
// rules let it shrink or stretch; distribution to a target width gives the position in stage
// space at which every rule is then evaluated (a glue model with priorities).
#pragma once

#include "modules/text/Skelv.h"

struct SkelvSpacingRule {
    int32_t shrinkStage;  // -1 never
    int32_t minimum;
    int32_t optimum;
    int32_t maximum;
    int32_t stretchStage;    // -1 never
    int32_t remainderStage;  // -1 none
};

struct SkelvMeasureSegment {
    int32_t span;
    int32_t amount;
    SkelvMeasureSegment* next;
};

struct SkelvMeasure {
    SkelvHostOps* host;
    SkelvError error;
    int32_t width;
    SkelvMeasureSegment* stretch;
    SkelvMeasureSegment* shrink;
    int32_t remainderStage;
    int32_t remainderWeight;
};

struct SkelvMeasureResult {
    SkelvHostOps* host;
    int32_t adjustment;
    int32_t level;
    int32_t remainderRatio;
    int32_t remainderNeed;
    int32_t remainderWeight;
};

SkelvMeasure* SkelvMeasure_Create(SkelvHostOps* host, SkelvError* errorSlot);
void SkelvMeasure_Destroy(SkelvMeasure* measure);
SkelvMeasure* SkelvMeasure_Copy(SkelvMeasure* measure);
SkelvMeasure* SkelvMeasure_Assign(SkelvMeasure* target, SkelvMeasure* source);
void SkelvMeasure_Clear(SkelvMeasure* measure);
void SkelvMeasure_AddWidth(SkelvMeasure* measure, int32_t width);
int32_t SkelvMeasure_GetWidth(const SkelvMeasure* measure);
int32_t SkelvMeasure_GetRemainderStage(const SkelvMeasure* measure);
void SkelvMeasure_AddRule(SkelvMeasure* measure, const SkelvSpacingRule* rule, int32_t scale);
int32_t SkelvMeasure_Distribute(SkelvMeasure* measure, int32_t target, SkelvMeasureResult* result);
int32_t SkelvMeasure_Fits(SkelvMeasure* measure, int32_t target);
void SkelvMeasure_GetAdjustment(SkelvMeasure* measure, int32_t target, int32_t* stage, int32_t* amount);
int32_t SkelvMeasure_EvaluateRule(const SkelvMeasureResult* result, const SkelvSpacingRule* rule, int32_t scale,
                                  int32_t useOptimum);

// Line walking: a composed line handed out as events in display order (glyphs, inline graphics,
// embedded runs and clusters with their extents), and the line program: a compact recording of
// one walk that replays the same calls into any visitor.
#pragma once

#include "modules/text/Skelv.h"

struct SkelvFont;
struct SkelvRun;

struct SkelvLineVisitor {
    void (*Glyph)(SkelvLineVisitor* v, SkelvFont* font, int32_t gid, int32_t pointSize, const void* renderRecord,
                  int32_t x, int32_t y, int32_t rotation);
    void (*Graphic)(SkelvLineVisitor* v, int32_t code, const void* renderRecord, int32_t x, int32_t y,
                    int32_t rotation);
    void (*BeginEmbeddedRun)(SkelvLineVisitor* v, int32_t reserved, int32_t x, int32_t y, int32_t rotation,
                             int32_t ascent, int32_t descent);
    void (*EndEmbeddedRun)(SkelvLineVisitor* v);
    void (*ClusterBreak)(SkelvLineVisitor* v, int32_t insideGlyph);
    void (*Cluster)(SkelvLineVisitor* v, int32_t xLeft, int32_t xCenter, int32_t xRight, int32_t sourceLeft,
                    int32_t sourceRight, int32_t wordBoundaryOnLeft, int32_t wordBoundaryOnRight, int32_t level);
};

struct SkelvLineProgram {
    int32_t ascent;
    int32_t descent;
    uint8_t* opcodes;
    uint64_t* operands;
    // Recording only.
    int32_t opcodeCount;
    int32_t opcodeCapacity;
    int32_t operandCount;
    int32_t operandCapacity;
};

void SkelvLine_Visit(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end, SkelvLineVisitor* visitor);
SkelvLineProgram* SkelvLine_BuildProgram(SkelvRun* run, int32_t start, int32_t visibleEnd, int32_t end,
                                         const int32_t* lineMetrics);
void SkelvLine_Walk(const SkelvLineProgram* program, SkelvLineVisitor* visitor);
void SkelvLineProgram_Destroy(SkelvHostOps* host, SkelvLineProgram* program);

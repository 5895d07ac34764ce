// Hinting and stem darkening of CFF outlines: the per-size set-up of a CFF scaler, blue zones that
// pin stem edges near alignment zones to whole pixels, edge maps that move the stems of the current
// hint mask to whole pixels and map every y between them, and the contour builder that offsets,
// joins and maps the charstring's path into the sink. Only y is grid-fitted; x is scaled, darkened
// and rotated. All arithmetic is 16.16 (2.30 for the font matrix).
#pragma once

#include "modules/text/SkelvPathSink.h"

struct SkelvScaler;
struct SkelvFont;
struct SkelvCffFont;

enum : int32_t {
    kSkelvEdgeGhostBottom = 1,
    kSkelvEdgeGhostTop = 2,
    kSkelvEdgePairBottom = 4,
    kSkelvEdgePairTop = 8,
    kSkelvEdgeLocked = 0x10,
    kSkelvEdgeSynthetic = 0x20,
};

// A stem edge; flags 0 mark an absent edge.
struct SkelvStemEdge {
    int32_t flags;
    int32_t stem;       // index into the horizontal stems; -1 for synthetic edges
    int32_t charPos;    // character space
    int32_t devicePos;  // device space before the rotation
    int32_t scale;      // device units per character unit from this edge to the next
};

struct SkelvBlueZone {
    int32_t bottom, top;
    int32_t flatChar, flatDevice;
    int32_t isBottom;
};

struct SkelvBlueZones {
    int32_t scale;
    int32_t count;
    int32_t flattenOvershoot, useEmBoxEdges;
    int32_t blueScale, blueShift, blueFuzz;
    int32_t overshootBoost;
    SkelvBlueZone zones[12];
    SkelvStemEdge emBottom, emTop;
};

// A stem of the charstring; the edge map fills in used and the two device positions.
struct SkelvCffStem {
    int32_t used;
    int32_t low, high;
    int32_t lowDevice, highDevice;
};

constexpr int32_t kSkelvMaxStems = 96;

struct SkelvCffStems {
    SkelvCffStem items[kSkelvMaxStems];
    int32_t count;  // stems given, also beyond the ones kept
};

struct SkelvHintMask {
    int32_t valid, isNew;
    int32_t bitCount, byteCount;
    uint8_t bytes[12];
};

constexpr int32_t kSkelvMaxEdges = 192;

struct SkelvEdgeMap {
    SkelvEdgeMap* initial;
    const SkelvBlueZones* blues;
    int32_t outsetY;
    int32_t valid, gridFit, scale;
    int32_t count, lastIndex;
    SkelvStemEdge edges[kSkelvMaxEdges];
};

// Per-size state of a CFF scaler.
struct SkelvCffSizeState {
    int32_t cached;  // the key below holds a transform
    int32_t lastLinear[4], lastMatrix[4], lastOversampling, lastDarken, lastFontDict;
    int32_t hinting;
    int32_t unitScaleX, unitShear, unitScaleY, sy;
    int32_t vStemWidth, hStemWidth;
    int32_t outsetX, outsetY, outsetActive, reversedContours;
    SkelvBlueZones blues;
    int32_t monoThreshold;
};

// The stem darkening of a stem w (character units) at ppem with the em ratio (1000 x FontMatrix),
// plus half the synthetic bold amount; character units per side.
int32_t SkelvCff_DarkeningAmount(int32_t w, int32_t emRatio, int32_t ppem, int32_t bolden, int32_t darken);

void SkelvScaler_CffSizeSetup(SkelvScaler* scaler, uint32_t glyphId, const SkelvTransform* transform,
                              int32_t oversampling);

void SkelvBlueZones_Init(SkelvBlueZones* blues, const SkelvCffFont* cff, const SkelvFont* font, int32_t scale,
                         int32_t outsetY, int32_t darken);
// Moves both valid edges of a stem when a zone captures one of them; true when captured.
bool SkelvBlueZones_Capture(const SkelvBlueZones* blues, SkelvStemEdge* bottom, SkelvStemEdge* top);

void SkelvEdgeMap_Init(SkelvEdgeMap* map, SkelvEdgeMap* initial, const SkelvBlueZones* blues, int32_t outsetY,
                       int32_t gridFit, int32_t scale);
// Builds the map from the stems the mask selects (an invalid mask selects all); false with
// too many stems (the error goes to the slot).
bool SkelvEdgeMap_Build(SkelvEdgeMap* map, SkelvCffStems* hStems, const SkelvCffStems* vStems, SkelvHintMask* mask,
                        int32_t hintOrigin, int32_t initial, SkelvError* error);
// Inserts a pair or a single edge (either may be null); refused hints are dropped.
void SkelvEdgeMap_Insert(SkelvEdgeMap* map, const SkelvStemEdge* bottom, const SkelvStemEdge* top);
int32_t SkelvEdgeMap_Map(SkelvEdgeMap* map, int32_t y);

struct SkelvContourBuilder {
    SkelvPathSink* sink;
    SkelvError* error;
    SkelvEdgeMap current, first, initial;
    SkelvCffStems* hStems;
    SkelvCffStems* vStems;
    SkelvHintMask* mask;
    int32_t unitScaleX, unitShear, unitScaleY;
    int32_t r00, r01, r10, r11;
    int32_t originX, originY;
    int32_t outsetActive, outsetX, outsetY, reversed;
    int32_t joinLimit, snapDistance;
    int32_t movePending, contourOpen, closing, elementQueued;
    int32_t startX, startY, curX, curY;
    int32_t devX, devY;
    int32_t firstP[4];  // the contour's first two offset points
    int32_t queuedKind;
    int32_t queued[8];  // P0..P3
};

void SkelvContourBuilder_Begin(SkelvContourBuilder* b, const SkelvScaler* scaler, SkelvPathSink* sink,
                               SkelvCffStems* hStems, SkelvCffStems* vStems, SkelvHintMask* mask, int32_t originX,
                               int32_t originY, SkelvError* error);
void SkelvContourBuilder_MoveTo(SkelvContourBuilder* b, int32_t x, int32_t y);
void SkelvContourBuilder_LineTo(SkelvContourBuilder* b, int32_t x, int32_t y);
void SkelvContourBuilder_CurveTo(SkelvContourBuilder* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                                 int32_t y3);
void SkelvContourBuilder_Close(SkelvContourBuilder* b);
void SkelvContourBuilder_End(SkelvContourBuilder* b);

// The TrueType hinting interpreter: the font program, the CVT program and glyph programs run over
// a twilight zone and a glyph zone. Every stack, storage, CVT, point and jump access is checked,
// and three budgets (instructions, taken jumps, call depth) bound every run.
#pragma once

#include <cstdint>

// A set of points the programs work on (26.6 current and scaled originals, unscaled originals).
struct SkelvTTZone {
    int32_t *x, *y, *ox, *oy, *oox, *ooy;
    uint8_t* touch;             // bit 0 touched in x, bit 1 in y
    const int32_t* contourEnd;  // contour ends, minus contourBase
    int32_t contourBase;
    uint32_t capacity;  // the bound point numbers are checked against
    uint32_t contours;
    uint32_t points;   // outline points; the phantom points follow
    uint8_t* onCurve;  // the glyph's on-curve flags (1 on the curve); null in the twilight zone
};

struct SkelvTTGraphics {
    int32_t cvtCutIn, singleWidthCutIn, singleWidth, singleWidthUnits, singleWidthSet;
    int32_t scanControl, scanType, instructControl, minimumDistance;
    int32_t roundState, period, phase, threshold, period45;
    int32_t deltaBase, deltaShift, angleWeight, autoFlip;
};

struct SkelvTTDef {
    uint32_t offset, length;
    int32_t program;  // 0 CVT program, 1 font program, 2 undefined
    int32_t opcode;
};

struct SkelvTTGlobalState {
    int32_t* stack;
    uint32_t stackSize;
    int32_t* storage;
    uint32_t storageSize;
    int32_t* cvt;
    uint32_t cvtCount;
    int32_t ppem;
    int32_t compensation[4];
    SkelvTTGraphics defaults, current;
    SkelvTTDef* functions;
    uint32_t functionCount;
    SkelvTTDef* idefs;
    uint32_t idefCapacity, idefCount;
    const uint8_t* fontProgram;
    uint32_t fontProgramLength;
    const uint8_t* cvtProgram;
    uint32_t cvtProgramLength;
    int32_t phase;  // 1 font program, 0 CVT program, 2 glyph program
    int32_t controlAllowed;
    int32_t useScaledOriginals;
    int32_t squarePixels;
    int32_t ratioX, ratioY;            // 16.16
    int32_t xScale, yScale, cvtScale;  // font units to 26.6, 16.16 factors
    int32_t rotated, stretched;
};

// What the caller tells a run and what the run reports back.
struct SkelvTTRenderInfo {
    int32_t aaMode, xFactor, yFactor;
    uint32_t runFlags;
};

enum : int32_t {
    kSkelvTTInvalid = 0x1101,
    kSkelvTTDivideByZero = 0x1103,
    kSkelvTTNoEndf = 0x1104,
    kSkelvTTNoEif = 0x1105,
    kSkelvTTCallDepth = 0x1106,
    kSkelvTTJumpBudget = 0x1107,
    kSkelvTTFdefInGlyph = 0x1108,
    kSkelvTTIdefInGlyph = 0x1109,
    kSkelvTTJumpBefore = 0x110B,
    kSkelvTTFontProgramTop = 0x110C,
    kSkelvTTAdvanceOutsideGlyph = 0x110D,
    kSkelvTTStackUnderflow = 0x1110,
    kSkelvTTStackOverflow = 0x1111,
    kSkelvTTBadPoint = 0x1112,
    kSkelvTTBadStackIndex = 0x1113,
    kSkelvTTBadFunction = 0x1114,
    kSkelvTTUndefined = 0x1115,
    kSkelvTTBadZone = 0x1116,
    kSkelvTTBadIdefOpcode = 0x1117,
    kSkelvTTTooManyIdefs = 0x1118,
    kSkelvTTBadStorage = 0x1119,
    kSkelvTTBadContour = 0x111A,
    kSkelvTTBadCvt = 0x111B,
    kSkelvTTWrongPhase = 0x111C,
    kSkelvTTInstructionBudget = 0x111D,
    kSkelvTTPastProgram = 0x111E,
};

int32_t SkelvTTMath_MulDiv(int32_t a, int32_t b, int32_t c);
int32_t SkelvTTMath_MulFrac(int32_t a, int32_t b);
int32_t SkelvTTMath_FracMul(int32_t a, int32_t b);
int32_t SkelvTTMath_FracDiv(int32_t a, int32_t b);
int32_t SkelvTTMath_Mul26(int32_t a, int32_t b);
int32_t SkelvTTMath_Div26(int32_t a, int32_t b);
void SkelvTTMath_Normalize(int32_t dx, int32_t dy, int32_t* vx, int32_t* vy);

void SkelvTTInterp_SetDefaults(SkelvTTGlobalState* global, int32_t pixelDiameter);
int32_t SkelvTTInterp_RunFontProgram(SkelvTTZone* twilight, SkelvTTZone* glyph, SkelvTTGlobalState* global,
                                     SkelvTTRenderInfo* info);
int32_t SkelvTTInterp_RunCvtProgram(SkelvTTZone* twilight, SkelvTTZone* glyph, SkelvTTGlobalState* global,
                                    SkelvTTRenderInfo* info);
int32_t SkelvTTInterp_RunGlyphProgram(SkelvTTZone* twilight, SkelvTTZone* glyph, const uint8_t* instructions,
                                      uint32_t length, SkelvTTGlobalState* global, SkelvTTRenderInfo* info);
int32_t SkelvTTInterp_Execute(SkelvTTZone* twilight, SkelvTTZone* glyph, const uint8_t* program, uint32_t start,
                              uint32_t end, SkelvTTGlobalState* global, SkelvTTRenderInfo* info);

// What the TrueType back end hands the glyph engine and what the engine reports back.
#pragma once

#include <cstdint>

struct SkelvTTEngineInput {
    void* stateBlock;  // SkelvTTEngine_StateSize() bytes, allocated once per scaler
    void* glyphArea;   // per-glyph work: points, contours, element pool
    void* sizeArea;    // per-size: the interpreter's areas, programs, twilight zone
    const uint8_t* (*getFragment)(uint32_t tag, uint64_t offset, uint64_t length, void* client);
    void (*releaseFragment)(const uint8_t* pointer, void* client);
    void* client;                      // the scaler
    int32_t pointSize;                 // 16.16
    int32_t xResolution, yResolution;  // so the engine scale is the matrix itself
    int32_t pixelDiameter;             // 16.16
    int32_t matrix[3][3];              // row vectors, 16.16; m22 2.30
    uint32_t glyphId;
};

struct SkelvTTEngineOutput {
    uint32_t stateSize, glyphAreaSize, sizeAreaSize;  // bytes
    int32_t advanceX, advanceY;                       // 16.16, phantom points n to n+1
    int32_t verticalAdvanceX, verticalAdvanceY;       // 16.16, phantom points n+3 to n+2
};

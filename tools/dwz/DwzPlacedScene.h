#pragma once

#include <cstdint>
#include <vector>

#include "dwz/DwzRecords.h"
#include "dwz/DwzWriter.h"

// The placed-filters scene (pixels of 20 twips, ARGB): a sprite of one rectangle placed with its
// filter list and the multiply blend mode over a rectangle under it, and a second instance cached
// as a bitmap, in four frames. Frame 1 gives the first sprite new filters; frame 2 moves it
// without a filter list (its filters stay) and clears the second one's cache flag; frame 3 gives
// the first an empty filter list and hides the second.
struct DwzPlacedFilters {
    static constexpr int32_t kWidth = 120, kHeight = 90;
    static constexpr uint32_t kBackground = 0xFFFFFF;
    static constexpr int32_t kFrames = 4;
    static constexpr int32_t kUnderX = 20, kUnderY = 20, kUnderW = 50, kUnderH = 40;
    static constexpr uint32_t kUnderColor = 0xFF40C0A0u;
    static constexpr int32_t kBodyW = 30, kBodyH = 20;
    static constexpr uint32_t kBodyColor = 0xFF2060C0u;
    static constexpr uint16_t kUnderShape = 1, kBodyShape = 2, kSprite = 3;
    static constexpr uint16_t kUnderDepth = 1, kFilteredDepth = 2, kCachedDepth = 3;
    static constexpr uint8_t kMultiply = 3;
    // Where the filtered sprite stands in each frame, and the cached one.
    static constexpr int32_t kFilteredX[kFrames] = {30, 30, 40, 40};
    static constexpr int32_t kFilteredY[kFrames] = {25, 25, 30, 30};
    static constexpr int32_t kCachedX = 75, kCachedY = 55;

    static std::vector<DwzFilter> FirstFilters();
    static std::vector<DwzFilter> SecondFilters();
};

std::vector<uint8_t> DwzPlacedFiltersMovie(bool compressed);

// The scene's pieces, for tests that build scenes of their own: a rectangle filled with one
// colour from (0, 0) (twips), a blur of size pixels, and a drop shadow blurred by 6 pixels at 45
// degrees.
DwzShapeWriter DwzFilledRect(int32_t width, int32_t height, uint32_t argb);
DwzFilter DwzBlurFilter(uint32_t size, uint8_t passes);
DwzFilter DwzDropShadowFilter(uint32_t color, int32_t distance);

#pragma once

#include <cstdint>

// A pixel coordinate in twips, truncated toward zero; NaN and values beyond 32 bits give 0 (the
// points that local and global conversions and gestures hand to the display list).
int32_t TruncatedTwips(double pixels);

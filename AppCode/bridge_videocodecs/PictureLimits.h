// The largest received picture the client shows: a 4K picture of 4096 pixels a side at most.
// Headers that claim more are refused before their frame reaches a decoder, so that a peer
// cannot make a receiving thread allocate and decode (or conceal) a picture of any size.
#pragma once

#include <cstdint>

inline constexpr int kMaxPictureSide = 4096;
inline constexpr int64_t kMaxPicturePixels = int64_t{4096} * 2304;

inline bool pictureWithinLimits(int width, int height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         int64_t{width} * height <= kMaxPicturePixels;
}

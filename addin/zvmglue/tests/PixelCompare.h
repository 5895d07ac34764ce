#pragma once
// Comparing two images of 0xAARRGGBB words channel by channel.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// The largest difference of one channel between the images (256 when their sizes differ);
// channels 3 leaves alpha out.
inline int32_t LargestChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b,
                                        int32_t channels = 4) {
    int32_t largest = a.size() == b.size() ? 0 : 256;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        for (int32_t shift = 0; shift < channels * 8; shift += 8)
            largest = std::max(largest, std::abs(static_cast<int32_t>((a[i] >> shift) & 0xFF) -
                                                 static_cast<int32_t>((b[i] >> shift) & 0xFF)));
    return largest;
}

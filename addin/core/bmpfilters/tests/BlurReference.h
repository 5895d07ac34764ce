#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

// The box kernel written straight from its definition, in 64-bit sums: weight b for the 2c + 1
// samples around j, d for the two beyond, edges replicated, the sum divided rounding down.
struct ReferenceKernel {
    bool blur = false;
    int64_t b = 0, c = 0, d = 0, w = 0;
};

inline ReferenceKernel MakeReferenceKernel(int32_t n, double x) {
    ReferenceKernel k;
    x = std::min(x, 254.0);
    x = std::min(x, n * 0.5);
    if (!(x > 1.0)) return k;
    const int s = x < 2 ? 6 : x < 4 ? 5 : x < 8 ? 4 : x < 16 ? 3 : x < 32 ? 2 : x < 64 ? 1 : 0;
    k.b = int64_t{1} << s;
    const double r = x * 0.5 - 0.5;
    k.c = static_cast<int64_t>(r);
    k.d = static_cast<int64_t>(r * static_cast<double>(k.b) - static_cast<double>(k.c * k.b));
    k.w = k.b * (2 * k.c + 1) + 2 * k.d;
    k.blur = true;
    return k;
}

inline std::vector<int64_t> ReferenceBlurLine(std::vector<int64_t> line, double size, int passes) {
    const auto n = static_cast<int64_t>(line.size());
    const ReferenceKernel k = MakeReferenceKernel(static_cast<int32_t>(n), size);
    if (!k.blur) return line;
    for (int p = 0; p < passes; ++p) {
        // The line with c + 1 copies of each end sample on either side, and its prefix sums.
        const int64_t pad = k.c + 1;
        std::vector<int64_t> prefix(static_cast<size_t>(n + 2 * pad) + 1, 0);
        auto at = [&](int64_t i) { return line[static_cast<size_t>(std::clamp<int64_t>(i, 0, n - 1))]; };
        for (int64_t i = -pad; i < n + pad; ++i)
            prefix[static_cast<size_t>(i + pad + 1)] = prefix[static_cast<size_t>(i + pad)] + at(i);
        auto range = [&](int64_t from, int64_t to) {  // samples from .. to inclusive
            return prefix[static_cast<size_t>(to + pad + 1)] - prefix[static_cast<size_t>(from + pad)];
        };
        std::vector<int64_t> out(line.size());
        for (int64_t j = 0; j < n; ++j) {
            const int64_t sum = k.d * (at(j - k.c - 1) + at(j + k.c + 1)) + k.b * range(j - k.c, j + k.c);
            out[static_cast<size_t>(j)] = std::min<int64_t>(255, sum / k.w);
        }
        line = std::move(out);
    }
    return line;
}

// A w x h plane blurred horizontally then vertically (rows of w bytes).
inline std::vector<uint8_t> ReferenceBlurPlane(const std::vector<uint8_t>& plane, int32_t w, int32_t h, double bx,
                                               double by, int passes) {
    std::vector<uint8_t> out(plane.size());
    std::vector<int64_t> line;
    std::vector<uint8_t> mid(plane.size());
    for (int32_t y = 0; y < h; ++y) {
        line.assign(plane.begin() + y * w, plane.begin() + (y + 1) * w);
        const auto r = ReferenceBlurLine(line, bx, passes);
        for (int32_t x = 0; x < w; ++x) mid[y * w + x] = static_cast<uint8_t>(r[x]);
    }
    for (int32_t x = 0; x < w; ++x) {
        line.clear();
        for (int32_t y = 0; y < h; ++y) line.push_back(mid[y * w + x]);
        const auto r = ReferenceBlurLine(line, by, passes);
        for (int32_t y = 0; y < h; ++y) out[y * w + x] = static_cast<uint8_t>(r[y]);
    }
    return out;
}

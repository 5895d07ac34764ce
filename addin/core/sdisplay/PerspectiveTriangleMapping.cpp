#include "core/sdisplay/PerspectiveTriangleMapping.h"

#include <cmath>

namespace {
constexpr double kUnit = 65536.0;
constexpr double kHalfTexel = 0.5;
}  // namespace

bool PerspectiveTriangleMapping(const double corners[3][2], const double uvt[3][3], int32_t width, int32_t height,
                                float matrix[9]) {
    if (width <= 0 || height <= 0) return false;
    const double x0 = corners[0][0], y0 = corners[0][1];
    const double dx1 = corners[1][0] - x0, dy1 = corners[1][1] - y0;
    const double dx2 = corners[2][0] - x0, dy2 = corners[2][1] - y0;
    const double d = dx1 * dy2 - dy1 * dx2;
    if (!std::isfinite(d) || std::abs(d) < 1e-12) return false;
    // Per corner: u t, v t and t, with the half texel that puts texel centres at whole positions.
    const double size[2] = {static_cast<double>(width), static_cast<double>(height)};
    double f[3][3];
    for (int k = 0; k < 3; ++k) {
        const double t = uvt[k][2];
        if (!std::isfinite(t) || !(t > 0)) return false;
        for (int c = 0; c < 2; ++c) f[c][k] = t * kUnit * (uvt[k][c] - kHalfTexel / size[c]);
        f[2][k] = t;
    }
    for (int row = 0; row < 3; ++row) {
        const double f1 = f[row][1] - f[row][0], f2 = f[row][2] - f[row][0];
        const double gx = (dy2 * f1 - dy1 * f2) / d;
        const double gy = (dx1 * f2 - dx2 * f1) / d;
        const double offset = f[row][0] - gx * x0 - gy * y0;
        matrix[3 * row] = static_cast<float>(gx);
        matrix[3 * row + 1] = static_cast<float>(gy);
        matrix[3 * row + 2] = static_cast<float>(offset);
        for (int i = 0; i < 3; ++i) {
            if (!std::isfinite(matrix[3 * row + i])) return false;
        }
    }
    return true;
}

#pragma once
// A surface's 3D matrix for the renderer's tests and benchmark: turned about y, then about x
// (degrees), then moved (twips); row-major for row vectors, as the renderer takes it.
#include <cmath>
#include <vector>

inline std::vector<float> SurfaceTurn(double ayDegrees, double axDegrees, double tx, double ty, double tz) {
    const double ay = ayDegrees * M_PI / 180, ax = axDegrees * M_PI / 180;
    // Column-vector R = Rx * Ry, stored so that row vector v * M = R v.
    const double ry[9] = {std::cos(ay), 0, std::sin(ay), 0, 1, 0, -std::sin(ay), 0, std::cos(ay)};
    const double rx[9] = {1, 0, 0, 0, std::cos(ax), -std::sin(ax), 0, std::sin(ax), std::cos(ax)};
    std::vector<float> m(16, 0.0f);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            double sum = 0;
            for (int k = 0; k < 3; ++k) sum += rx[row * 3 + k] * ry[k * 3 + col];
            m[col * 4 + row] = static_cast<float>(sum);
        }
    m[12] = static_cast<float>(tx), m[13] = static_cast<float>(ty), m[14] = static_cast<float>(tz), m[15] = 1;
    return m;
}

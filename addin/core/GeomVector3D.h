#pragma once

// A 3-D vector with its homogeneous w (also the 4-vector of the 3-D matrix transforms).
struct GeomVector3D {
    float x = 0;
    float y = 0;
    float z = 0;
    float w = 0;

    // Scales all four components by 1 / the length of (x, y, z); a zero vector stays as it is.
    static void Normalize(GeomVector3D* v);

    friend bool operator==(const GeomVector3D&, const GeomVector3D&) = default;
};

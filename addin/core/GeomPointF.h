#pragma once

// A float point, for the float-only transforms and float curve builders.
struct GeomPointF {
    float x = 0;
    float y = 0;
};

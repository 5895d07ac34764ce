#include "core/GeomVector3D.h"

#include <cmath>

void GeomVector3D::Normalize(GeomVector3D* v) {
    const double squared =
        static_cast<double>(v->x) * v->x + static_cast<double>(v->y) * v->y + static_cast<double>(v->z) * v->z;
    if (squared == 0) return;
    const float k = static_cast<float>(1.0 / std::sqrt(squared));
    v->x *= k;
    v->y *= k;
    v->z *= k;
    v->w *= k;
}

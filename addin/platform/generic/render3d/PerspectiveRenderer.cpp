#include "platform/generic/render3d/PerspectiveRenderer.h"

#include <algorithm>
#include <cmath>

#include "platform/PlayerTrace.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr int32_t kTwipsPerPixel = 20;
constexpr int32_t kBadBitmapSize = 351;
constexpr int32_t kStillOutside = 406;
constexpr int32_t kMaxTextureSide = 32767;
constexpr int32_t kFixedOne = 65536;

struct Point3 {
    float x, y, z;
};

// The texture limit of one bitmap side: (size - 1) in 16.16, or 1 for a size without one.
int32_t TextureLimit(int32_t size) { return size >= 2 && size <= kMaxTextureSide ? (size - 1) * kFixedOne : 1; }

// Keeps the part of the polygon where keep(v) >= 0 (one Sutherland-Hodgman pass).
template <class Distance>
int32_t ClipPolygon(const Point3* in, int32_t count, Point3* out, int32_t capacity, Distance distance) {
    int32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Point3& a = in[i];
        const Point3& b = in[(i + 1) % count];
        const float da = distance(a), db = distance(b);
        if (da >= 0.0f && n < capacity) out[n++] = a;
        if ((da >= 0.0f) != (db >= 0.0f) && n < capacity) {
            const float t = da / (da - db);
            out[n++] = Point3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        }
    }
    return n;
}

}  // namespace

PerspectiveProjection::PerspectiveProjection(const PerspectiveProjection* source, float scaleFactor,
                                             const SRECT& stageTwips, double fieldOfViewDegrees) {
    if (source != nullptr) {
        *this = *source;
        built = false;
        Build();
        return;
    }
    fieldOfView = fieldOfViewDegrees * kDegreesToRadians;
    scale = scaleFactor;
    const int32_t w = stageTwips.xmax - stageTwips.xmin;
    const int32_t h = stageTwips.ymax - stageTwips.ymin;
    centre[0] = static_cast<float>(w) / 40.0f;
    centre[1] = static_cast<float>(h) / 40.0f;
    scaledCentre[0] = centre[0] * scale;
    scaledCentre[1] = centre[1] * scale;
    halfWidth = static_cast<int32_t>(static_cast<float>(w) * scale) / 40;
    halfHeight = static_cast<int32_t>(static_cast<float>(h) * scale) / 40;
    Build();
}

PerspectiveProjection PerspectiveProjection::Default() {
    return PerspectiveProjection(nullptr, kDefaultScale, SRECT{0, 10000, 0, 10000}, kDefaultFieldOfView);
}

void PerspectiveProjection::Build() {
    const double f = std::cos(fieldOfView / 2.0) / std::sin(fieldOfView / 2.0);
    std::fill(std::begin(projection), std::end(projection), 0.0f);
    projection[0] = static_cast<float>(f);
    projection[5] = halfHeight != 0 ? static_cast<float>(f * halfWidth / halfHeight) : static_cast<float>(f);
    projection[10] = 1.0f;
    projection[15] = 1.0f;
    focalLength = static_cast<float>(f * halfWidth);
    built = true;
}

PerspectiveRenderer::PerspectiveRenderer() {
    std::fill(std::begin(m_matrix), std::end(m_matrix), 0.0f);
    m_matrix[0] = m_matrix[5] = m_matrix[10] = m_matrix[15] = 1.0f;
}

void PerspectiveRenderer::SetMatrix(const float matrix[16]) { std::copy(matrix, matrix + 16, m_matrix); }

void PerspectiveRenderer::SetBitmapSize(int32_t width, int32_t height) {
    m_bitmapWidth = width;
    m_bitmapHeight = height;
}

bool PerspectiveRenderer::ProjectBounds(PerspectiveProjection* projection, const SRECT& rect, SRECT* out,
                                        bool storeVertices) {
    if (SRECT::IsEmpty(rect) || rect.xmin == rect.xmax || rect.ymin == rect.ymax) {
        *out = SRECT{};
        return false;
    }
    // The corners in scaled pixels, relative to the eye: x and y from the projection centre, z
    // the depth in front of the eye (the stage plane lies at the focal length).
    const float toPixels = projection->scale / static_cast<float>(kTwipsPerPixel);
    const float cornersTwips[4][2] = {{static_cast<float>(rect.xmin), static_cast<float>(rect.ymin)},
                                      {static_cast<float>(rect.xmax), static_cast<float>(rect.ymin)},
                                      {static_cast<float>(rect.xmax), static_cast<float>(rect.ymax)},
                                      {static_cast<float>(rect.xmin), static_cast<float>(rect.ymax)}};
    Point3 corners[4];
    for (int32_t i = 0; i < 4; ++i) {
        const float x = cornersTwips[i][0], y = cornersTwips[i][1];
        const float* m = m_matrix;
        const float tx = x * m[0] + y * m[4] + m[12];
        const float ty = x * m[1] + y * m[5] + m[13];
        const float tz = x * m[2] + y * m[6] + m[14];
        corners[i] = Point3{tx * toPixels - projection->scaledCentre[0], ty * toPixels - projection->scaledCentre[1],
                            tz * toPixels + projection->focalLength};
    }
    if (storeVertices) {
        if (m_bitmapWidth <= 0 || m_bitmapHeight <= 0) ReportAssertFailure("render3d", kBadBitmapSize);
        m_limitU = TextureLimit(m_bitmapWidth);
        m_limitV = TextureLimit(m_bitmapHeight);
    }
    // The near plane, then the projection.
    Point3 kept[kMaxVertices];
    const float nearZ = projection->focalLength / 20.0f;
    int32_t count = ClipPolygon(corners, 4, kept, kMaxVertices, [nearZ](const Point3& v) { return v.z - nearZ; });
    Point3 projected[kMaxVertices];
    for (int32_t i = 0; i < count; ++i) {
        const float k = projection->focalLength / kept[i].z;
        projected[i] =
            Point3{kept[i].x * k + projection->scaledCentre[0], kept[i].y * k + projection->scaledCentre[1], kept[i].z};
        projection->minZ = projection->minZ == 0.0f ? kept[i].z : std::min(projection->minZ, kept[i].z);
        projection->maxZ = std::max(projection->maxZ, kept[i].z);
    }
    // The rasterizer's coordinate limits, only for the sides some vertex crosses.
    uint32_t outcode = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (projected[i].x < -kCoordinateLimit) outcode |= 1;
        if (projected[i].x > kCoordinateLimit) outcode |= 2;
        if (projected[i].y < -kCoordinateLimit) outcode |= 4;
        if (projected[i].y > kCoordinateLimit) outcode |= 8;
    }
    const auto side = [&](uint32_t bit, auto distance) {
        if ((outcode & bit) == 0 || count == 0) return;
        Point3 next[kMaxVertices];
        count = ClipPolygon(projected, count, next, kMaxVertices, distance);
        std::copy(next, next + count, projected);
    };
    side(1, [](const Point3& v) { return v.x + kCoordinateLimit; });
    side(2, [](const Point3& v) { return kCoordinateLimit - v.x; });
    side(4, [](const Point3& v) { return v.y + kCoordinateLimit; });
    side(8, [](const Point3& v) { return kCoordinateLimit - v.y; });
    if (storeVertices) {
        m_count = static_cast<uint8_t>(count);
        for (int32_t i = 0; i < count; ++i)
            m_vertices[i] = ProjectedVertex{projected[i].x, projected[i].y, projected[i].z, 1.0f};
    }
    if (count == 0) {
        *out = SRECT{0, 0, 0, 0};
        m_projectedBounds = *out;
        return true;
    }
    float xmin = projected[0].x, xmax = xmin, ymin = projected[0].y, ymax = ymin;
    for (int32_t i = 1; i < count; ++i) {
        xmin = std::min(xmin, projected[i].x);
        xmax = std::max(xmax, projected[i].x);
        ymin = std::min(ymin, projected[i].y);
        ymax = std::max(ymax, projected[i].y);
    }
    if (xmin < -kCoordinateLimit - 1 || xmax > kCoordinateLimit + 1 || ymin < -kCoordinateLimit - 1 ||
        ymax > kCoordinateLimit + 1)
        ReportAssertFailure("render3d", kStillOutside);
    const auto widen = static_cast<int32_t>(projection->scale) - 1;
    *out = SRECT{static_cast<int32_t>(std::lround(xmin)), static_cast<int32_t>(std::lround(xmax)) + widen,
                 static_cast<int32_t>(std::lround(ymin)), static_cast<int32_t>(std::lround(ymax)) + widen};
    m_projectedBounds = *out;
    return true;
}

void StoreRotation(RotationRecord* record, const float radians[3], const float position[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        record->degrees[i] = static_cast<double>(radians[i]) * kRadiansToDegrees;
        record->position[i] = position[i];
    }
    record->set = true;
}

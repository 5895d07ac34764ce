#pragma once

#include <cstdint>

#include "core/SRECT.h"

// A perspective projection of the stage: a field of view, the supersampling scale of the drawing
// pass and the stage size give the focal length and the projection centre (the middle of the
// stage). Units: twips in, scaled pixels (twips x scale / 20) out.
struct PerspectiveProjection {
    static constexpr double kDefaultFieldOfView = 55.0;
    static constexpr float kDefaultScale = 4.0f;

    // source none: from fieldOfView (degrees), scale and the stage rectangle (twips); else a copy
    // of source whose matrices are built again.
    PerspectiveProjection(const PerspectiveProjection* source, float scale, const SRECT& stageTwips,
                          double fieldOfViewDegrees);
    // 55 degrees, scale 4, a stage of 10000 x 10000 twips.
    static PerspectiveProjection Default();

    float projection[16] = {};
    double fieldOfView = 0.0;
    float scale = kDefaultScale;
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
    float centre[2] = {};
    float scaledCentre[2] = {};
    float focalLength = 0.0f;
    bool built = false;
    // The nearest and farthest eye depth of the vertices projected so far.
    float minZ = 0.0f;
    float maxZ = 0.0f;

private:
    void Build();
};

struct ProjectedVertex {
    float x, y, z, w;
};

// The 2.5D renderer of one cached surface with a 3D transform: its rectangle's corners through
// the surface's 3D matrix, clipped to the near plane and to the rasterizer's coordinate limits,
// projected; the vertices are kept for the drawing.
class PerspectiveRenderer {
public:
    static constexpr int32_t kMaxVertices = 10;
    static constexpr float kCoordinateLimit = 16382.0f;

    PerspectiveRenderer();

    // Row-major, applied to row vectors (x, y, z, 1) in twips.
    void SetMatrix(const float matrix[16]);
    // The surface bitmap the texture mapping is prepared for.
    void SetBitmapSize(int32_t width, int32_t height);

    // The projected bounds of rect (twips) in scaled pixels, xmax and ymax widened by scale - 1;
    // false (out empty) for a degenerate rect; (0, 0, 0, 0) when nothing is in front of the eye.
    bool ProjectBounds(PerspectiveProjection* projection, const SRECT& rect, SRECT* out, bool storeVertices);

    int32_t VertexCount() const { return m_count; }
    const ProjectedVertex& Vertex(int32_t i) const { return m_vertices[i]; }
    // The last column and row of the bitmap in 16.16 fixed point (1 for sizes outside 2-32767).
    int32_t TextureLimitU() const { return m_limitU; }
    int32_t TextureLimitV() const { return m_limitV; }
    const SRECT& ProjectedBounds() const { return m_projectedBounds; }

private:
    float m_matrix[16];
    ProjectedVertex m_vertices[kMaxVertices] = {};
    uint8_t m_count = 0;
    SRECT m_projectedBounds;
    int32_t m_bitmapWidth = 0;
    int32_t m_bitmapHeight = 0;
    int32_t m_limitU = 1;
    int32_t m_limitV = 1;
};

// The rotations of a 3D transform in degrees for the script API, with its position.
struct RotationRecord {
    double degrees[3] = {};
    float position[3] = {};
    bool set = false;
};
void StoreRotation(RotationRecord* record, const float radians[3], const float position[3]);

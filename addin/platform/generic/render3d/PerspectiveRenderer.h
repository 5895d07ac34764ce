#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/GeomMatrix.h"
#include "core/SRECT.h"

struct BlendLayerStack;
class RFill;
class RRaster;
class SBitmap;
struct ColorTransform;
struct REdge;

// A perspective projection of the stage: a field of view, the supersampling scale of the drawing
// pass and the stage size give the focal length and the projection centre (the middle of the
// stage). Units: twips in, scaled pixels (twips x scale / 20) out, then through the stage map.
struct PerspectiveProjection {
    static constexpr double kDefaultFieldOfView = 55.0;
    static constexpr float kDefaultScale = 4.0f;

    // source none: from fieldOfView (degrees), scale and the stage rectangle (twips); else a copy
    // of source whose matrices are built again.
    PerspectiveProjection(const PerspectiveProjection* source, float scale, const SRECT& stageTwips,
                          double fieldOfViewDegrees);
    // 55 degrees, scale 4, a stage of 10000 x 10000 twips.
    static PerspectiveProjection Default();
    // A display object's own projection: its centre and focal length in scaled pixels, as script
    // set them (they need not follow from the field of view).
    static PerspectiveProjection FromEye(double fieldOfViewRadians, float scale, double centreX, double centreY,
                                         double focalLength);
    // No perspective at all: x and y kept, depth dropped (a plane flattened into another's pixels).
    static PerspectiveProjection Orthographic(float scale);
    // A display object's projection of its movie's stage: the field of view in degrees, the centre
    // at half the frame rectangle (twips), and the object's pixel-to-raster matrix kept with it.
    static void Init(PerspectiveProjection* projection, const GeomMatrix& pixelMatrix, float antialiasFactor,
                     const SRECT& frameRect, double fieldOfViewDegrees);
    // Same field of view, scale, stage, centre and pixel matrix (what Init builds from).
    bool SameAs(const PerspectiveProjection& other) const;

    float projection[16] = {};
    double fieldOfView = 0.0;
    float scale = kDefaultScale;
    int32_t halfWidth = 0;
    int32_t halfHeight = 0;
    float centre[2] = {};
    float scaledCentre[2] = {};
    float focalLength = 0.0f;
    bool built = false;
    bool orthographic = false;
    // Scaled pixels after the divide to the target's units: x' = a x + c y + tx, y' = b x + d y + ty
    // (a, b, c, d, tx, ty); the identity unless the drawing target is laid out otherwise.
    double stage[6] = {1, 0, 0, 1, 0, 0};
    // The nearest and farthest eye depth of the vertices projected so far.
    float minZ = 0.0f;
    float maxZ = 0.0f;
    // The owner's pixels to the raster (Init's pixel matrix; all zero otherwise).
    GeomMatrix pixelToRaster;
    // The player whose stage this is (none where no player is known).
    const void* player = nullptr;

    // Nothing nearer the eye than this is drawn (scaled pixels).
    float NearZ() const { return focalLength / 20.0f; }

private:
    PerspectiveProjection() = default;
    void Build();
};

struct ProjectedVertex {
    float x, y, z, w;
};

// The point of the plane that matrix puts (input units to twips and depth, row-major for row
// vectors (x, y, z, 1), the layout of GeomMatrix3D) under the stage point (pixels, before the
// stage map); out in input units / 20 (input twips give pixels). False when the eye looks along
// the plane or meets it behind the near plane.
// surfacePlayer: the player of the surface whose plane this is, which must be the projection's.
bool UnprojectPoint(const PerspectiveProjection& projection, const float matrix[16], double stageX, double stageY,
                    double out[2], const void* surfacePlayer = nullptr);
// Where the plane point (input units) shows: stage pixels before the stage map; false behind the
// near plane.
bool ProjectPoint(const PerspectiveProjection& projection, const float matrix[16], double x, double y, double out[2]);

// The 2.5D renderer of one cached surface with a 3D transform: its rectangle's corners through
// the surface's 3D matrix, clipped to the near plane and to the rasterizer's coordinate limits,
// projected; the vertices and the texture mapping are kept for the drawing.
class PerspectiveRenderer {
public:
    static constexpr int32_t kMaxVertices = 10;
    static constexpr float kCoordinateLimit = 16382.0f;

    PerspectiveRenderer();
    ~PerspectiveRenderer();
    PerspectiveRenderer(const PerspectiveRenderer&) = delete;
    PerspectiveRenderer& operator=(const PerspectiveRenderer&) = delete;

    // Input units (twips for a surface's own plane) to twips and depth, row-major for row vectors
    // (x, y, z, 1): the layout of GeomMatrix3D's column-major column-vector matrices.
    void SetMatrix(const float matrix[16]);
    const float* Matrix() const { return m_matrix; }
    // The player of the surface the renderer draws (none where no player is known).
    void SetSurfacePlayer(const void* player) { m_surfacePlayer = player; }
    // The surface bitmap the texture mapping is prepared for (the pixels the rectangle covers).
    void SetBitmapSize(int32_t width, int32_t height);

    // The projected bounds of rect (input units) in the projection's output units, xmax and ymax
    // widened by scale - 1; false (out empty) for a degenerate rect; (0, 0, 0, 0) when nothing is
    // in front of the eye.
    bool ProjectBounds(PerspectiveProjection* projection, const SRECT& rect, SRECT* out, bool storeVertices);

    // Adds the stored polygon to raster, filled from bitmap (the rectangle's pixels, however many,
    // inside a transparent border of border pixels), smoothed, with the colour transform when given, under
    // clip and the blend layers. The output units must be the raster's supersampled ones. False
    // when nothing was added. The edges and fill stay with the renderer until the next drawing or
    // ReleaseDrawing, so the rasterizer may paint them later.
    bool DrawProjected(RRaster* raster, SBitmap* bitmap, int32_t border, const ColorTransform* transform, RFill* clip,
                       BlendLayerStack* layers);
    void ReleaseDrawing();
    bool HasDrawing() const { return m_fill != nullptr; }

    // A stage point (output units) to the surface's plane (input units); false where no point of
    // the plane shows or, once vertices were stored for drawing, outside their bounds.
    bool StageToLocal(const PerspectiveProjection& projection, double stageX, double stageY, double out[2]) const;

    // The surface's update rectangle: the projected bounds with xmax and ymax widened by scale - 1,
    // all 0 when empty; listeners hear of it when layers > 0 and it has an area.
    using BoundsListener = void (*)(void* context, const SRECT& rect, int32_t scale);
    void AddBoundsListener(BoundsListener listener, void* context);
    SRECT UpdateSurfaceBounds(int32_t scale, int32_t layers);

    int32_t VertexCount() const { return m_count; }
    const ProjectedVertex& Vertex(int32_t i) const { return m_vertices[i]; }
    // u, v (0 to 1 across the rectangle) and the divisor as rows over output points (x, y, 1);
    // false when the plane is seen edge on.
    bool TextureMapping(double rows[9]) const;
    // The last column and row of the bitmap in 16.16 fixed point (1 for sizes outside 2-32767).
    int32_t TextureLimitU() const { return m_limitU; }
    int32_t TextureLimitV() const { return m_limitV; }
    const SRECT& ProjectedBounds() const { return m_projectedBounds; }
    const SRECT& HitBounds() const { return m_hitBounds; }

private:
    void PrepareTexture(const PerspectiveProjection& projection, const double corners[4][3]);

    float m_matrix[16];
    bool m_matrixSet = false;
    const void* m_surfacePlayer = nullptr;
    ProjectedVertex m_vertices[kMaxVertices] = {};
    uint8_t m_count = 0;
    SRECT m_projectedBounds;
    SRECT m_hitBounds;
    bool m_hitBoundsSet = false;
    int32_t m_bitmapWidth = 0;
    int32_t m_bitmapHeight = 0;
    int32_t m_limitU = 1;
    int32_t m_limitV = 1;
    double m_gradients[9] = {};
    bool m_mapped = false;
    std::unique_ptr<RFill> m_fill;
    REdge* m_edges = nullptr;
    struct Listener {
        BoundsListener call;
        void* context;
    };
    std::vector<Listener> m_listeners;
};

// The rotations of a 3D transform in degrees for the script API, with its position.
struct RotationRecord {
    double degrees[3] = {};
    float position[3] = {};
    bool set = false;
};
void StoreRotation(RotationRecord* record, const float radians[3], const float position[3]);

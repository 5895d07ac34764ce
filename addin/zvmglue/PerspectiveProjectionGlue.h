#pragma once
// PerspectiveProjection: a field of view, focal length and projection centre over a projection
// record. Display nodes keep no projection record yet, so every object is free: it works on
// the record it built at construction.

#include <cstdint>

#include "core/GeomMatrix3D.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

// The projection of a 3-D scene onto an area: the derived values follow the field of view, the
// area's size and the antialias factor (raster units are pixels times that factor).
struct PerspectiveRecord {
    static constexpr double kDefaultFieldOfView = 0.9599310885968813;  // 55 degrees
    static constexpr float kDefaultAntialias = 4.0f;
    static constexpr int32_t kDefaultAreaTwips = 10000;

    double fieldOfView = kDefaultFieldOfView;
    float antialias = kDefaultAntialias;
    int32_t halfWidth = 1000;
    int32_t halfHeight = 1000;
    float centreX = 250;
    float centreY = 250;
    float rasterCentreX = 1000;
    float rasterCentreY = 1000;
    float focalLength = 0;
    GeomMatrix3D projection;
    bool computed = false;

    PerspectiveRecord() { Update(kDefaultAreaTwips, kDefaultAreaTwips, kDefaultAntialias); }
    // Half size = size x antialias / 40 (twips to raster units), focal length = half width x
    // cot(field of view / 2), and the projection matrix of those.
    void Update(int32_t widthTwips, int32_t heightTwips, float antialiasFactor);
};

class PerspectiveProjectionObject final : public ZvmObject {
public:
    PerspectiveProjectionObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    ~PerspectiveProjectionObject() override;

    PerspectiveRecord& record() { return m_record; }
    // Recomputes the derived values for the record's area.
    void Recompute();

private:
    PerspectiveRecord m_record;
};

class PerspectiveProjectionClass final : public ClassClosure {
public:
    explicit PerspectiveProjectionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

#pragma once
// PerspectiveProjection: a field of view, focal length and projection centre over a projection
// record: its own, or, once a display object's transform handed it out, that object's node's.

#include <cstdint>

#include "core/GeomMatrix3D.h"
#include "core/mcbmpcache/ThreeDChain.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

// The projection of a 3-D scene onto an area: the derived values follow the field of view, the
// area's size and the antialias factor (raster units are pixels times that factor).
class DisplayObject;
class SObject;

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

    // The record an operation works on: the bound node's values when it has a projection (copied
    // in), else the object's own.
    PerspectiveRecord& record();
    // Recomputes the derived values for the bound node's area (or the default one) and hands
    // them to the node's projection when it has one.
    void Recompute();
    // Binds the object to a display object's node and takes over its projection's values.
    void Bind(DisplayObject* object);

private:
    PerspectiveRecord m_record;
#define PERSPECTIVE_PROJECTION_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_boundObject)
    ZVM_GC_FIELDS(ZvmObject, PERSPECTIVE_PROJECTION_FIELDS)
};

// The record's derived values for the node's area and antialias factor (a node off any display
// list: the default area at factor 1, as its 3D matrices use; no node: the defaults).
void UpdateForNode(PerspectiveRecord* record, const SObject* node);
// The projection a node keeps for the record's values.
ProjectionRecord ToNodeRecord(const PerspectiveRecord& record);

class PerspectiveProjectionClass final : public ClassClosure {
public:
    explicit PerspectiveProjectionClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

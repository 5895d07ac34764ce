#pragma once

#include <cstdint>

#include "core/GeomMatrix.h"
#include "core/sobject/ScaleFactorSet.h"
#include "core/splay/ColorTransformRecord.h"

class CorePlayer;
class SObject;
struct SCharacter;

// One placement of a place tag: which of the fields are given is told by the kPlace* flags of
// DwzTags.h.
struct PlaceObject {
    uint32_t flags = 0;
    SObject* parent = nullptr;
    SCharacter* character = nullptr;
    int32_t depth = 0;
    GeomMatrix matrix;
    ColorTransformRecord cxform;
    int32_t ratio = 0;
    const char* name = nullptr;
    int32_t clipDepth = 0;
};

// The tree of one stage: its root and the placements of the timelines into it.
class DisplayList {
public:
    explicit DisplayList(CorePlayer* player);
    ~DisplayList();
    DisplayList(const DisplayList&) = delete;
    DisplayList& operator=(const DisplayList&) = delete;

    SObject* Root() const { return m_root; }
    CorePlayer* GetCorePlayer() const { return m_player; }

    // A new object for the character at the depth (null when the depth is taken or there is no
    // character), or, with kPlaceMove, the object at the depth changed (its character replaced
    // when one is given); the given fields are copied.
    SObject* PlaceObjectAt(const PlaceObject& placement);
    // Destroys the parent's child at the depth; false when there is none.
    bool RemoveObject(SObject* parent, int32_t depth);
    void ClearChildren(SObject* parent);
    int32_t CountChildren(const SObject* parent) const;

    ScaleFactorSet m_scaleFactors;

private:
    void Insert(SObject* parent, SObject* child);
    void Apply(SObject* object, const PlaceObject& placement);

    CorePlayer* m_player;
    SObject* m_root;
};

#pragma once
// Transform: the script view of one display object's 2-D placement. It keeps nothing but the
// display object: every getter reads the object's node and every setter writes it.

#include <cstdint>

#include "core/sobject/ColorTransformRecord.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"

class DisplayObject;
class SObject;

class TransformObject final : public ZvmObject {
public:
    TransformObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}

    void SetDisplayObject(DisplayObject* object);
    DisplayObject* GetDisplayObject() const;
    // The node of the display object the transform was made for, or null.
    SObject* GetSourceNode() const;

private:
#define TRANSFORM_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_displayObject)
    ZVM_GC_FIELDS(ZvmObject, TRANSFORM_OBJECT_FIELDS)
};

class TransformClass final : public ClassClosure {
public:
    explicit TransformClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The node flag of a placement that script changed.
constexpr uint32_t kNodeTransformedByScript = 0x4;

// The script colour transform's multipliers times 256 and offsets, each toward zero and stored in
// 16 bits, with the kind their values call for.
struct ScriptColorTransform {
    double redMultiplier, greenMultiplier, blueMultiplier, alphaMultiplier;
    double redOffset, greenOffset, blueOffset, alphaOffset;
};
ColorTransformRecord ToColorTransformRecord(const ScriptColorTransform& script);

// Copies the 2-D matrix, the 3D matrix or else the own projection, and the colour transform of
// the source transform's node into the object's node (the display object's transform setter).
void CopyTransformToNode(TransformObject* source, DisplayObject* object);

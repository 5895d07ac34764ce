#pragma once
// Graphics: the drawing API of one shape or sprite. Every call becomes a command of the drawing
// command list of the owner's display node, in twips (pixels x 20, nearest, ties to even).

#include <cstdint>
#include <vector>

#include "core/sdisplay/DrawingCommandList.h"
#include "vm/core/ClassClosure.h"
#include "vm/core/ZvmObject.h"
#include "vm/memory/RCObject.h"

class DisplayObject;
class SObject;

class GraphicsObject final : public ZvmObject {
public:
    GraphicsObject(VTable* vtable, ZvmObject* delegate) : ZvmObject(vtable, delegate) {}
    void SetOwner(DisplayObject* owner);
    DisplayObject* owner() const;
    // The owner's node, or null when there is none.
    SObject* Node() const;
    // A new Graphics of the owner (made natively: script does not construct one).
    static GraphicsObject* Create(DisplayObject* owner);

private:
#define GRAPHICS_OBJECT_FIELDS(F) F(zvm::RCMember<ZvmObject>, m_owner)
    ZVM_GC_FIELDS(ZvmObject, GRAPHICS_OBJECT_FIELDS)
};

class GraphicsClass final : public ClassClosure {
public:
    explicit GraphicsClass(VTable* cvtable);
    static ClassClosure* create(VTable* cvtable);
    static ZvmObject* createInstanceProc(ClassClosure* cls);
};

// The spread and interpolation bits of a gradient command's flags.
inline constexpr uint32_t kReflectSpread = DrawingCommandList::kGradientReflect;
inline constexpr uint32_t kRepeatSpread = DrawingCommandList::kGradientRepeat;
inline constexpr uint32_t kLinearRgbInterpolation = DrawingCommandList::kGradientLinearRgb;

// A pixel coordinate in twips: nearest with ties to even, NaN as 0, clamped to the 32-bit range.
int32_t PixelsToTwips(double pixels);

#pragma once
// Graphics: the drawing API of one shape or sprite. Every call becomes a command of the drawing
// command list of the owner's display node, in twips (pixels x 20, nearest, ties to even).

#include <cstdint>
#include <vector>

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
inline constexpr uint32_t kReflectSpread = 0x0800;
inline constexpr uint32_t kRepeatSpread = 0x1000;
inline constexpr uint32_t kLinearRgbInterpolation = 0x0200;

// A pixel coordinate in twips: nearest with ties to even, NaN as 0, clamped to the 32-bit range.
int32_t PixelsToTwips(double pixels);

// The node's drawing (with its children's, in its space, when recurse) as readGraphicsData reads
// it: per style a segment (0, fill rule 1 even-odd or 2 non-zero, 1 for a stroke, line width in
// twips, then the style: 0 solid with colour and alpha, or 1 gradient with linear, spread,
// interpolation, focal ratio, matrix a-d, tx and ty in pixels, stop count and (colour, ratio) per
// stop, or 2 bitmap with its index in bitmaps, matrix a-d, tx and ty to pixels, repeat and
// smooth), then its moves (1, x, y), lines (2, x, y) and curves (3, cx, cy, x, y) in twips.
// Segments of shader fills and of bitmap fills without pixels are left out.
std::vector<double> ReadDrawingRecords(const SObject* node, bool recurse, std::vector<class SBitmap*>* bitmaps);

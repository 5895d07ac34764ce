#pragma once
// The argument conversions that BitmapData's natives share: null checks naming the parameter,
// rectangles rounded to whole pixels, points truncated, bitmap-data arguments checked, and the
// area a source rectangle covers placed at a point.

#include <cstdint>

#include "core/SPOINT.h"
#include "core/SRECT.h"
#include "zvmglue/geometry/RectangleGlue.h"

class BitmapDataObject;
class PixelCanvas;
class ScriptObject;
class ZvmCore;
class ZvmObject;

// TypeError 2007 naming the parameter when value is null.
void CheckBitmapArgument(ZvmObject* self, const void* value, const char* name);
// A public property of an object as a number.
double BitmapNumberProperty(ZvmCore* core, ZvmObject* object, const char* name);
// A script Rectangle rounded to whole pixels (RectangleToIntRect), not clipped.
SRECT BitmapRectArgument(ZvmObject* self, ScriptObject* rect);
// A script Point's coordinates truncated toward zero.
SPOINT BitmapPointArgument(ZvmCore* core, ScriptObject* point);
// The canvas of a BitmapData argument that must be one (ArgumentError 2005) with pixels (2015).
PixelCanvas* BitmapSourceArgument(BitmapDataObject* self, ScriptObject* source);
// The rectangle clipped to the canvas; empty when nothing of it remains.
SRECT ClipRectToCanvas(const SRECT& r, PixelCanvas* canvas);
// The source rectangle's size placed at the point.
SRECT PlacedArea(const SRECT& source, const SPOINT& point);

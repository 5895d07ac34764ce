#pragma once

#include <cstdint>

#include "core/sdoactions/ScriptObject.h"
#include "core/splay/ScriptPlayer.h"

class ActionInterpreter;
struct GeomMatrix;
struct ColorTransformRecord;
class SObject;
class ScriptThread;
struct NativeCallInfo;

// Native class 900: the MovieClip members that work on a clip's geometry and make clips. Method
// ids: 0 attachMovie, 2 localToGlobal, 3 globalToLocal, 5 getBounds, 26 getRect.
constexpr uint32_t kNativeMovieClipClass = 900;
// Native class 901: 0 createEmptyMovieClip, then the drawing members on the clip's drawing command
// list: 1 beginFill, 3 moveTo, 4 lineTo, 5 curveTo, 6 lineStyle, 7 endFill, 8 clear.
constexpr uint32_t kNativeClipDrawingClass = 901;
void MovieClipDispatchProc(ActionInterpreter* in, NativeCallInfo* call);
void ClipDrawingDispatchProc(ActionInterpreter* in, NativeCallInfo* call);

// A script depth as a clip's internal depth.
constexpr int32_t kClipDepthOffset = 0x4000;
// The highest internal depth a new clip may take.
constexpr int32_t kMaxClipDepth = 0x7EFFFFFC;
// The character id of the empty sprite every movie shares for createEmptyMovieClip.
constexpr int32_t kEmptySpriteId = ScriptPlayer::kEmptySpriteId;

enum AttachMode : int32_t {
    kAttachEmpty = 0,   // createEmptyMovieClip(name, depth)
    kAttachLibrary = 1  // attachMovie(linkage name, new name, depth [, init object])
};
// Places a new clip on the timeline and writes a reference to it into the call's result (left
// undefined when the arguments, the depth or the character do not do).
void AttachClip(ActionInterpreter* in, NativeCallInfo* call, int32_t mode, ScriptThread* timeline);
// A value as a signed 32-bit integer: numbers truncated toward zero modulo 2^32, NaN and the
// infinities 0, other values through the number conversion first.
int32_t ColorFromAtom(ActionInterpreter* in, ScriptAtom value);
// Replaces an object in the slot by its string value; other values stay.
void CoerceObjectToString(ActionInterpreter* in, ScriptAtom* slot);
// The first button of the subtree, depth first in list order, or null.
SObject* FindFirstButton(SObject* node);
// getBounds (flag 0) and getRect (flag 1): {xMin, xMax, yMin, yMax} in pixels, in the space of
// the clip the first argument names (the clip's own space without one).
void GetBoundsOrRect(ActionInterpreter* in, NativeCallInfo* call, int32_t flag);
// localToGlobal (direction 0) and globalToLocal (1): converts the point object's x and y in place.
void ConvertPoint(ActionInterpreter* in, NativeCallInfo* call, int32_t direction);
// The scale9Grid setter: the grid of a rectangle object's x, y, width and height (pixels), or none;
// the result is whether the node is drawn with it.
// The four members of a rectangle read into a plain object of numbers (undefined where missing):
// read before the node a grid goes to is looked up, since reading may run script.
ScriptAtom RectangleSnapshot(ActionInterpreter* in, ScriptAtom rectangle);
void SetScale9Grid(ActionInterpreter* in, SObject* node, NativeCallInfo* call);
// The scale9Grid getter: a Rectangle of the timeline's classes with the node's grid in whole
// pixels, or undefined without one.
ScriptAtom ScriptScale9Grid(ActionInterpreter* in, ScriptThread* timeline, SObject* node);
// A new object of the class the dotted path names from the timeline (null: the root movie),
// constructed with the numbers as arguments; undefined when the path names no object.
ScriptAtom NewScriptObjectOfClass(ActionInterpreter* in, ScriptThread* timeline, const char* classPath,
                                  const double* args, int32_t argc);
// zorvel.geom.Matrix (a, b, c, d, tx, ty in pixels) and zorvel.geom.ColorTransform (the red, green,
// blue and alpha multipliers, then the offsets) of the timeline's classes.
ScriptAtom NewScriptMatrix(ActionInterpreter* in, ScriptThread* timeline, const GeomMatrix& m);
ScriptAtom NewScriptColorTransform(ActionInterpreter* in, ScriptThread* timeline, const ColorTransformRecord& c);
// A new Array of the floats as numbers.
ScriptAtom NewNumberArray(ActionInterpreter* in, const float* values, int32_t count);
ScriptAtom NewScriptRectangle(ActionInterpreter* in, ScriptThread* timeline, int32_t x, int32_t y, int32_t width,
                              int32_t height);

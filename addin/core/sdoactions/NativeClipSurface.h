#pragma once

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class FilterList;
class SObject;
class ScriptThread;

// The members of movie clips that live on the display object's cached surface: cacheAsBitmap
// (401 / 402), opaqueBackground (403 / 404), scrollRect (405 / 406) and filters (417 / 418).

// Whether the object draws through its pixels because script or its placement asked for it.
ScriptAtom ClipCacheAsBitmap(ActionInterpreter* in, SObject* node);
void SetClipCacheAsBitmap(SObject* node, bool on);
// A new array holding a filter object of its class for each filter of the object, in order.
ScriptAtom ClipFilters(ActionInterpreter* in, SObject* node);
// The filters an array of filter objects holds, copied; elements that are no filter objects are
// passed over. Reading the elements may run script, so this comes before the clip is resolved.
void ReadFilterArray(ActionInterpreter* in, ScriptAtom array, FilterList* out);
// The object's filters become copies of the list's (an empty list: none).
void SetClipFilters(SObject* node, const FilterList& filters);

// The background colour (0xRRGGBB) as a number while the object has one, else undefined.
ScriptAtom ClipOpaqueBackground(ActionInterpreter* in, SObject* node);
// A number sets the background to its low 24 bits; anything else (or none) removes it.
void SetClipOpaqueBackground(ActionInterpreter* in, SObject* node, const ScriptAtom* value);
// The scroll rectangle in whole pixels as a zorvel.geom.Rectangle of the timeline's classes, or
// undefined without one.
ScriptAtom ClipScrollRect(ActionInterpreter* in, ScriptThread* timeline, SObject* node);
// An object (read before with RectangleSnapshot) sets the rectangle from its x, y, width and
// height truncated to whole pixels; one missing a member or holding a non-finite one changes
// nothing. Anything else (or none) removes the rectangle.
void SetClipScrollRect(ActionInterpreter* in, SObject* node, const ScriptAtom* value);

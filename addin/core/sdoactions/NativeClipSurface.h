#pragma once

#include "core/sdoactions/ScriptObject.h"

class ActionInterpreter;
class FilterList;
class SObject;

// The members of movie clips that live on the display object's cached surface: cacheAsBitmap
// (401 / 402) and filters (417 / 418).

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

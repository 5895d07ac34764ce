#pragma once

#include <cstdint>

class SParser;
struct PlaceObject;

// Reads the fields of a PlaceObject, PlaceObject2 or PlaceObject3 tag (code) into placement and
// the character id into *id (-1 without one), leaving the parser at the clip actions. False when
// the fields run past the tag's end (the placement is then not to be made).
bool ReadPlaceObjectTag(SParser* parser, int32_t code, PlaceObject* placement, int32_t* id);

// Steps over a tag's filter list (the count byte and each filter's kind byte and record; kinds
// without a record are the kind byte alone) as the filter list's reader consumes it: a list whose
// records stop at end stops there. False when a record runs past end.
bool SkipFilterList(SParser* parser, int32_t end);

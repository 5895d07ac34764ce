#pragma once
// The flags of a placement (PlaceObject::flags and flags2): the PlaceObject2 and PlaceObject3 tags'
// flag bytes of the movie file, which the display list reads as they stand.

#include <cstdint>

// PlaceObject2 flags (the first byte).
constexpr uint8_t kPlaceMove = 0x01;
constexpr uint8_t kPlaceHasCharacter = 0x02;
constexpr uint8_t kPlaceHasMatrix = 0x04;
constexpr uint8_t kPlaceHasColorTransform = 0x08;
constexpr uint8_t kPlaceHasRatio = 0x10;
constexpr uint8_t kPlaceHasName = 0x20;
constexpr uint8_t kPlaceHasClipDepth = 0x40;
constexpr uint8_t kPlaceHasClipActions = 0x80;

// PlaceObject3 flags (the second byte). The tag is PlaceObject2's after that byte, with the class
// name (a string) before the character id, and after the clip depth by these flags a filter list,
// a blend mode byte, a cache-as-bitmap byte, a visibility byte and an opaque background (RGBA),
// then the clip actions.
constexpr uint8_t kPlaceHasFilterList = 0x01;
constexpr uint8_t kPlaceHasBlendMode = 0x02;
constexpr uint8_t kPlaceHasCacheAsBitmap = 0x04;
constexpr uint8_t kPlaceHasClassName = 0x08;
constexpr uint8_t kPlaceHasImage = 0x10;
constexpr uint8_t kPlaceHasVisible = 0x20;
constexpr uint8_t kPlaceHasOpaqueBackground = 0x40;

#pragma once
// What the print path asks of the pixels it prints on vector pages: the page mask of a band (which
// pixels are fully opaque, as a one-bit bitmap with a two-entry colour table), and whether a
// bitmap about to print shows one solid colour over clear pixels.

#include <cstdint>
#include <memory>

class Canvas;
class SBitmap;
class SObject;

// A one-bit bitmap of the canvas's size (32-bit formats 0 and 1 only): a pixel whose alpha byte is
// 255 sets its bit (most significant bit first); colour entry onValue (0 or 1) is opaque black,
// the other opaque white. Null when the canvas has another format, cannot be locked or the bitmap
// cannot be allocated.
std::unique_ptr<SBitmap> CreatePrintMask(Canvas* canvas, int32_t onValue);

// For a bitmap-kind display object about to print: true with its colour when its bitmap is
// indexed (formats 0 to 3; a bitmap character's indexed form is decoded when it has none) and its
// colour table holds exactly two entries, one clear (alpha 0) and one opaque (alpha 255); the
// colour is the opaque entry's table word (0xAARRGGBB). False in every other case.
bool GetPrintSolidColor(SObject* object, uint32_t* color);

#pragma once
// The print job's page masks: which pixels of a printed page's canvas are fully opaque, as a
// one-bit bitmap with a two-entry colour table.

#include <cstdint>
#include <memory>

class Canvas;
class SBitmap;

// A one-bit bitmap of the canvas's size (32-bit formats 0 and 1 only): a pixel whose alpha byte is
// 255 sets its bit (most significant bit first); colour entry onValue (0 or 1) is opaque black,
// the other opaque white. Null when the canvas has another format, cannot be locked or the bitmap
// cannot be allocated.
std::unique_ptr<SBitmap> CreatePrintMask(Canvas* canvas, int32_t onValue);

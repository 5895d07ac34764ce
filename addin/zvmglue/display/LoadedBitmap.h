#pragma once
// A loaded image as a display object: the file decoded by the image codecs into new bitmap data,
// shown by a new Bitmap. JPEG files make opaque bitmap data; PNG and GIF files transparent data.

#include <cstddef>
#include <cstdint>

class BitmapDataStore;
class CorePlayer;
class DisplayObject;
class PlayerZvmCore;

namespace zvmglue {

// The image's pixels in a new store; null when the file is no PNG, JPEG or GIF, is damaged, or
// has more pixels than a bitmap may hold. Runs no script code.
BitmapDataStore* DecodeLoadedImage(CorePlayer* player, const uint8_t* bytes, size_t length, uint16_t deblocking = 0);
// A new Bitmap over new BitmapData holding the image; null when DecodeLoadedImage refuses it.
DisplayObject* MakeLoadedBitmap(PlayerZvmCore* host, const uint8_t* bytes, size_t length, uint16_t deblocking = 0);

}  // namespace zvmglue

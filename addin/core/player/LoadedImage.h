#pragma once

#include <cstdint>
#include <memory>

class CorePlayer;
class SBitmap;
class ScriptPlayer;

// An image that a legacy load brings into a level or a clip's place (PNG, JPEG, GIF, JPEG XR or a
// Quartex texture's preview): the file decoded by the image codecs, then shown by the loaded movie
// as a bitmap character at its origin, one twentieth of a pixel per twip.
class LoadedImage {
public:
    // Larger images are refused from their header, before their pixels are made.
    static constexpr int64_t kMaxPixels = 16777215;
    // The depth in the movie's timeline where the image stands.
    static constexpr int32_t kImageDepth = 1;
    // The character id of the image in the movie's dictionary.
    static constexpr int32_t kImageCharacterId = 1;

    // The content kinds these codecs read (DwzContentType).
    static bool IsImage(int32_t contentKind);
    // The content's pixels; null when it is no image of those kinds, is damaged, or is larger than
    // kMaxPixels.
    // deblocking: the caller's JPEG deblocking strength (8.8 fixed point; 0 leaves the file's own).
    static std::unique_ptr<SBitmap> Decode(CorePlayer* player, const uint8_t* bytes, int32_t length,
                                           uint16_t deblocking = 0);
    // Shows the pixels in the movie, an empty movie made for the load; false when it cannot (its
    // dictionary or timeline refuses the character).
    static bool Show(ScriptPlayer* movie, std::unique_ptr<SBitmap> pixels);
};

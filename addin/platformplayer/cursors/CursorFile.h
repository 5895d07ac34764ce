#pragma once
// The Windows cursor file (".cur"): an icon directory of type 2 whose entries carry the hot spot,
// each entry's image a 32-bit DIB (BITMAPINFOHEADER, the colour rows bottom up with straight alpha,
// then the one-bit mask rows). Only 32-bit DIB images are read; PNG images are refused by name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CursorImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    // Straight (not premultiplied) 0xAARRGGBB, rows of width, the top row first.
    std::vector<uint32_t> argb;

    // The pixels premultiplied by their alpha, as X cursors take them.
    std::vector<uint32_t> Premultiplied() const;
};

class CursorFile {
public:
    // The largest side an icon directory entry can give.
    static constexpr int32_t kMaxSide = 256;
    // Files larger than this are refused unread: a 256 x 256 image with its mask is far smaller.
    static constexpr size_t kMaxFileBytes = 1u << 20;

    // The first image of the file's bytes; false with the reason in *error (image untouched).
    static bool Read(const uint8_t* data, size_t size, CursorImage* image, std::string* error);
    // The file at path, read whole first.
    static bool ReadFile(const std::string& path, CursorImage* image, std::string* error);
    // A file of one 32-bit DIB image; empty for an image the format cannot hold.
    static std::vector<uint8_t> Write(const CursorImage& image);
};

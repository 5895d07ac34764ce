#pragma once
// A Quartex container loaded as an image: a 32-bit preview in which every level (and every face of
// a cube map) is laid out, the block formats showing their DXT, PVRTC and ETC1 encodings side by
// side. The loader asks for the size first, then has the reader draw.

#include <cstddef>
#include <cstdint>

#include "core/quartex/QuartexTextureDecoder.h"

class SBitmap;

class QuartexImageReader {
public:
    // Decodes at once (32-bit pixels of the first encoding present); the bytes stay the caller's.
    QuartexImageReader(const uint8_t* bytes, size_t size, SBitmap* bitmap, BackgroundThreadPool* pool);

    // The preview's size and transparency; false when the container did not decode.
    bool GetInfo(int32_t* width, int32_t* height, bool* transparent);
    // Gives the bitmap its pixels and draws the preview; false when a decode or a level fails (the
    // bitmap keeps what was drawn).
    bool Decode();

private:
    // Draws one decode's levels at the horizontal offset; false when a face would not fit.
    bool DrawLevels(uint8_t* bits, int32_t rowBytes, int32_t left);

    QuartexTextureDecoder m_decoder;
    SBitmap* m_bitmap;
    bool m_decoded;
    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false;
};

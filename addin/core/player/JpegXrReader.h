// A JPEG XR file loaded as an image, drawn into a 32-bit bitmap with premultiplied alpha. Every
// interleaved pixel format the codec delivers becomes 8-bit channels.
#pragma once

#include <cstddef>
#include <cstdint>

class CorePlayer;
class JxrContainer;
class JxrImage;
class SBitmap;

class JpegXrReader {
public:
    // The bytes stay the caller's and must outlive the reader.
    JpegXrReader(const uint8_t* bytes, size_t size, SBitmap* bitmap, CorePlayer* player);
    ~JpegXrReader();
    JpegXrReader(const JpegXrReader&) = delete;
    JpegXrReader& operator=(const JpegXrReader&) = delete;

    // False when the file cannot be shown; `separateAlpha` (when given) tells of an alpha plane.
    bool ReadHeader(bool* separateAlpha = nullptr);
    bool Decode();

    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    bool Transparent() const { return m_transparent; }

private:
    static void OnColourMacroblock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block);
    static void OnAlphaMacroblock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block);
    uint32_t* LockDestination(int32_t* rowPixels);
    // One macroblock of decoded samples into 8-bit values, `channels` a pixel, an interleaved alpha
    // last when `alphaLast`.
    void ConvertSamples(const int32_t* block, int channels, bool alphaLast, bool imagePlane, uint8_t* out) const;
    void ReleaseLock();
    JxrImage* CreatePlaneDecoder(bool alphaPlane);
    bool Inside(uint32_t offset, uint32_t count) const;

    const uint8_t* m_bytes;
    size_t m_size;
    SBitmap* m_bitmap;
    CorePlayer* m_player;
    JxrContainer* m_container = nullptr;
    int32_t m_width = 0, m_height = 0;
    bool m_transparent = false;
    bool m_locked = false;
    bool m_allocated = false;
    int m_format = -1;
    bool m_interleavedAlpha = false;
    int m_colours = 0;
};

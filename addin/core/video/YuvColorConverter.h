#pragma once
// The decoder colour converter: planar 4:2:0 rows of one stream into 32-bit rows of bytes B, G,
// R, A, with the stream's colour matrix and range. A picture with an alpha plane keeps its alpha
// as it is (not premultiplied); one without is opaque. Chroma samples are repeated over their two
// by two pixels.

#include <cstdint>

struct YuvPlaneSet;

class YuvColorConverter {
public:
    // The matrix kinds of the stream's colour space; any other kind converts as BT.601.
    enum Matrix : int32_t { kBT601 = 0, kBT709 = 1, kSmpte240M = 2, kFcc = 3 };

    YuvColorConverter(int32_t matrix, bool fullRange);

    // rows rows of the planes from firstRow (even, so that chroma rows line up) into out, one row
    // every outRowBytes bytes. False, with nothing written, when the rows or widths do not fit the
    // planes or the output row.
    bool Convert(const YuvPlaneSet& planes, int32_t width, int32_t firstRow, int32_t rows, uint8_t* out,
                 int32_t outRowBytes) const;

    int32_t matrix() const { return m_matrix; }
    bool fullRange() const { return m_fullRange; }

private:
    int32_t m_matrix;
    bool m_fullRange;
    // 16.16 fixed-point factors of luma and of the chroma differences, and the offsets removed.
    int32_t m_luma;
    int32_t m_crToR;
    int32_t m_cbToG;
    int32_t m_crToG;
    int32_t m_cbToB;
    int32_t m_lumaOffset;
};

#pragma once

#include <cstdint>

#include "mediasdk/engine/MediaComponent.h"
#include "mediasdk/engine/video/VideoFrameBase.h"

namespace mediasdk {

// Engine component type 41: rows of decoded Y'CbCr into 32-bit pixels (B, G, R, A in memory,
// alpha 255) through three packed lookup tables. One instance serves one caller; no lock.
class ColourConverter : public MediaComponent {
public:
    static void install();
    static MediaComponent* construct(MediaEngine* engine);

    ColourConverter();

    virtual bool isReady();
    // Rebuilds the tables unless matrix and range equal the current ones.
    virtual void setMatrix(int32_t matrix, bool fullRange);
    // count pixels of row y from column x into out. Pixels outside the picture come out opaque
    // black and the call answers false; a frame without planes gives a black row.
    virtual bool convertRow(const VideoFrameBase* frame, uint32_t* out, int32_t x, int32_t y, int32_t count);
    // Prepares one draw; nothing to do here since the tables follow setMatrix.
    virtual int32_t begin(int32_t reserved, int32_t frameFormat, int32_t targetFormat);
    // 4:2:0 rows: chroma from row y / 2, column x / 2. The caller has bounded x, y and count.
    virtual void convertRow420(const FramePlanes& planes, uint32_t* out, int32_t x, int32_t y, int32_t count);

    int32_t matrix() const { return m_matrix; }
    bool fullRange() const { return m_fullRange; }
    int32_t lumaOffset() const { return m_lumaOffset; }
    int32_t lumaScale128() const { return m_lumaScale128; }
    int32_t crToR64() const { return m_crToR64; }
    int32_t cbToB64() const { return m_cbToB64; }
    int32_t crToG64() const { return m_crToG64; }
    int32_t cbToG64() const { return m_cbToG64; }
    // One pixel from its three samples.
    uint32_t pixel(uint8_t y, uint8_t cb, uint8_t cr) const;

private:
    void buildTables(int32_t matrix, bool fullRange);
    void convertFullHeight(const FramePlanes& planes, uint32_t* out, int32_t x, int32_t y, int32_t count);

    uint32_t m_lumaTable[256];
    uint32_t m_crTable[256];
    uint32_t m_cbTable[256];
    int32_t m_lumaOffset = 0;
    int32_t m_lumaScale128 = 0;
    int32_t m_crToR64 = 0;
    int32_t m_cbToB64 = 0;
    int32_t m_crToG64 = 0;
    int32_t m_cbToG64 = 0;
    int32_t m_half = 128;
    int32_t m_matrix = -1;
    bool m_fullRange = true;
};

// The process-wide BT.601 video-range RGB-to-Y'CbCr products x 256, nine tables of 256 entries:
// Y from R, G, B; Cb from R, G, B; Cr from R, G, B.
enum RgbToYCbCrTable : int32_t {
    kYFromR,
    kYFromG,
    kYFromB,
    kCbFromR,
    kCbFromG,
    kCbFromB,
    kCrFromR,
    kCrFromG,
    kCrFromB,
};
const int32_t* rgbToYCbCrTable(RgbToYCbCrTable table);

}  // namespace mediasdk

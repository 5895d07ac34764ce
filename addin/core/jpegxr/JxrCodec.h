// The coding tools that the JPEG XR decoder and encoder share: adaptive VLC tables, model bits,
// adaptive scans, the quantiser mapping and the lifting transforms. Internal to the codec.
#pragma once

#include <cstdint>
#include <vector>

#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/JxrStream.h"

enum : int { kJxrQuantUniform = 0, kJxrQuantSeparate = 1, kJxrQuantIndependent = 2 };
enum : int { kJxrBandDc = 0, kJxrBandLp = 1, kJxrBandHp = 2 };
enum : int { kJxrBandsAll = 0, kJxrBandsNoFlex = 1, kJxrBandsNoHp = 2, kJxrBandsDcOnly = 3 };

struct JxrVlcCode {
    uint8_t length;
    uint8_t code;
};
struct JxrFixedCode {
    int symbol;
    int length;
    int code;
};

// One adaptive VLC context: its alphabet, selected table and discriminants.
struct JxrAdaptiveVlc {
    int alphabet = 0;
    int table = 0;
    int disc = 0;
    int disc1 = 0;
    bool adapts = true;

    void Reset(int symbols, bool adaptive);
    int Decode(JxrStream& in);
    void Encode(JxrStream& out, int symbol);
    void Count(int symbol);
    void Adapt();
};

struct JxrScanEntry {
    uint8_t order;
    int total;
};

// The adaptive state of one plane inside one tile.
struct JxrCodingContext {
    static constexpr int kContexts = 21;
    JxrAdaptiveVlc vlc[kContexts];
    JxrAdaptiveVlc cbpQuadrants;
    JxrAdaptiveVlc cbpBlocks;
    int modelBits[3][2];
    int modelState[3][2];
    JxrScanEntry scan[3][16];  // lowpass, highpass horizontal, highpass vertical
    int lpCountZero, lpCountMax;
    int hpState[2], hpCount0[2], hpCount1[2];

    void Reset(bool colourCbp);
    void ResetTotals();
};

// Per macroblock and channel facts that neighbours and later passes need.
struct JxrMbChannel {
    int32_t lp[16];  // quantised DC and LP coefficients, DC first
    int32_t cbp;     // reconstructed highpass block pattern
};
struct JxrMbInfo {
    uint8_t lpQp;
    uint8_t hpQp;
    uint8_t hpMode;
    uint8_t dcMode;
    uint8_t hpModelBits[2];
};

struct JxrTileQuant {
    JxrQuantizers q;
};

// The decoder's buffers of one plane. Every store is a window of macroblock rows over the whole
// width, macroblock row r living in slot r % rows: the coefficients hold `coefRows` rows (two in an
// untiled spatial decode, a tile row and the row above it with several tile columns, the whole image
// in frequency mode, whose bands come in passes), the block DCs and samples four (five for 4:2:0
// chroma, whose upsampling reads the row above the one emitted).
struct JxrPlaneState {
    int mbWidth = 0, mbHeight = 0;
    int chromaBlocks = 16;  // 16, 8 (4:2:2) or 4 (4:2:0)
    int coefRows = 1;
    std::vector<JxrMbInfo> mb;
    std::vector<JxrMbChannel> mbChannel;  // mb * channels
    std::vector<int32_t> hp;              // per channel and macroblock: blocks x 16
    std::vector<int32_t> pixels;          // per channel: pixelRows[c] rows of the (subsampled) plane
    std::vector<int32_t> dc;              // per channel: dcRows[c] rows, one value per 4x4 block
    int pixelRows[16] = {}, dcRows[16] = {};
    // The slot of macroblock (mx, my) in the coefficient window.
    size_t Mb(int mx, int my) const { return static_cast<size_t>(my % coefRows) * mbWidth + mx; }
    // Words of coefficients, DCs and samples held; fixed once the store is made.
    size_t StoreWords() const;
    std::vector<JxrTileQuant> tileQuant;
    JxrCodingContext ctx;
    int planeWidth[16] = {}, planeHeight[16] = {};
    size_t pixelOffset[16] = {};
    size_t dcOffset[16] = {};
    size_t hpOffset[16] = {};
    int blocksOf[16] = {};
    int rowsDone = 0;  // macroblock rows reconstructed
};

void JxrFreePlaneState(JxrImage* image);

// Quantiser index to step; shift 1 or 0 selects the luma or chroma form of scaled arithmetic.
int JxrQpToStep(const JxrImage* plane, int qp, int shift);
int JxrQuantize(int value, int step);

// Model bits update after one macroblock of a band.
void JxrUpdateModel(JxrCodingContext& ctx, int band, int format, int channels, int countLuma, int countChroma);

// The coded block pattern's prediction, as decoder and encoder share it: the bits of the left and
// top neighbours' patterns that seed a channel's pattern of `blocks` blocks, and the adaptive state
// of its class (luma 0, chroma 1) after the channel's actual pattern.
int JxrCbpLeftBit(int blocks);
int JxrCbpTopBit(int blocks);
void JxrAdaptCbpState(JxrCodingContext& ctx, int cls, int pattern, int blocks);
// Within a macroblock each block's bit is predicted from its left or upper neighbour's. The
// decoder resolves the coded pattern in place (each step reads bits already final); the encoder
// XORs the same steps over the actual pattern into the coded one.
int JxrResolveInnerCbp(int coded, int blocks);
int JxrPredictInnerCbp(int coded, int actual, int blocks);

// Transforms.
void JxrInversePct4x4(int32_t* coeff);  // in place: coefficients (DC first, column-major) to raster pixels
void JxrForwardPct4x4(int32_t* pixels);
void JxrInverseHadamard2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d, int round);
// Overlap filters on samples in place (the forward ones exactly undo the inverse ones): a 4x4 window
// straddling a block corner (raster order), and four samples in a line across a block edge along an
// image edge (or the 2x2 of an image corner).
void JxrInversePot4x4(int32_t* const* p);
void JxrInversePot4(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
void JxrForwardPot4x4(int32_t* const* p);
void JxrForwardPot4(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
// The DC operators of 4:2:0 and 4:2:2 chroma: a 2x2 window across a macroblock corner (raster
// order), and a pair across a macroblock edge along an image edge.
void JxrInversePot2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
void JxrForwardPot2x2(int32_t& a, int32_t& b, int32_t& c, int32_t& d);
void JxrInversePot2(int32_t& a, int32_t& b);
void JxrForwardPot2(int32_t& a, int32_t& b);

// Where the overlap filters of one plane (samples, or block DCs) run: the samples a macroblock spans,
// and which macroblock boundaries count as image edges (the outer ones, the region's, hard tile edges).
struct JxrOverlapPlane {
    int32_t* data = nullptr;
    int width = 0, height = 0;
    int unitX = 16, unitY = 16;
    const uint8_t* edgeColumn = nullptr;  // per macroblock column boundary, 0..width / unitX
    const uint8_t* edgeRow = nullptr;     // per macroblock row boundary, 0..height / unitY
    int top = 0, bottom = 0;              // rows of samples that may be touched
    int ringRows = 0;                     // rows held, row y in y % ringRows; 0: the whole plane
};
// Runs the filter of every block-edge line y (a multiple of 4) with from <= y < to.
void JxrOverlapLines(const JxrOverlapPlane& plane, int from, int to, bool forward);
// The same for the block DCs of 4:2:0 and 4:2:2 chroma (two DCs a macroblock wide): every even line,
// which for 4:2:2 includes the line through the middle of each macroblock.
void JxrOverlapChromaDcLines(const JxrOverlapPlane& plane, int from, int to, bool forward);

extern const uint8_t kJxrBlockRaster[16];  // highpass pattern bit -> raster 4x4 block index

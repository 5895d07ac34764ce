// The codestream decoder: headers, the tile walk, macroblock entropy decoding, predictions,
// dequantisation, the inverse transforms and the formatted output blocks.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/jpegxr/JxrCodec.h"
#include "core/jpegxr/JxrTables.inc"

namespace {

constexpr uint8_t kSignature[8] = {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0};
constexpr int kDefaultProfile = 111;
constexpr int kDefaultLevel = 255;
constexpr uint64_t kMaxMacroblocks = 0x7FFFFF;
constexpr uint64_t kMaxPixelBytes = 1ull << 31;

struct Tile {
    int col0, row0, width, height;
};

// Coefficients of any valid codestream stay far below this; damaged data is held to it so that
// the transforms' 32-bit arithmetic cannot overflow.
constexpr int64_t kCoeffLimit = 1 << 24;
int32_t Sat(int64_t v) {
    return static_cast<int32_t>(v < -kCoeffLimit ? -kCoeffLimit : v > kCoeffLimit ? kCoeffLimit : v);
}

bool IsColour(int format) { return format == kJxrYuv420 || format == kJxrYuv422 || format == kJxrYuv444; }

int DecodeFixed(JxrStream& in, const JxrFixedCode* table, int n) {
    int code = 0;
    for (int length = 1; length <= 8; length++) {
        code = (code << 1) | static_cast<int>(in.ReadBit());
        for (int i = 0; i < n; i++)
            if (table[i].length == length && table[i].code == code) return table[i].symbol;
    }
    return table[0].symbol;
}

class Decoder {
public:
    Decoder(JxrImage* image, JxrStream& in) : m_image(image), m_in(in) {}
    int32_t Decode(int headerOnly);

private:
    int32_t ReadImageHeader();
    int32_t ReadPlaneHeader(JxrImage* plane);
    int32_t ReadQuant(JxrImage* plane, uint8_t* values, int* modeOut);
    int32_t CheckProfile(int profile);
    int32_t CheckLevel(int level);
    int32_t ReadTileQuant(JxrImage* plane, int tileIndex, int band);
    int32_t DecodeSpatialTile(int tileRow, int tileCol);
    int32_t DecodeFrequency();
    Tile TileAt(int tileRow, int tileCol) const;
    int32_t DecodeMacroblock(JxrImage* plane, const Tile& tile, int mx, int my, int band, bool spatial);
    int32_t DecodeDc(JxrImage* plane, int mbIndex);
    int32_t DecodeLp(JxrImage* plane, int mbIndex);
    int32_t DecodeCbp(JxrImage* plane, const Tile& tile, int mx, int my);
    int32_t DecodeHp(JxrImage* plane, int mbIndex, bool flexbits);
    int32_t DecodeFlexbits(JxrImage* plane, int mbIndex);
    int DecodeRunLevel(JxrCodingContext& ctx, int band, int chroma, int start, int32_t* runs, int32_t* levels);
    int AbsLevel(JxrAdaptiveVlc& vlc);
    int Run(int maxRun);
    void Refine(int32_t& v, int bits, int trim);
    void RefineFlex(int32_t& v, int bits, int trim);
    void PredictDcLp(JxrImage* plane, const Tile& tile, int mx, int my);
    int PredictCbp(JxrImage* plane, int cbp, const Tile& tile, int mx, int my, int channel);
    void ReconstructLowpass(JxrImage* plane, int row);
    void ReconstructHighpass(JxrImage* plane, int row);
    void FilterRow(JxrImage* plane, int level, int row, int top, int bottom);
    void StartRegion(int first, int end);
    void EmitRow(int row);
    void EmitRows(int upTo);
    void EmitTileRow(int tileRow);
    const JxrQuantizers& QuantOf(JxrImage* plane, int mx, int my);

    JxrImage* m_image;
    JxrStream& m_in;
    bool m_adapt = false;
    int m_emitted = 0;
    // Macroblock rows through each reconstruction stage: lowpass, DC filter lines, highpass, pixel
    // filter lines; each stage needs the row below from the one before.
    int m_lowpassRows = 0;
    int m_dcLines = 0;
    int m_highpassRows = 0;
    int m_pixelLines = 0;
    bool m_silent = false;
    int m_regionStart = 0;
    int m_regionEnd = 0;
    std::vector<int32_t> m_block;
};

Tile Decoder::TileAt(int tileRow, int tileCol) const {
    const JxrImage* im = m_image;
    Tile t;
    t.col0 = static_cast<int>(im->m_tileWidths[im->m_tileColumns + tileCol]);
    t.width = static_cast<int>(im->m_tileWidths[tileCol]);
    t.row0 = static_cast<int>(im->m_tileHeights[im->m_tileRows + tileRow]);
    t.height = static_cast<int>(im->m_tileHeights[tileRow]);
    return t;
}

int32_t Decoder::ReadImageHeader() {
    JxrImage* im = m_image;
    uint8_t signature[8];
    for (uint8_t& b : signature) b = static_cast<uint8_t>(m_in.ReadBits(8));
    if (memcmp(signature, kSignature, 8) != 0) return kJxrNotJxr;
    m_in.ReadBits(4);
    im->m_hardTiling = static_cast<int32_t>(m_in.ReadBits(1));
    m_in.ReadBits(3);
    im->m_header1 = static_cast<uint8_t>(m_in.ReadBits(8));
    im->m_header2 = static_cast<uint8_t>(m_in.ReadBits(8));
    im->m_header3 = static_cast<uint8_t>(m_in.ReadBits(8));
    if (im->m_configured) {
        int colour = im->m_header3 >> 4;
        int depth = im->m_header3 & 0xF;
        if (depth == kJxrBd1Black1) depth = kJxrBd1White1;
        if (!im->m_decodesSeparateAlpha && colour != im->m_formatColor) return im->Fail(kJxrMalformed);
        if (depth != im->m_formatBitDepth) return im->Fail(kJxrMalformed);
        int alpha = im->m_header2 & 1;
        if (im->m_separateAlpha ? alpha != 0 : alpha != (im->m_formatAlpha ? 1 : 0)) return im->Fail(kJxrMalformed);
    }
    bool shortHeader = im->m_header2 & 0x80;
    im->m_widthMinus1 = shortHeader ? m_in.ReadBits(16) : m_in.ReadU32();
    im->m_heightMinus1 = shortHeader ? m_in.ReadBits(16) : m_in.ReadU32();
    if (im->m_configured && (static_cast<uint64_t>(im->m_widthMinus1) + 1 != im->m_containerWidth ||
                             static_cast<uint64_t>(im->m_heightMinus1) + 1 != im->m_containerHeight))
        return im->Fail(kJxrMalformed);
    if (im->m_tileWidths) return im->Fail(kJxrMalformed);
    if (im->m_header1 & 0x80) {
        im->m_tileColumns = m_in.ReadBits(12) + 1;
        im->m_tileRows = m_in.ReadBits(12) + 1;
    } else {
        im->m_tileColumns = im->m_tileRows = 1;
    }
    im->m_tileWidths = static_cast<uint32_t*>(calloc(2 * im->m_tileColumns, sizeof(uint32_t)));
    im->m_tileHeights = static_cast<uint32_t*>(calloc(2 * im->m_tileRows, sizeof(uint32_t)));
    im->m_tileArraysOwned = true;
    if (!im->m_tileWidths || !im->m_tileHeights) return im->Fail(kJxrNoMemory);
    int sizeBits = shortHeader ? 8 : 16;
    uint64_t start = 0;
    for (uint32_t i = 0; i + 1 < im->m_tileColumns; i++) {
        im->m_tileWidths[i] = m_in.ReadBits(sizeBits);
        im->m_tileWidths[im->m_tileColumns + i] = static_cast<uint32_t>(start);
        start += im->m_tileWidths[i];
    }
    im->m_tileWidths[2 * im->m_tileColumns - 1] = static_cast<uint32_t>(start);
    uint64_t lastColumnStart = start;
    start = 0;
    for (uint32_t i = 0; i + 1 < im->m_tileRows; i++) {
        im->m_tileHeights[i] = m_in.ReadBits(sizeBits);
        im->m_tileHeights[im->m_tileRows + i] = static_cast<uint32_t>(start);
        start += im->m_tileHeights[i];
    }
    im->m_tileHeights[2 * im->m_tileRows - 1] = static_cast<uint32_t>(start);
    uint64_t lastRowStart = start;
    uint64_t width = static_cast<uint64_t>(im->m_widthMinus1) + 1;
    uint64_t height = static_cast<uint64_t>(im->m_heightMinus1) + 1;
    if (im->m_header2 & 0x20) {
        im->m_marginTop = static_cast<uint16_t>(m_in.ReadBits(6));
        im->m_marginLeft = static_cast<uint16_t>(m_in.ReadBits(6));
        im->m_marginBottom = static_cast<uint16_t>(m_in.ReadBits(6));
        im->m_marginRight = static_cast<uint16_t>(m_in.ReadBits(6));
    } else {
        im->m_marginTop = im->m_marginLeft = 0;
        im->m_marginBottom = static_cast<uint16_t>((16 - height % 16) % 16);
        im->m_marginRight = static_cast<uint16_t>((16 - width % 16) % 16);
    }
    uint64_t extendedWidth = width + im->m_marginLeft + im->m_marginRight;
    uint64_t extendedHeight = height + im->m_marginTop + im->m_marginBottom;
    if (extendedWidth % 16 || extendedHeight % 16 || extendedWidth > UINT32_MAX || extendedHeight > UINT32_MAX)
        return im->Fail(kJxrMalformed);
    im->m_extendedWidth = static_cast<uint32_t>(extendedWidth);
    im->m_extendedHeight = static_cast<uint32_t>(extendedHeight);
    uint64_t mbCols = extendedWidth / 16, mbRows = extendedHeight / 16;
    if (lastColumnStart >= mbCols || lastRowStart >= mbRows) return im->Fail(kJxrMalformed);
    im->m_tileWidths[im->m_tileColumns - 1] = static_cast<uint32_t>(mbCols - lastColumnStart);
    im->m_tileHeights[im->m_tileRows - 1] = static_cast<uint32_t>(mbRows - lastRowStart);
    for (uint32_t i = 0; i < im->m_tileColumns; i++)
        if (im->m_tileWidths[i] == 0) return im->Fail(kJxrMalformed);
    for (uint32_t i = 0; i < im->m_tileRows; i++)
        if (im->m_tileHeights[i] == 0) return im->Fail(kJxrMalformed);
    return 0;
}

int32_t Decoder::ReadQuant(JxrImage* plane, uint8_t* values, int* modeOut) {
    int channels = plane->m_channels;
    int mode = channels == 1 ? kJxrQuantUniform : static_cast<int>(m_in.ReadBits(2));
    if (modeOut) *modeOut = mode;
    if (mode == kJxrQuantUniform) {
        uint8_t v = static_cast<uint8_t>(m_in.ReadBits(8));
        for (int c = 0; c < 16; c++) values[c] = v;
    } else if (mode == kJxrQuantSeparate) {
        values[0] = static_cast<uint8_t>(m_in.ReadBits(8));
        uint8_t v = static_cast<uint8_t>(m_in.ReadBits(8));
        for (int c = 1; c < 16; c++) values[c] = v;
    } else if (mode == kJxrQuantIndependent) {
        if (channels < 1 || channels > 15) return plane->Fail(kJxrMalformed);
        for (int c = 0; c < channels; c++) values[c] = static_cast<uint8_t>(m_in.ReadBits(8));
    }
    return 0;
}

int32_t Decoder::ReadPlaneHeader(JxrImage* plane) {
    plane->m_internalColorFormat = static_cast<uint8_t>(m_in.ReadBits(3));
    plane->m_planeFlags = static_cast<uint8_t>(m_in.ReadBits(1));
    plane->m_bandsPresent = static_cast<uint8_t>(m_in.ReadBits(4));
    switch (plane->m_internalColorFormat) {
    case kJxrYOnly: plane->m_channels = 1; break;
    case kJxrYuv420:
        m_in.ReadBits(1);
        plane->m_centerX = static_cast<uint8_t>(m_in.ReadBits(3));
        m_in.ReadBits(1);
        plane->m_centerY = static_cast<uint8_t>(m_in.ReadBits(3));
        plane->m_channels = 3;
        break;
    case kJxrYuv422:
        m_in.ReadBits(1);
        plane->m_centerX = static_cast<uint8_t>(m_in.ReadBits(3));
        m_in.ReadBits(4);
        plane->m_centerY = 0;
        plane->m_channels = 3;
        break;
    case kJxrYuv444:
        m_in.ReadBits(8);
        plane->m_channels = 3;
        break;
    case kJxrCmyk: plane->m_channels = 4; break;
    case kJxrNComponent: {
        uint32_t n = m_in.ReadBits(4);
        if (n == 15) return plane->Fail(kJxrMalformed);
        m_in.ReadBits(4);
        if (n + 1 > 8) return plane->Fail(kJxrMalformed);
        plane->m_channels = static_cast<uint8_t>(n + 1);
        break;
    }
    default: return plane->Fail(kJxrMalformed);
    }
    if (!plane->m_primary && plane->m_internalColorFormat != kJxrYOnly) return plane->Fail(kJxrMalformed);
    switch (plane->m_header3 & 0xF) {
    case kJxrBd1White1:
    case kJxrBd8:
    case kJxrBd16F:
    case kJxrBd5:
    case kJxrBd10:
    case kJxrBd565:
    case kJxrBd1Black1: plane->m_shiftBits = 0; break;
    case kJxrBd16:
    case kJxrBd16S:
    case kJxrBd32S: plane->m_shiftBits = static_cast<uint8_t>(m_in.ReadBits(8)); break;
    case kJxrBd32F:
        plane->m_mantissa = static_cast<uint8_t>(m_in.ReadBits(8));
        plane->m_expBias = static_cast<uint8_t>(m_in.ReadBits(8));
        break;
    default: return plane->Fail(kJxrMalformed);
    }
    JxrQuantizers& q = plane->m_quant;
    q.lpCount = q.hpCount = 1;
    if (m_in.ReadBits(1)) {
        plane->m_planeFlags |= 0x02;
        if (ReadQuant(plane, q.dc, &plane->m_dcMode) < 0) return plane->m_status;
    }
    if (plane->m_bandsPresent != kJxrBandsDcOnly) {
        if (m_in.ReadBits(1)) {
            // The lowpass band reuses the DC quantisers.
            plane->m_planeFlags |= 0x04;
            memcpy(q.lp[0], q.dc, 16);
            if (plane->m_planeFlags & 0x02) plane->m_planeFlags |= 0x08;
        } else if (m_in.ReadBits(1)) {
            plane->m_planeFlags |= 0x08;
            if (ReadQuant(plane, q.lp[0], &plane->m_lpMode) < 0) return plane->m_status;
        }
        if (plane->m_bandsPresent != kJxrBandsNoHp) {
            if (m_in.ReadBits(1)) {
                plane->m_planeFlags |= 0x10;
                memcpy(q.hp[0], q.lp[0], 16);
                if (plane->m_planeFlags & 0x08) plane->m_planeFlags |= 0x20;
            } else if (m_in.ReadBits(1)) {
                plane->m_planeFlags |= 0x20;
                if (ReadQuant(plane, q.hp[0], &plane->m_hpMode) < 0) return plane->m_status;
            }
        }
    }
    m_in.AlignRead();
    return 0;
}

int32_t Decoder::CheckProfile(int profile) {
    const JxrImage* im = m_image;
    int depth = im->m_header3 & 0xF;
    int external = im->m_header3 >> 4;
    bool alpha = im->m_header2 & 1;
    int channels = im->m_channels;
    if (profile >= 112) return kJxrMalformed;
    if (profile <= 55) {
        if (profile <= 44 &&
            (im->OverlapMode() == 2 || (im->m_header2 & 0x40) || depth == kJxrBd16 || depth == kJxrBd16S))
            return kJxrMalformed;
        if ((channels != 1 && channels != 3) || alpha || depth == kJxrBd16F || depth == kJxrBd32S || depth == kJxrBd32F)
            return kJxrMalformed;
        if (external != 0 && external != kJxrRgb) return kJxrMalformed;
    } else if (profile <= 66) {
        if (external == kJxrYuv420 || external == kJxrYuv422 || external == kJxrYuv444 || external == kJxrCmykDirect)
            return kJxrMalformed;
    }
    return 0;
}

int32_t Decoder::CheckLevel(int level) {
    const JxrImage* im = m_image;
    if (level < 4) return kJxrMalformed;
    if (level != 255) {
        int rounded = 4;
        for (int l : {4, 8, 16, 32, 64, 128})
            if (level >= l) rounded = l;
        level = rounded;
    }
    uint64_t t = (im->m_tileRows - 1) | (im->m_tileColumns - 1);
    uint64_t d = (static_cast<uint64_t>(im->m_extendedHeight) - 1) | (static_cast<uint64_t>(im->m_extendedWidth) - 1);
    uint64_t m = 0;
    for (uint32_t i = 0; i < im->m_tileColumns; i++) m = std::max<uint64_t>(m, im->m_tileWidths[i]);
    for (uint32_t i = 0; i < im->m_tileRows; i++) m = std::max<uint64_t>(m, im->m_tileHeights[i]);
    uint64_t pixels = static_cast<uint64_t>(im->m_extendedWidth) * im->m_extendedHeight;
    uint64_t planes = im->m_channels + ((im->m_header2 & 1) ? 1 : 0);
    uint64_t s;
    switch (im->m_header3 & 0xF) {
    case kJxrBd8: s = pixels * planes; break;
    case kJxrBd16:
    case kJxrBd16S:
    case kJxrBd16F: s = pixels * planes * 2; break;
    case kJxrBd32S:
    case kJxrBd32F: s = pixels * planes * 4; break;
    case kJxrBd10: s = (im->m_header3 >> 4) == kJxrRgb ? pixels * 4 : pixels * planes * 2; break;
    case kJxrBd5:
    case kJxrBd565: s = pixels * 2; break;
    case kJxrBd1White1:
    case kJxrBd1Black1:
        s = ((im->m_extendedWidth + 7) / 8 * static_cast<uint64_t>(im->m_extendedHeight) + 7) / 8 * 8;
        break;
    default: return kJxrMalformed;
    }
    bool ok = true;
    switch (level) {
    case 4: ok = t <= 15 && (d | m) < 1024 && s <= 0x3FFFFF; break;
    case 8: ok = t < 32 && (d | m) < 2048 && s <= 0xFFFFFF; break;
    case 16: ok = t < 64 && (d | m) <= 4095 && s <= 0x3FFFFFF; break;
    case 32: ok = t < 128 && d <= 8191 && m <= 4095 && s <= 0xFFFFFFF; break;
    case 64: ok = t < 256 && d <= 0x3FFF && m <= 4095 && s <= 0x3FFFFFFF; break;
    case 128: ok = t < 1024 && d <= 0xFFFF && m <= 4095 && s <= 0xFFFFFFFFull; break;
    default: ok = t <= 4095 && (d | m) < (1ull << 32);
    }
    return ok ? 0 : kJxrMalformed;
}

}  // namespace

int32_t JxrImage::AllocateImageStore() {
    auto* st = new (std::nothrow) JxrPlaneState();
    if (!st) return Fail(kJxrNoMemory);
    m_state = st;
    st->mbWidth = static_cast<int>(m_extendedWidth / 16);
    st->mbHeight = static_cast<int>(m_extendedHeight / 16);
    uint64_t mbs = static_cast<uint64_t>(st->mbWidth) * st->mbHeight;
    if (mbs > kMaxMacroblocks) return Fail(kJxrRange);
    // The coefficients of a macroblock row are read by its own reconstruction and as the top
    // neighbour of the next row's predictions; with several tile columns a tile row is decoded tile
    // after tile before any of it is reconstructed, and frequency mode decodes every band first.
    int coefRows = 2;
    if (FrequencyMode()) {
        coefRows = st->mbHeight;
    } else if (m_tileColumns > 1) {
        uint32_t tallest = 0;
        for (uint32_t i = 0; i < m_tileRows; i++) tallest = std::max(tallest, m_tileHeights[i]);
        coefRows = static_cast<int>(std::min<uint64_t>(uint64_t{tallest} + 1, st->mbHeight));
    }
    st->coefRows = std::min(coefRows, st->mbHeight);
    uint64_t windowMbs = static_cast<uint64_t>(st->mbWidth) * st->coefRows;
    int format = m_internalColorFormat;
    st->chromaBlocks = format == kJxrYuv420 ? 4 : format == kJxrYuv422 ? 8 : 16;
    uint64_t hpWords = 0, pixelWords = 0, dcWords = 0;
    for (int c = 0; c < m_channels; c++) {
        bool sub = c > 0 && st->chromaBlocks != 16;
        bool half = c > 0 && st->chromaBlocks == 4;
        st->blocksOf[c] = c == 0 ? 16 : st->chromaBlocks;
        st->planeWidth[c] = static_cast<int>(m_extendedWidth / (sub ? 2 : 1));
        st->planeHeight[c] = static_cast<int>(m_extendedHeight / (half ? 2 : 1));
        // The row being reconstructed, the two above it that its filters still change, and the
        // row emitted; 4:2:0 chroma upsampling also reads the row above that one.
        int mbRows = std::min(half ? 5 : 4, st->mbHeight);
        int mbH = st->planeHeight[c] / st->mbHeight;
        st->pixelRows[c] = mbRows * mbH;
        st->dcRows[c] = mbRows * mbH / 4;
        st->hpOffset[c] = static_cast<size_t>(hpWords);
        st->pixelOffset[c] = static_cast<size_t>(pixelWords);
        st->dcOffset[c] = static_cast<size_t>(dcWords);
        hpWords += windowMbs * st->blocksOf[c] * 16;
        pixelWords += static_cast<uint64_t>(st->planeWidth[c]) * st->pixelRows[c];
        dcWords += static_cast<uint64_t>(st->planeWidth[c] / 4) * st->dcRows[c];
    }
    if (pixelWords * 4 > kMaxPixelBytes || hpWords * 4 > kMaxPixelBytes) return Fail(kJxrNoMemory);
    try {
        st->mb.assign(static_cast<size_t>(windowMbs), JxrMbInfo{});
        st->mbChannel.assign(static_cast<size_t>(windowMbs * m_channels), JxrMbChannel{});
        st->hp.assign(static_cast<size_t>(hpWords), 0);
        st->pixels.assign(static_cast<size_t>(pixelWords), 0);
        st->dc.assign(static_cast<size_t>(dcWords), 0);
        st->tileQuant.assign(static_cast<size_t>(m_tileColumns) * m_tileRows, JxrTileQuant{});
    } catch (const std::bad_alloc&) {
        return Fail(kJxrNoMemory);
    }
    for (auto& tq : st->tileQuant) tq.q = m_quant;
    return 0;
}

size_t JxrImage::StoreBytes() const {
    if (!m_state) return m_encodeStoreBytes;
    size_t words = 0;
    for (const JxrImage* plane : {this, static_cast<const JxrImage*>(m_alphaPlane)})
        if (plane && plane->m_state) words += plane->m_state->StoreWords();
    return words * 4;
}

int32_t JxrImage::AllocateIndexTable(uint64_t entries) {
    // A count of 0, or one whose bytes pass the largest signed 32-bit size, allocates nothing.
    if (entries == 0 || entries * sizeof(uint64_t) > INT32_MAX) return Fail(kJxrNoMemory);
    m_index = static_cast<uint64_t*>(calloc(static_cast<size_t>(entries), sizeof(uint64_t)));
    if (!m_index) return Fail(kJxrNoMemory);
    m_indexCount = static_cast<uint32_t>(entries);
    return 0;
}

namespace {

int32_t Decoder::ReadTileQuant(JxrImage* plane, int tileIndex, int band) {
    JxrQuantizers& q = plane->m_state->tileQuant[static_cast<size_t>(tileIndex)].q;
    if (band == kJxrBandDc && !(plane->m_planeFlags & 0x02)) return ReadQuant(plane, q.dc, nullptr);
    if (band == kJxrBandLp && !(plane->m_planeFlags & 0x08)) {
        q.lpUsesDc = static_cast<uint8_t>(m_in.ReadBits(1));
        if (q.lpUsesDc) {
            q.lpCount = 1;
            memcpy(q.lp[0], q.dc, 16);
        } else {
            q.lpCount = static_cast<uint8_t>(m_in.ReadBits(4) + 1);
            for (int i = 0; i < q.lpCount; i++)
                if (ReadQuant(plane, q.lp[i], nullptr) < 0) return plane->m_status;
        }
    }
    if (band == kJxrBandHp && !(plane->m_planeFlags & 0x20)) {
        q.hpUsesLp = static_cast<uint8_t>(m_in.ReadBits(1));
        if (q.hpUsesLp) {
            q.hpCount = q.lpCount;
            memcpy(q.hp, q.lp, sizeof q.hp);
        } else {
            q.hpCount = static_cast<uint8_t>(m_in.ReadBits(4) + 1);
            for (int i = 0; i < q.hpCount; i++)
                if (ReadQuant(plane, q.hp[i], nullptr) < 0) return plane->m_status;
        }
    }
    return 0;
}

const JxrQuantizers& Decoder::QuantOf(JxrImage* plane, int mx, int my) {
    const JxrImage* im = m_image;
    int tc = 0, tr = 0;
    for (uint32_t i = 0; i < im->m_tileColumns; i++)
        if (mx >= static_cast<int>(im->m_tileWidths[im->m_tileColumns + i])) tc = static_cast<int>(i);
    for (uint32_t i = 0; i < im->m_tileRows; i++)
        if (my >= static_cast<int>(im->m_tileHeights[im->m_tileRows + i])) tr = static_cast<int>(i);
    return plane->m_state->tileQuant[static_cast<size_t>(tr) * im->m_tileColumns + tc].q;
}

int Decoder::AbsLevel(JxrAdaptiveVlc& vlc) {
    int symbol = vlc.Decode(m_in);
    if (symbol < 6) return kLevelBase[symbol] + static_cast<int>(m_in.ReadBits(kLevelBits[symbol]));
    int n = static_cast<int>(m_in.ReadBits(4)) + 4;
    if (n == 19) {
        n += static_cast<int>(m_in.ReadBits(2));
        if (n == 22) n += static_cast<int>(m_in.ReadBits(3));
    }
    return Sat(2 + (int64_t{1} << n) + m_in.ReadBits(n));
}

int Decoder::Run(int maxRun) {
    if (maxRun <= 0) return -1;
    if (maxRun < 5) {
        for (int run = 1; run < maxRun; run++)
            if (m_in.ReadBit()) return run;
        return maxRun;
    }
    int symbol = m_image->m_state->ctx.vlc[0].Decode(m_in);
    int bin = kRunBin[maxRun];
    int run = kRunRemap[bin * 5 + symbol][0];
    int extra = kRunRemap[bin * 5 + symbol][1];
    if (extra) run += static_cast<int>(m_in.ReadBits(extra));
    return run;
}

// One block's run/level list; returns the number of pairs, or -1 for an impossible list.
int Decoder::DecodeRunLevel(JxrCodingContext& ctx, int band, int chroma, int start, int32_t* runs, int32_t* levels) {
    int base = band == kJxrBandLp ? 5 : 13;
    int symbol = ctx.vlc[base + 3 * chroma].Decode(m_in);
    int zeroRun = symbol & 1;
    int cls = symbol >> 2;
    int cont = zeroRun & (cls == 1 ? 1 : 0);
    int sign = static_cast<int>(m_in.ReadBit());
    int level = (symbol & 2) ? AbsLevel(ctx.vlc[base + 6 + cont]) : 1;
    int loc = start;
    int run = zeroRun ? 0 : Run(15 - loc);
    if (run < 0) return -1;
    loc += run + 1;
    if (loc > 16) return -1;
    runs[0] = run;
    levels[0] = sign ? -level : level;
    int n = 1;
    while (cls != 0) {
        run = cls == 1 ? 0 : Run(15 - loc);
        if (run < 0) return -1;
        loc += run + 1;
        if (loc > 16 || n >= 16) return -1;
        int index;
        if (loc < 15) {
            index = ctx.vlc[base + 1 + 3 * chroma + cont].Decode(m_in);
        } else if (loc == 15) {
            index = DecodeFixed(m_in, kIndexLastCode, 4);
        } else {
            index = static_cast<int>(m_in.ReadBit());
        }
        cls = index >> 1;
        if (cls > 2) return -1;
        cont &= cls == 1 ? 1 : 0;
        sign = static_cast<int>(m_in.ReadBit());
        level = (index & 1) ? AbsLevel(ctx.vlc[base + 6 + cont]) : 1;
        runs[n] = run;
        levels[n] = sign ? -level : level;
        n++;
    }
    return n;
}

void Decoder::Refine(int32_t& v, int bits, int trim) {
    if (bits <= 0) return;
    int32_t r = static_cast<int32_t>(m_in.ReadBits(bits)) << trim;
    if (v > 0)
        v = Sat(static_cast<int64_t>(v) * (1 << bits << trim) + r);
    else if (v < 0)
        v = Sat(static_cast<int64_t>(v) * (1 << bits << trim) - r);
    else if (r)
        v = m_in.ReadBit() ? -r : r;
}

void Decoder::RefineFlex(int32_t& v, int bits, int trim) {
    int32_t r = static_cast<int32_t>(m_in.ReadBits(bits)) << trim;
    if (v > 0)
        v = Sat(static_cast<int64_t>(v) + r);
    else if (v < 0)
        v = Sat(static_cast<int64_t>(v) - r);
    else if (r)
        v = m_in.ReadBit() ? -r : r;
}

int32_t Decoder::DecodeDc(JxrImage* plane, int mbIndex) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int format = plane->m_internalColorFormat;
    int channels = plane->m_channels;
    JxrMbChannel* mc = &st->mbChannel[static_cast<size_t>(mbIndex) * channels];
    int counts[2] = {0, 0};
    auto value = [&](bool significant, JxrAdaptiveVlc& vlc, int bits) {
        int32_t v = significant ? AbsLevel(vlc) - 1 : 0;
        if (bits) v = Sat(static_cast<int64_t>(v) * (1 << bits) + m_in.ReadBits(bits));
        if (v && m_in.ReadBit()) v = -v;
        return v;
    };
    if (IsColour(format)) {
        int symbol = ctx.vlc[2].Decode(m_in);
        for (int c = 0; c < 3; c++) {
            bool significant = symbol & (4 >> c);
            counts[c > 0] += significant;
            mc[c].lp[0] = value(significant, ctx.vlc[c ? 4 : 3], ctx.modelBits[kJxrBandDc][c > 0]);
        }
    } else {
        for (int c = 0; c < channels; c++) {
            bool significant = m_in.ReadBit();
            counts[c > 0] += significant;
            mc[c].lp[0] = value(significant, ctx.vlc[3], ctx.modelBits[kJxrBandDc][c > 0]);
        }
    }
    JxrUpdateModel(ctx, kJxrBandDc, format, channels, counts[0], counts[1]);
    if (m_adapt) {
        ctx.vlc[3].Adapt();
        ctx.vlc[4].Adapt();
    }
    return 0;
}

int32_t Decoder::DecodeLp(JxrImage* plane, int mbIndex) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int format = plane->m_internalColorFormat;
    int channels = plane->m_channels;
    JxrMbChannel* mc = &st->mbChannel[static_cast<size_t>(mbIndex) * channels];
    int pattern = 0, groups = channels;
    bool sub = format == kJxrYuv420 || format == kJxrYuv422;
    if (IsColour(format)) {
        groups = format == kJxrYuv444 ? 3 : 2;
        int full = groups == 3 ? 7 : 3;
        if (ctx.lpCountZero <= 0 || ctx.lpCountMax < 0) {
            if (m_in.ReadBit()) {
                int k = static_cast<int>(m_in.ReadBits(groups - 1));
                pattern = k == 0 ? 1 : 2 * k + static_cast<int>(m_in.ReadBit());
            }
            if (ctx.lpCountMax < ctx.lpCountZero) pattern = full - pattern;
        } else {
            pattern = static_cast<int>(m_in.ReadBits(groups));
        }
        ctx.lpCountZero = std::clamp(ctx.lpCountZero + (pattern == 0 ? -3 : 1), -8, 7);
        ctx.lpCountMax = std::clamp(ctx.lpCountMax + (pattern == full ? -3 : 1), -8, 7);
    } else {
        for (int c = 0; c < channels; c++) pattern |= static_cast<int>(m_in.ReadBit()) << c;
    }
    int counts[2] = {0, 0};
    int32_t runs[16], levels[16];
    for (int g = 0; g < groups; g++) {
        int chroma = g > 0;
        int bits = ctx.modelBits[kJxrBandLp][chroma];
        bool joint = sub && g == 1;
        for (int k = 1; k < 16; k++)
            if (!joint) mc[g].lp[k] = 0;
        if (joint)
            for (int k = 1; k < 8; k++) mc[1].lp[k] = mc[2].lp[k] = 0;
        if (pattern & (1 << g)) {
            int start = joint ? (format == kJxrYuv420 ? 10 : 2) : 1;
            int n = DecodeRunLevel(ctx, kJxrBandLp, chroma, start, runs, levels);
            if (n < 0) return plane->Fail(kJxrMalformed);
            counts[chroma] += n;
            int loc = start;
            for (int i = 0; i < n; i++) {
                loc += runs[i];
                if (joint) {
                    const uint8_t* slot =
                        format == kJxrYuv420 ? kChroma420Order[loc - start] : kChroma422Order[loc - start];
                    mc[slot[0]].lp[slot[1]] = levels[i];
                } else {
                    JxrScanEntry* scan = ctx.scan[0];
                    mc[g].lp[scan[loc].order] = levels[i];
                    scan[loc].total++;
                    if (scan[loc].total > scan[loc - 1].total) std::swap(scan[loc], scan[loc - 1]);
                }
                loc++;
            }
        }
        if (bits) {
            if (joint) {
                int last = format == kJxrYuv420 ? 3 : 7;
                for (int k = 1; k <= last; k++) {
                    Refine(mc[1].lp[k], bits, 0);
                    Refine(mc[2].lp[k], bits, 0);
                }
            } else {
                for (int k = 1; k < 16; k++) Refine(mc[g].lp[k], bits, 0);
            }
        }
    }
    JxrUpdateModel(ctx, kJxrBandLp, format, channels, counts[0], counts[1]);
    if (m_adapt)
        for (int i = 5; i <= 12; i++) ctx.vlc[i].Adapt();
    return 0;
}

int Decoder::PredictCbp(JxrImage* plane, int cbp, const Tile& tile, int mx, int my, int channel) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int channels = plane->m_channels;
    int blocks = st->blocksOf[channel];
    int cls = channel > 0 ? 1 : 0;
    int all = (1 << blocks) - 1;
    if (ctx.hpState[cls] == 0) {
        bool left = mx > tile.col0, top = my > tile.row0;
        int leftBit = JxrCbpLeftBit(blocks);
        int topBit = JxrCbpTopBit(blocks);
        if (!left) {
            if (!top)
                cbp ^= 1;
            else
                cbp ^= (st->mbChannel[st->Mb(mx, my - 1) * channels + channel].cbp >> topBit) & 1;
        } else {
            cbp ^= (st->mbChannel[st->Mb(mx - 1, my) * channels + channel].cbp >> leftBit) & 1;
        }
        cbp = JxrResolveInnerCbp(cbp, blocks);
    } else if (ctx.hpState[cls] == 2) {
        cbp ^= all;
    }
    JxrAdaptCbpState(ctx, cls, cbp, blocks);
    return cbp;
}

int32_t Decoder::DecodeCbp(JxrImage* plane, const Tile& tile, int mx, int my) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int format = plane->m_internalColorFormat;
    int channels = plane->m_channels;
    size_t mbIndex = st->Mb(mx, my);
    JxrMbChannel* mc = &st->mbChannel[mbIndex * channels];
    int loops = (format == kJxrNComponent || format == kJxrCmyk) ? channels : 1;
    auto fourBlocks = [&](int symbol) {
        switch (symbol) {
        case 1: return DecodeFixed(m_in, kTwoOfFour, 6);
        case 0: return 1 << m_in.ReadBits(2);
        case 2: return 0xF ^ (1 << m_in.ReadBits(2));
        default: return 0xF;
        }
    };
    for (int i = 0; i < loops; i++) {
        int y = 0, u = 0, v = 0;
        int quadrants = ctx.cbpQuadrants.Decode(m_in);
        switch (quadrants) {
        case 1: quadrants = 1 << m_in.ReadBits(2); break;
        case 2: quadrants = DecodeFixed(m_in, kTwoOfFour, 6); break;
        case 3: quadrants = 0xF ^ (1 << m_in.ReadBits(2)); break;
        case 4: quadrants = 0xF; break;
        default: break;
        }
        for (int q = 0; q < 4; q++) {
            if (!(quadrants & (1 << q))) continue;
            int val = ctx.cbpBlocks.Decode(m_in) + 1;
            int chromaBits = 0;
            if (val >= 6) {
                chromaBits = DecodeFixed(m_in, kChromaPresence, 3) << 4;
                if (val == 9) val = DecodeFixed(m_in, kClassExtension, 3) + 6;
                val -= 6;
            }
            int code = kCbpClassOffset[val];
            if (kCbpClassBits[val]) code += static_cast<int>(m_in.ReadBits(kCbpClassBits[val]));
            int pattern = kCbpPatternOut[code] | chromaBits;
            y |= (pattern & 0xF) << (4 * q);
            if (format == kJxrYuv444) {
                for (int k = 0; k < 2; k++) {
                    if (!((pattern >> (4 + k)) & 1)) continue;
                    int bits = fourBlocks(ctx.vlc[1].Decode(m_in)) << (4 * q);
                    (k == 0 ? u : v) |= bits;
                }
            } else if (format == kJxrYuv420) {
                u |= ((pattern >> 4) & 1) << q;
                v |= ((pattern >> 5) & 1) << q;
            } else if (format == kJxrYuv422) {
                for (int k = 0; k < 2; k++) {
                    if (!((pattern >> (4 + k)) & 1)) continue;
                    int bits = DecodeFixed(m_in, kChroma422Block, 3) << kChroma422Shift[q];
                    (k == 0 ? u : v) |= bits;
                }
            }
        }
        if (loops > 1) {
            mc[i].cbp = PredictCbp(plane, y, tile, mx, my, i);
        } else {
            mc[0].cbp = PredictCbp(plane, y, tile, mx, my, 0);
            if (IsColour(format)) {
                mc[1].cbp = PredictCbp(plane, u, tile, mx, my, 1);
                mc[2].cbp = PredictCbp(plane, v, tile, mx, my, 2);
            }
        }
    }
    return 0;
}

int32_t Decoder::DecodeHp(JxrImage* plane, int mbIndex, bool flexbits) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int channels = plane->m_channels;
    JxrMbChannel* mc = &st->mbChannel[static_cast<size_t>(mbIndex) * channels];
    JxrMbInfo& info = st->mb[static_cast<size_t>(mbIndex)];
    JxrScanEntry* scan = ctx.scan[info.hpMode == 1 ? 2 : 1];
    int counts[2] = {0, 0};
    int32_t runs[16], levels[16];
    info.hpModelBits[0] = static_cast<uint8_t>(ctx.modelBits[kJxrBandHp][0]);
    info.hpModelBits[1] = static_cast<uint8_t>(ctx.modelBits[kJxrBandHp][1]);
    for (int c = 0; c < channels; c++) {
        int chroma = c > 0;
        int bits = ctx.modelBits[kJxrBandHp][chroma];
        int blocks = st->blocksOf[c];
        int32_t* coeff = &st->hp[st->hpOffset[c] + static_cast<size_t>(mbIndex) * blocks * 16];
        for (int b = 0; b < blocks; b++, coeff += 16) {
            memset(coeff, 0, 16 * sizeof(int32_t));
            if (mc[c].cbp & (1 << b)) {
                int n = DecodeRunLevel(ctx, kJxrBandHp, chroma, 1, runs, levels);
                if (n < 0) return plane->Fail(kJxrMalformed);
                counts[chroma] += n;
                int loc = 1;
                for (int i = 0; i < n; i++) {
                    loc += runs[i];
                    coeff[scan[loc].order] = Sat(static_cast<int64_t>(levels[i]) * (1 << bits));
                    scan[loc].total++;
                    if (scan[loc].total > scan[loc - 1].total) std::swap(scan[loc], scan[loc - 1]);
                    loc++;
                }
            }
            if (flexbits) {
                int n = bits - plane->m_trimFlexBits;
                for (int k = 1; k < 16 && n > 0; k++) RefineFlex(coeff[k], n, plane->m_trimFlexBits);
            }
        }
    }
    JxrUpdateModel(ctx, kJxrBandHp, plane->m_internalColorFormat, channels, counts[0], counts[1]);
    if (m_adapt) {
        for (int i = 13; i <= 20; i++) ctx.vlc[i].Adapt();
        ctx.cbpQuadrants.Adapt();
        ctx.cbpBlocks.Adapt();
    }
    return 0;
}

int32_t Decoder::DecodeFlexbits(JxrImage* plane, int mbIndex) {
    JxrPlaneState* st = plane->m_state;
    JxrMbInfo& info = st->mb[static_cast<size_t>(mbIndex)];
    for (int c = 0; c < plane->m_channels; c++) {
        int n = info.hpModelBits[c > 0] - plane->m_trimFlexBits;
        int blocks = st->blocksOf[c];
        int32_t* coeff = &st->hp[st->hpOffset[c] + static_cast<size_t>(mbIndex) * blocks * 16];
        for (int b = 0; b < blocks; b++, coeff += 16)
            for (int k = 1; k < 16 && n > 0; k++) RefineFlex(coeff[k], n, plane->m_trimFlexBits);
    }
    return 0;
}

void Decoder::PredictDcLp(JxrImage* plane, const Tile& tile, int mx, int my) {
    JxrPlaneState* st = plane->m_state;
    int format = plane->m_internalColorFormat;
    int channels = plane->m_channels;
    size_t index = st->Mb(mx, my);
    JxrMbChannel* cur = &st->mbChannel[index * channels];
    JxrMbInfo& info = st->mb[index];
    bool left = mx > tile.col0, top = my > tile.row0;
    const JxrMbChannel* L = left ? &st->mbChannel[(index - 1) * channels] : nullptr;
    const JxrMbChannel* T = top ? &st->mbChannel[st->Mb(mx, my - 1) * channels] : nullptr;
    int mode;
    if (!left && !top) {
        mode = 3;
    } else if (!left) {
        mode = 1;
    } else if (!top) {
        mode = 0;
    } else {
        const JxrMbChannel* TL = &st->mbChannel[st->Mb(mx - 1, my - 1) * channels];
        int64_t strH, strV;
        if (format == kJxrYOnly || format == kJxrNComponent) {
            strH = std::abs(TL[0].lp[0] - L[0].lp[0]);
            strV = std::abs(TL[0].lp[0] - T[0].lp[0]);
        } else {
            int scale = format == kJxrYuv420 ? 8 : format == kJxrYuv422 ? 4 : 2;
            strH = std::abs(TL[0].lp[0] - L[0].lp[0]) * scale + std::abs(TL[1].lp[0] - L[1].lp[0]) +
                   std::abs(TL[2].lp[0] - L[2].lp[0]);
            strV = std::abs(TL[0].lp[0] - T[0].lp[0]) * scale + std::abs(TL[1].lp[0] - T[1].lp[0]) +
                   std::abs(TL[2].lp[0] - T[2].lp[0]);
        }
        mode = strH * 4 < strV ? 1 : strV * 4 < strH ? 0 : 2;
    }
    info.dcMode = static_cast<uint8_t>(mode);
    bool sub = format == kJxrYuv420 || format == kJxrYuv422;
    for (int c = 0; c < channels; c++) {
        if (mode == 0)
            cur[c].lp[0] = Sat(static_cast<int64_t>(cur[c].lp[0]) + L[c].lp[0]);
        else if (mode == 1)
            cur[c].lp[0] = Sat(static_cast<int64_t>(cur[c].lp[0]) + T[c].lp[0]);
        else if (mode == 2)
            cur[c].lp[0] = Sat(static_cast<int64_t>(cur[c].lp[0]) +
                               ((sub && c > 0) ? (L[c].lp[0] + T[c].lp[0] + 1) >> 1 : (L[c].lp[0] + T[c].lp[0]) >> 1));
    }
    if (plane->m_bandsPresent == kJxrBandsDcOnly) return;
    if (mode == 0 && st->mb[index - 1].lpQp == info.lpQp) {
        for (int c = 0; c < channels; c++) {
            if (c > 0 && format == kJxrYuv420) {
                cur[c].lp[1] = Sat(static_cast<int64_t>(cur[c].lp[1]) + L[c].lp[1]);
            } else if (c > 0 && format == kJxrYuv422) {
                cur[c].lp[1] = Sat(static_cast<int64_t>(cur[c].lp[1]) + L[c].lp[1]);
                cur[c].lp[4] = Sat(static_cast<int64_t>(cur[c].lp[4]) + L[c].lp[4]);
                cur[c].lp[5] = Sat(static_cast<int64_t>(cur[c].lp[5]) + L[c].lp[5]);
            } else {
                for (int k = 1; k <= 3; k++) cur[c].lp[k] = Sat(static_cast<int64_t>(cur[c].lp[k]) + L[c].lp[k]);
            }
        }
    } else if (mode == 1 && st->mb[st->Mb(mx, my - 1)].lpQp == info.lpQp) {
        for (int c = 0; c < channels; c++) {
            if (c > 0 && format == kJxrYuv420) {
                cur[c].lp[2] = Sat(static_cast<int64_t>(cur[c].lp[2]) + T[c].lp[2]);
            } else if (c > 0 && format == kJxrYuv422) {
                // The upper half continues the lower half of the macroblock above; the lower half the upper.
                cur[c].lp[2] = Sat(static_cast<int64_t>(cur[c].lp[2]) + T[c].lp[6]);
                cur[c].lp[4] = Sat(static_cast<int64_t>(cur[c].lp[4]) + T[c].lp[4]);
                cur[c].lp[6] = Sat(static_cast<int64_t>(cur[c].lp[6]) + cur[c].lp[2]);
            } else {
                for (int k = 4; k <= 12; k += 4) cur[c].lp[k] = Sat(static_cast<int64_t>(cur[c].lp[k]) + T[c].lp[k]);
            }
        }
    }
    // Highpass prediction direction from the lowpass coefficients.
    const int32_t* y = cur[0].lp;
    int64_t strH = std::abs(y[1]) + std::abs(y[2]) + std::abs(y[3]);
    int64_t strV = std::abs(y[4]) + std::abs(y[8]) + std::abs(y[12]);
    if (format != kJxrYOnly && format != kJxrNComponent) {
        const int32_t* u = cur[1].lp;
        const int32_t* v = cur[2].lp;
        strH += std::abs(u[1]) + std::abs(v[1]);
        if (format == kJxrYuv420) {
            strV += std::abs(u[2]) + std::abs(v[2]);
        } else if (format == kJxrYuv422) {
            strV += std::abs(u[2]) + std::abs(v[2]) + std::abs(u[6]) + std::abs(v[6]);
            strH += std::abs(u[5]) + std::abs(v[5]);
        } else {
            strV += std::abs(u[4]) + std::abs(v[4]);
        }
    }
    info.hpMode = static_cast<uint8_t>(strH * 4 < strV ? 1 : strV * 4 < strH ? 0 : 2);
}

int32_t Decoder::DecodeMacroblock(JxrImage* plane, const Tile& tile, int mx, int my, int band, bool spatial) {
    JxrPlaneState* st = plane->m_state;
    JxrCodingContext& ctx = st->ctx;
    int colInTile = mx - tile.col0;
    m_adapt = colInTile % 16 == 0 || colInTile == tile.width - 1;
    size_t index = st->Mb(mx, my);
    JxrMbInfo& info = st->mb[index];
    const JxrQuantizers& q = QuantOf(plane, mx, my);
    int bands = plane->m_bandsPresent;
    // A quantiser set index beyond the tile's sets (damaged data) fails the macroblock.
    auto qpIndex = [&](int count) {
        if (count <= 1 || !m_in.ReadBit()) return 0;
        int index = 1 + static_cast<int>(m_in.ReadBits(kDquantBits[count]));
        if (index < count) return index;
        plane->Fail(kJxrMalformed);
        return 0;
    };
    if (colInTile % 16 == 0) ctx.ResetTotals();
    if (spatial || band == kJxrBandLp) {
        info.lpQp = static_cast<uint8_t>(!q.lpUsesDc ? qpIndex(q.lpCount) : 0);
        if (bands < kJxrBandsNoHp && spatial)
            info.hpQp = static_cast<uint8_t>(q.hpUsesLp ? info.lpQp : qpIndex(q.hpCount));
    }
    if (!spatial && band == kJxrBandHp) info.hpQp = static_cast<uint8_t>(q.hpUsesLp ? info.lpQp : qpIndex(q.hpCount));
    if (plane->m_status < 0) return plane->m_status;
    if (spatial || band == kJxrBandDc) {
        DecodeDc(plane, static_cast<int>(index));
        if (bands == kJxrBandsDcOnly) {
            PredictDcLp(plane, tile, mx, my);
            return plane->m_status;
        }
    }
    if (spatial || band == kJxrBandLp) {
        if (DecodeLp(plane, static_cast<int>(index)) < 0) return plane->m_status;
        PredictDcLp(plane, tile, mx, my);
    }
    if (bands >= kJxrBandsNoHp) return plane->m_status;
    if (spatial || band == kJxrBandHp) {
        DecodeCbp(plane, tile, mx, my);
        DecodeHp(plane, static_cast<int>(index), spatial && bands == kJxrBandsAll);
    }
    if (!spatial && band == 3) DecodeFlexbits(plane, static_cast<int>(index));
    return plane->m_status;
}

int32_t Decoder::DecodeSpatialTile(int tileRow, int tileCol) {
    JxrImage* im = m_image;
    Tile tile = TileAt(tileRow, tileCol);
    int tileIndex = tileRow * static_cast<int>(im->m_tileColumns) + tileCol;
    for (int i = 0; i < 4; i++) m_in.ReadBits(8);
    if (im->m_header2 & 0x10) {
        im->m_trimFlexBits = static_cast<uint8_t>(m_in.ReadBits(4));
        if (im->m_alphaPlane) im->m_alphaPlane->m_trimFlexBits = im->m_trimFlexBits;
    }
    JxrImage* planes[2] = {im, im->m_alphaPlane};
    for (JxrImage* plane : planes) {
        if (!plane) continue;
        for (int band = 0; band < 3; band++) {
            if (band == kJxrBandLp && plane->m_bandsPresent == kJxrBandsDcOnly) break;
            if (band == kJxrBandHp && plane->m_bandsPresent >= kJxrBandsNoHp) break;
            if (ReadTileQuant(plane, tileIndex, band) < 0) return plane->m_status;
        }
        plane->m_state->ctx.Reset(IsColour(plane->m_internalColorFormat));
    }
    bool singleColumn = im->m_tileColumns == 1;
    for (int my = tile.row0; my < tile.row0 + tile.height; my++) {
        for (int mx = tile.col0; mx < tile.col0 + tile.width; mx++) {
            for (JxrImage* plane : planes)
                if (plane && DecodeMacroblock(plane, tile, mx, my, 0, true) < 0) return plane->m_status;
        }
        if (m_in.ConsumedPastEnd()) {
            im->Fail(kJxrTruncated);
            if (singleColumn) EmitRows(my);
            return im->m_status;
        }
        if (singleColumn) EmitRows(my + 1);
    }
    m_in.AlignRead();
    return im->m_status;
}

int32_t Decoder::DecodeFrequency() {
    JxrImage* im = m_image;
    int bands = im->m_bandsPresent;
    if (bands > 4) return im->Fail(kJxrRange);
    int perTile = bands == 4 ? 4 : 4 - bands;
    JxrImage* planes[2] = {im, im->m_alphaPlane};
    int rowFirst = im->m_selectedTileRow < 0 ? 0 : im->m_selectedTileRow;
    int rowLast = im->m_selectedTileRow < 0 ? static_cast<int>(im->m_tileRows) - 1 : im->m_selectedTileRow;
    for (int band = 0; band < 4 - (bands == 4 ? 0 : bands); band++) {
        for (int tr = rowFirst; tr <= rowLast; tr++) {
            for (int tc = 0; tc < static_cast<int>(im->m_tileColumns); tc++) {
                int tileIndex = tr * static_cast<int>(im->m_tileColumns) + tc;
                uint64_t entry = static_cast<uint64_t>(tileIndex) * perTile + band;
                if (entry >= im->m_indexCount) return im->Fail(kJxrRange);
                // A negative flexbits entry: the tile has no flexbits packet, its highpass stays
                // unrefined (the prediction of reconstruction still runs).
                if (band == 3 && static_cast<int64_t>(im->m_index[entry]) < 0) continue;
                m_in.SeekFromOrigin(im->m_index[entry]);
                uint8_t start[4];
                for (uint8_t& b : start) b = static_cast<uint8_t>(m_in.ReadBits(8));
                if (band > 0 && (start[0] != 0 || start[1] != 0 || start[2] != 1)) return im->Fail(kJxrRange);
                if (band == 3 && (im->m_header2 & 0x10)) {
                    im->m_trimFlexBits = static_cast<uint8_t>(m_in.ReadBits(4));
                    if (im->m_alphaPlane) im->m_alphaPlane->m_trimFlexBits = im->m_trimFlexBits;
                }
                for (JxrImage* plane : planes) {
                    if (!plane) continue;
                    if (band < 3 && ReadTileQuant(plane, tileIndex, band) < 0) return plane->m_status;
                    plane->m_state->ctx.Reset(IsColour(plane->m_internalColorFormat));
                }
                Tile tile = TileAt(tr, tc);
                for (int my = tile.row0; my < tile.row0 + tile.height; my++)
                    for (int mx = tile.col0; mx < tile.col0 + tile.width; mx++)
                        for (JxrImage* plane : planes)
                            if (plane && DecodeMacroblock(plane, tile, mx, my, band, false) < 0) return plane->m_status;
                if (m_in.ConsumedPastEnd()) return im->Fail(kJxrTruncated);
            }
        }
    }
    return 0;
}

// Dequantisation and the first inverse transform stage of one macroblock row: the block DCs.
void Decoder::ReconstructLowpass(JxrImage* plane, int my) {
    JxrPlaneState* st = plane->m_state;
    int channels = plane->m_channels;
    for (int mx = 0; mx < st->mbWidth; mx++) {
        size_t index = st->Mb(mx, my);
        const JxrMbInfo& info = st->mb[index];
        const JxrQuantizers& q = QuantOf(plane, mx, my);
        for (int c = 0; c < channels; c++) {
            int blocks = st->blocksOf[c];
            int dcStep = JxrQpToStep(plane, q.dc[c], c == 0 ? 1 : 0);
            int lpStep = JxrQpToStep(plane, q.lp[info.lpQp][c], c == 0 ? 1 : 0);
            int32_t lp[16];
            memcpy(lp, st->mbChannel[index * channels + c].lp, sizeof lp);
            lp[0] = Sat(static_cast<int64_t>(lp[0]) * dcStep);
            for (int k = 1; k < 16; k++) lp[k] = Sat(static_cast<int64_t>(lp[k]) * lpStep);
            int32_t dc[16];
            if (blocks == 16) {
                memcpy(dc, lp, sizeof dc);
                JxrInversePct4x4(dc);
            } else if (blocks == 4) {
                JxrInverseHadamard2x2(lp[0], lp[1], lp[2], lp[3], 0);
                memcpy(dc, lp, 4 * sizeof(int32_t));
            } else {
                lp[0] -= (lp[4] + 1) >> 1;
                lp[4] += lp[0];
                JxrInverseHadamard2x2(lp[0], lp[1], lp[2], lp[3], 0);
                JxrInverseHadamard2x2(lp[4], lp[5], lp[6], lp[7], 0);
                memcpy(dc, lp, 8 * sizeof(int32_t));
            }
            if (plane->Scaled() && c > 0)
                for (int b = 0; b < blocks; b++) dc[b] *= 2;
            int bw = blocks == 16 ? 4 : 2;
            int dcWidth = st->planeWidth[c] / 4;
            int32_t* out = &st->dc[st->dcOffset[c]];
            for (int b = 0; b < blocks; b++)
                out[static_cast<size_t>((my * (blocks / bw) + b / bw) % st->dcRows[c]) * dcWidth + mx * bw + b % bw] =
                    dc[b];
        }
    }
}

// The highpass stage of one macroblock row: prediction, dequantisation and the block transforms,
// each block's DC taken from the (filtered) first stage.
void Decoder::ReconstructHighpass(JxrImage* plane, int my) {
    JxrPlaneState* st = plane->m_state;
    int channels = plane->m_channels;
    int format = plane->m_internalColorFormat;
    for (int mx = 0; mx < st->mbWidth; mx++) {
        size_t index = st->Mb(mx, my);
        const JxrMbInfo& info = st->mb[index];
        const JxrQuantizers& q = QuantOf(plane, mx, my);
        for (int c = 0; c < channels; c++) {
            int blocks = st->blocksOf[c];
            int hpStep = JxrQpToStep(plane, q.hp[info.hpQp][c], 1);
            int bw = blocks == 16 ? 4 : 2;  // block columns
            int32_t* hpBase = &st->hp[st->hpOffset[c] + index * blocks * 16];
            int32_t coeff[16][16];
            int bh = blocks / bw;
            for (int r = 0; r < bh; r++) {
                for (int col = 0; col < bw; col++) {
                    int raster = r * bw + col;
                    int bit = blocks == 16 ? kJxrBlockRaster[raster] : raster;
                    memcpy(coeff[raster], hpBase + bit * 16, 16 * sizeof(int32_t));
                }
            }
            if (info.hpMode == 0) {
                for (int r = 0; r < bh; r++)
                    for (int col = 1; col < bw; col++)
                        for (int k = 1; k <= 3; k++)
                            coeff[r * bw + col][k] =
                                Sat(static_cast<int64_t>(coeff[r * bw + col][k]) + coeff[r * bw + col - 1][k]);
            } else if (info.hpMode == 1) {
                for (int r = 1; r < bh; r++)
                    for (int col = 0; col < bw; col++)
                        for (int k = 4; k <= 12; k += 4)
                            coeff[r * bw + col][k] =
                                Sat(static_cast<int64_t>(coeff[r * bw + col][k]) + coeff[(r - 1) * bw + col][k]);
            }
            int width = st->planeWidth[c];
            int dcWidth = width / 4;
            int mbW = blocks == 16 || format == kJxrYuv444 ? 16 : 8;
            int mbH = blocks == 4 ? 8 : 16;
            int32_t* out = &st->pixels[st->pixelOffset[c]];
            const int32_t* dc = &st->dc[st->dcOffset[c]];
            for (int raster = 0; raster < blocks; raster++) {
                int32_t* b = coeff[raster];
                for (int k = 1; k < 16; k++) b[k] = Sat(static_cast<int64_t>(b[k]) * hpStep);
                int x0 = mx * mbW + (raster % bw) * 4;
                int y0 = my * mbH + (raster / bw) * 4;
                b[0] = dc[static_cast<size_t>(y0 / 4 % st->dcRows[c]) * dcWidth + x0 / 4];
                JxrInversePct4x4(b);
                for (int y = 0; y < 4; y++)
                    memcpy(out + static_cast<size_t>((y0 + y) % st->pixelRows[c]) * width + x0, b + y * 4,
                           4 * sizeof(int32_t));
            }
        }
    }
}

// The overlap post-filter over the lines of one macroblock row (the block edges at its top and
// inside it; row mbHeight means the bottom image edge): the 4x4 operator across block corners,
// the 4-point operator along image edges (and tile edges with hard tiling) and on each 2x2 corner.
// Level 0 filters the block DCs, level 1 the pixels.
void Decoder::FilterRow(JxrImage* plane, int level, int my, int top, int bottom) {
    JxrPlaneState* st = plane->m_state;
    const JxrImage* im = m_image;
    std::vector<uint8_t> edgeColumn(static_cast<size_t>(st->mbWidth) + 1, 0),
        edgeRow(static_cast<size_t>(st->mbHeight) + 1, 0);
    edgeColumn.front() = edgeColumn.back() = 1;
    if (im->m_hardTiling) {
        for (uint32_t t = 1; t < im->m_tileColumns; t++) edgeColumn[im->m_tileWidths[im->m_tileColumns + t]] = 1;
        for (uint32_t t = 1; t < im->m_tileRows; t++) edgeRow[im->m_tileHeights[im->m_tileRows + t]] = 1;
    }
    for (int c = 0; c < plane->m_channels; c++) {
        JxrOverlapPlane pl;
        pl.width = st->planeWidth[c];
        pl.height = st->planeHeight[c];
        pl.data = &st->pixels[st->pixelOffset[c]];
        pl.ringRows = st->pixelRows[c];
        if (level == 0) {
            pl.width /= 4;
            pl.height /= 4;
            pl.data = &st->dc[st->dcOffset[c]];
            pl.ringRows = st->dcRows[c];
        }
        pl.unitX = pl.width / st->mbWidth;
        pl.unitY = pl.height / st->mbHeight;
        pl.edgeColumn = edgeColumn.data();
        pl.edgeRow = edgeRow.data();
        pl.top = top * pl.unitY;
        pl.bottom = bottom * pl.unitY;
        int from = my * pl.unitY, to = my == bottom ? from + 1 : from + pl.unitY;
        if (level == 0 && st->blocksOf[c] != 16)
            JxrOverlapChromaDcLines(pl, from, to, false);
        else
            JxrOverlapLines(pl, from, to, false);
    }
}

namespace {
int32_t Upsample(const int32_t* x, int c, int n, int centring, bool odd) {
    int32_t left = x[c > 0 ? c - 1 : c];
    int32_t mid = x[c];
    int32_t right = x[c + 1 < n ? c + 1 : c];
    switch (centring) {
    case 1: return odd ? (5 * mid + 3 * right + 4) >> 3 : (left + 7 * mid + 4) >> 3;
    case 2: return odd ? (6 * mid + 2 * right + 4) >> 3 : (2 * left + 6 * mid + 4) >> 3;
    case 3: return odd ? (7 * mid + right + 4) >> 3 : (3 * left + 5 * mid + 4) >> 3;
    case 4: return odd ? mid : (4 * left + 4 * mid + 4) >> 3;
    default: return odd ? (4 * mid + 4 * right + 4) >> 3 : mid;
    }
}

int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

// A sample coded as sign, exponent and mantissa of the codestream's widths becomes a single-precision
// pattern.
int32_t FloatPattern(int32_t v, int mantissaBits, int expBias) {
    if ((expBias & 0x80) || mantissaBits > 23) return 0;
    uint32_t sign = v < 0 ? 0x80000000u : 0;
    uint32_t h = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    uint32_t one = 1u << mantissaBits;
    int32_t e = static_cast<int32_t>(h >> mantissaBits);
    uint32_t m = h & (one - 1);
    if (e == 0) {
        if (m == 0) return static_cast<int32_t>(sign);
        e = 1;
        while (!(m & one)) {
            m <<= 1;
            e--;
        }
        m &= one - 1;
    }
    e += 127 - expBias;
    if (e <= 0) return static_cast<int32_t>(sign);
    if (e >= 255) return static_cast<int32_t>(sign | 0x7F800000u);
    return static_cast<int32_t>(sign | static_cast<uint32_t>(e) << 23 | m << (23 - mantissaBits));
}

// The sample of channel `channel` for the output bit depth. `cmyk` is +1 for the C, M and Y and -1
// for the K of YUVK turned into CMYK (the encoder shifts them by half the bias, in opposite senses).
int32_t FormatSample(const JxrImage* plane, int depth, int32_t v, int channel = 0, int cmyk = 0) {
    int r = plane->Scaled() ? 3 : 0;
    if (depth == kJxrBd565) {
        // Five bits of red and blue, six of green, from samples coded at the green's scale.
        int shift = channel == 1 ? r : r + 1;
        int64_t x = (static_cast<int64_t>(v) + (plane->Scaled() ? 3 : 0) + (32 << r)) >> shift;
        return Clamp(x, 0, channel == 1 ? 63 : 31);
    }
    int s = plane->m_shiftBits;
    int w = plane->Scaled()
                ? ((depth == kJxrBd1White1 || depth == kJxrBd1Black1 || depth == kJxrBd16 || !plane->m_primary) ? 4 : 3)
                : 0;
    int64_t offset = 0, lo = 0, hi = 0;
    switch (depth) {
    case kJxrBd1White1:
    case kJxrBd1Black1: hi = 1; break;
    case kJxrBd8:
        offset = 128;
        hi = 255;
        break;
    case kJxrBd16:
        offset = 32768;
        hi = 65535;
        break;
    case kJxrBd16S:
        lo = -32768;
        hi = 32767;
        break;
    case kJxrBd32S:
        lo = INT32_MIN;
        hi = INT32_MAX;
        break;
    case kJxrBd5:
        offset = 16;
        hi = 31;
        break;
    case kJxrBd10:
        offset = 512;
        hi = 1023;
        break;
    case kJxrBd16F: {
        int32_t x = (v + w) >> r;
        int32_t sign = x < 0 ? 0x8000 : 0;
        int32_t mag = std::abs(x);
        return sign | (mag > 0x7FFF ? 0x7FFF : mag);
    }
    case kJxrBd32F: return FloatPattern((v + w) >> r, plane->m_mantissa, plane->m_expBias);
    default: fprintf(stderr, "XXXX Don't know how to scale bit depth %d?\n", depth); return (v + w) >> r;
    }
    if (cmyk) offset = cmyk * (offset / 2);
    // SHIFT_BITS is an 8-bit field: a shift past 30 bits takes any nonzero sample beyond the range.
    int64_t base = (static_cast<int64_t>(v) + w + (s > 30 ? 0 : (offset >> s) << r)) >> r;
    if (s > 30) return Clamp(base == 0 ? 0 : base < 0 ? lo : hi, lo, hi);
    return Clamp(base * (int64_t{1} << s), lo, hi);
}

// Each sample is a small float (exponent above 7 mantissa bits and a hidden bit); the three share
// the largest exponent, the others' mantissas shifted down to it.
void SharedExponent(const JxrImage* plane, const int32_t* v, int32_t* out) {
    int r = plane->Scaled() ? 3 : 0;
    int32_t mantissa[3], exponent[3];
    int32_t top = 0;
    for (int c = 0; c < 3; c++) {
        int32_t x = std::max((v[c] + r) >> r, 0);
        exponent[c] = x < 256 ? 1 : x >> 7;
        mantissa[c] = x < 256 ? x : (x & 0x7F) | 0x80;
        if (x > 0) top = std::max(top, exponent[c]);
    }
    for (int c = 0; c < 3; c++) {
        int shift = top - exponent[c];
        out[c] = top == 0 || shift > 31 ? 0 : mantissa[c] >> shift;
    }
    out[3] = top;
}
}  // namespace

// Colour conversion, formatting and the output callback for one macroblock row.
void Decoder::EmitRow(int my) {
    JxrImage* im = m_image;
    JxrPlaneState* st = im->m_state;
    JxrImage* alpha = im->m_alphaPlane;
    int format = im->m_internalColorFormat;
    int external = im->m_header3 >> 4;
    int depth = im->m_header3 & 0xF;
    int channels = im->m_channels;
    // Packed pixels have exactly three components.
    if ((external == kJxrRgbe || depth == kJxrBd565) && channels != 3) {
        im->Fail(kJxrMalformed);
        return;
    }
    // Shared-exponent pixels carry their exponent in a fourth sample.
    int n = external == kJxrRgbe ? 4 : channels + (alpha ? 1 : 0);
    bool planar =
        external == kJxrYuv420 || external == kJxrYuv422 || external == kJxrYuv444 || external == kJxrCmykDirect;
    bool toRgb = !planar && IsColour(format);
    m_block.assign(static_cast<size_t>(256) * 17, 0);
    // 8- and 5-bit RGB, the common case, skip the general formatting: the bias (with the rounding of
    // scaled samples) and the clamp in one step, the same values FormatSample gives.
    bool fastRgb = toRgb && (depth == kJxrBd8 || depth == kJxrBd5);
    int fastShift = im->Scaled() ? 3 : 0;
    int32_t fastMax = depth == kJxrBd8 ? 255 : 31;
    int32_t fastBias = ((fastMax + 1) / 2 << fastShift) + (im->Scaled() ? 3 : 0);
    int W = st->planeWidth[0];
    // Sample (x, y) of a channel's plane, y in rows of the whole plane.
    auto sample = [](const JxrPlaneState* s, int c, int y, int x) {
        return s->pixels[s->pixelOffset[c] + static_cast<size_t>(y % s->pixelRows[c]) * s->planeWidth[c] + x];
    };
    // Full-resolution chroma rows of this macroblock row.
    std::vector<int32_t> chroma[2];
    if (toRgb && format != kJxrYuv444) {
        for (int c = 1; c <= 2; c++) {
            std::vector<int32_t>& full = chroma[c - 1];
            full.assign(static_cast<size_t>(16) * W, 0);
            int cw = st->planeWidth[c], ch = st->planeHeight[c];
            std::vector<int32_t> line(static_cast<size_t>(cw)), column(static_cast<size_t>(ch));
            for (int y = 0; y < 16; y++) {
                int yy = my * 16 + y;
                if (format == kJxrYuv420) {
                    int cy = yy / 2;
                    for (int x = 0; x < cw; x++) {
                        int32_t above = sample(st, c, cy > 0 ? cy - 1 : cy, x);
                        int32_t mid = sample(st, c, cy, x);
                        int32_t below = sample(st, c, cy + 1 < ch ? cy + 1 : cy, x);
                        int32_t three[3] = {above, mid, below};
                        line[static_cast<size_t>(x)] = Upsample(three, 1, 3, im->m_centerY, yy & 1);
                    }
                } else {
                    for (int x = 0; x < cw; x++) line[static_cast<size_t>(x)] = sample(st, c, yy, x);
                }
                for (int x = 0; x < W; x++)
                    full[static_cast<size_t>(y) * W + x] = Upsample(line.data(), x / 2, cw, im->m_centerX, x & 1);
            }
        }
    }
    for (int mx = 0; mx < st->mbWidth; mx++) {
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                int px = mx * 16 + x, py = my * 16 + y;
                int32_t* pixel = &m_block[static_cast<size_t>(y * 16 + x) * n];
                int32_t v[16];
                if (toRgb) {
                    int32_t Y = sample(st, 0, py, px);
                    int32_t U, V;
                    if (format == kJxrYuv444) {
                        U = sample(st, 1, py, px);
                        V = sample(st, 2, py, px);
                    } else {
                        U = chroma[0][static_cast<size_t>(y) * W + px];
                        V = chroma[1][static_cast<size_t>(y) * W + px];
                    }
                    int32_t t = -U;
                    int32_t G = Y - (t >> 1);
                    int32_t R = t + G - ((V + 1) >> 1);
                    int32_t B = V + R;
                    v[0] = R;
                    v[1] = G;
                    v[2] = B;
                    if (external == kJxrRgbe)
                        SharedExponent(im, v, pixel);
                    else if (fastRgb)
                        for (int c = 0; c < 3; c++) pixel[c] = Clamp((v[c] + fastBias) >> fastShift, 0, fastMax);
                    else
                        for (int c = 0; c < 3; c++) pixel[c] = FormatSample(im, depth, v[c], c);
                } else if (format == kJxrCmyk && !planar) {
                    // YUVK back to CMYK, the inverse of the encoder's lifting.
                    int32_t q[4];
                    for (int c = 0; c < 4; c++) q[c] = sample(st, c, py, px);
                    int32_t k = q[3] + (q[0] >> 1);
                    int32_t m = k - q[0] - (q[1] >> 1);
                    int32_t cyan = q[1] + m + (q[2] >> 1);
                    int32_t yellow = cyan - q[2];
                    const int32_t cmykValues[4] = {cyan, m, yellow, k};
                    for (int c = 0; c < 4; c++) pixel[c] = FormatSample(im, depth, cmykValues[c], c, c == 3 ? -1 : 1);
                } else if (!planar) {
                    for (int c = 0; c < channels; c++) pixel[c] = FormatSample(im, depth, sample(st, c, py, px), c);
                } else {
                    for (int c = 0; c < channels; c++) {
                        int cw = st->planeWidth[c];
                        int mbW = cw / st->mbWidth, mbH = st->planeHeight[c] / st->mbHeight;
                        if (x >= mbW || y >= mbH) continue;
                        m_block[static_cast<size_t>(c) * 256 + y * mbW + x] =
                            FormatSample(im, depth, sample(st, c, my * mbH + y, mx * mbW + x));
                    }
                }
                if (alpha) {
                    int32_t a = FormatSample(alpha, depth, sample(alpha->m_state, 0, py, px));
                    if (planar)
                        m_block[static_cast<size_t>(channels) * 256 + y * 16 + x] = a;
                    else
                        pixel[channels] = a;
                }
            }
        }
        if (im->m_primary) im->EmitBlock(mx, my, m_block.data());
    }
}

void Decoder::StartRegion(int first, int end) {
    m_regionStart = m_emitted = m_lowpassRows = m_dcLines = m_highpassRows = m_pixelLines = first;
    m_regionEnd = end;
}

// Rows are emitted a little behind the decoding, once the filters and the chroma upsampling that
// read the rows below have run; the end of the region (or of the data) flushes the rest.
void Decoder::EmitRows(int upTo) {
    JxrImage* im = m_image;
    if (m_silent) return;
    JxrImage* planes[2] = {im, im->m_alphaPlane};
    bool end = upTo >= m_regionEnd || im->m_status < 0;
    int bottom = end ? upTo : m_regionEnd;
    int overlap = im->OverlapMode();
    for (; m_lowpassRows < upTo; m_lowpassRows++)
        for (JxrImage* plane : planes)
            if (plane) ReconstructLowpass(plane, m_lowpassRows);
    for (int limit = end ? upTo + 1 : upTo; m_dcLines < limit; m_dcLines++)
        for (JxrImage* plane : planes)
            if (plane && overlap == 2) FilterRow(plane, 0, m_dcLines, m_regionStart, bottom);
    for (int limit = end ? upTo : m_dcLines - 1; m_highpassRows < limit; m_highpassRows++)
        for (JxrImage* plane : planes)
            if (plane) ReconstructHighpass(plane, m_highpassRows);
    for (int limit = end ? upTo + 1 : m_highpassRows; m_pixelLines < limit; m_pixelLines++)
        for (JxrImage* plane : planes)
            if (plane && overlap != 0) FilterRow(plane, 1, m_pixelLines, m_regionStart, bottom);
    int limit = end ? upTo : m_pixelLines - 2;
    while (m_emitted < limit) {
        EmitRow(m_emitted);
        m_emitted++;
    }
}

// The rows of a tile row decoded tile after tile (or band after band) go through the stages one
// at a time, as an untiled decode does, so the sample windows never hold more than their rows.
void Decoder::EmitTileRow(int tileRow) {
    const JxrImage* im = m_image;
    int top = static_cast<int>(im->m_tileHeights[im->m_tileRows + tileRow]);
    int end = top + static_cast<int>(im->m_tileHeights[tileRow]);
    for (int row = top + 1; row <= end && im->m_status == 0; row++) EmitRows(row);
}

int32_t Decoder::Decode(int headerOnly) {
    JxrImage* im = m_image;
    int32_t status = ReadImageHeader();
    if (status < 0) return status;
    if (im->m_selectedTileRow >= static_cast<int32_t>(im->m_tileRows)) return im->Fail(kJxrRange);
    if (headerOnly) return 0;
    if (ReadPlaneHeader(im) < 0) return im->m_status;
    if (im->AllocateImageStore() < 0) return im->m_status;
    if (im->m_header2 & 1) {
        void* memory = calloc(1, sizeof(JxrImage));
        if (!memory) return im->Fail(kJxrNoMemory);
        JxrImage* alpha = static_cast<JxrImage*>(memory);
        memcpy(static_cast<void*>(alpha), static_cast<const void*>(im), sizeof(JxrImage));
        alpha->m_state = nullptr;
        alpha->m_alphaPlane = nullptr;
        alpha->m_primary = 0;
        alpha->m_tileArraysOwned = false;
        alpha->m_index = nullptr;
        im->m_alphaPlane = alpha;
        if (ReadPlaneHeader(alpha) < 0) return im->Fail(alpha->m_status);
        if (alpha->AllocateImageStore() < 0) return im->Fail(alpha->m_status);
    }
    if (im->HasIndexTable()) {
        if (m_in.ReadBits(8) != 0x00 || m_in.ReadBits(8) != 0x01) return im->Fail(kJxrRange);
        uint64_t entries = static_cast<uint64_t>(im->m_tileColumns) * im->m_tileRows;
        if (im->FrequencyMode())
            entries *= im->m_bandsPresent == 4 ? 4 : (im->m_bandsPresent > 4 ? 1 : 4 - im->m_bandsPresent);
        if (im->AllocateIndexTable(entries) < 0) return im->m_status;
        for (uint64_t i = 0; i < entries; i++) im->m_index[i] = m_in.ReadVlw();
        if (m_in.ConsumedPastEnd()) return im->Fail(kJxrTruncated);
    }
    int profile = kDefaultProfile, level = kDefaultLevel;
    uint64_t infoBytes = m_in.ReadVlw();
    if (infoBytes > 0) {
        uint64_t read = 0;
        for (;;) {
            profile = static_cast<int>(m_in.ReadBits(8));
            level = static_cast<int>(m_in.ReadBits(8));
            m_in.ReadBits(15);
            uint32_t last = m_in.ReadBits(1);
            read += 4;
            if (last || read >= infoBytes || m_in.ConsumedPastEnd()) break;
        }
        for (; read < infoBytes && !m_in.ConsumedPastEnd(); read++) m_in.ReadBits(8);
    }
    if (CheckProfile(profile) < 0 || CheckLevel(level) < 0) return kJxrMalformed;
    m_in.MarkOrigin();
    if (!im->FrequencyMode()) {
        int first = im->m_selectedTileRow < 0 ? 0 : im->m_selectedTileRow;
        int last = im->m_selectedTileRow < 0 ? static_cast<int>(im->m_tileRows) - 1 : im->m_selectedTileRow;
        // Without an index table the rows before the selected one are decoded to find its start.
        int from = im->HasIndexTable() ? first : 0;
        StartRegion(static_cast<int>(im->m_tileHeights[im->m_tileRows + first]),
                    static_cast<int>(im->m_tileHeights[im->m_tileRows + last] + im->m_tileHeights[last]));
        for (int tr = from; tr <= last && im->m_status == 0; tr++) {
            m_silent = tr < first;
            for (int tc = 0; tc < static_cast<int>(im->m_tileColumns) && im->m_status == 0; tc++) {
                if (im->HasIndexTable()) {
                    uint64_t entry = static_cast<uint64_t>(tr) * im->m_tileColumns + tc;
                    if (entry >= im->m_indexCount) return im->Fail(kJxrRange);
                    m_in.SeekFromOrigin(im->m_index[entry]);
                }
                DecodeSpatialTile(tr, tc);
            }
            m_silent = false;
            if (tr >= first && im->m_status == 0) EmitTileRow(tr);
        }
    } else {
        if (!im->HasIndexTable()) return im->Fail(kJxrMalformed);
        if (DecodeFrequency() == 0) {
            int first = im->m_selectedTileRow < 0 ? 0 : im->m_selectedTileRow;
            int last = im->m_selectedTileRow < 0 ? static_cast<int>(im->m_tileRows) - 1 : im->m_selectedTileRow;
            StartRegion(static_cast<int>(im->m_tileHeights[im->m_tileRows + first]),
                        static_cast<int>(im->m_tileHeights[im->m_tileRows + last] + im->m_tileHeights[last]));
            for (int tr = first; tr <= last && im->m_status == 0; tr++) EmitTileRow(tr);
        }
    }
    return im->m_status;
}

}  // namespace

int32_t JxrImage::Decode(const uint8_t* data, int32_t length, int headerOnly) {
    if (m_status < 0) return m_status;
    if (!data || length < 0) return Fail(kJxrMalformed);
    JxrStream in(data, length);
    Decoder decoder(this, in);
    int32_t result = decoder.Decode(headerOnly);
    return result;
}

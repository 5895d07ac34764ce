// The encoder: settings and codestream layout, the macroblock pipeline (input, padding, level
// shift, colour conversion, subsampling, forward transforms, quantisation, predictions) and the
// coefficient coding that mirrors the decoder.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/jpegxr/JxrCodec.h"
#include "core/jpegxr/JxrTables.inc"

namespace {

constexpr uint64_t kMaxPixelBytes = 1ull << 31;

bool IsColour(int format) { return format == kJxrYuv420 || format == kJxrYuv422 || format == kJxrYuv444; }

void WriteFixed(JxrStream& out, const JxrFixedCode* table, int n, int symbol) {
    for (int i = 0; i < n; i++)
        if (table[i].symbol == symbol) {
            out.WriteBits(static_cast<uint32_t>(table[i].code), table[i].length);
            return;
        }
}

int Bias(int depth, int external) {
    if (external == kJxrRgbe) return 0;
    switch (depth) {
    case kJxrBd8: return 128;
    case kJxrBd16: return 32768;
    case kJxrBd5: return 16;
    case kJxrBd10: return 512;
    case kJxrBd565: return 32;
    case kJxrBd1White1:
    case kJxrBd1Black1:
    case kJxrBd16S:
    case kJxrBd16F:
    case kJxrBd32S:
    case kJxrBd32F: return 0;
    default: fprintf(stderr, "XXXX Don't know how to scale bit depth %d?\n", depth); return 0;
    }
}

struct Tile {
    int col0, row0, width, height;
};

// The window of one plane: five macroblock rows over the whole width, macroblock row r in slot
// r % kWindow of every buffer. Newest first, the rows of the window are fetched (position 0),
// subsampled (1), through the first stage (2), through the second stage and quantised (3), and
// ready for coding (4); moving on a row clears the oldest slot for the next fetch. With several
// tile columns or bands in packets of their own, the rows also go to a whole-image store, from which
// the later passes load them.
constexpr int kWindow = 5;

int Slot(int row) { return ((row % kWindow) + kWindow) % kWindow; }

struct EncPlane {
    JxrImage* image = nullptr;
    int channels = 0;
    int format = 0;
    int mbWidth = 0, mbHeight = 0;
    int blocks[16] = {};
    int width[16] = {}, height[16] = {};
    int mbH[16] = {};                               // sample rows a macroblock row holds in this channel
    bool resample[16] = {};                         // chroma that the encoder subsamples from full-resolution input
    std::vector<int32_t> full[16];                  // fetched full-resolution rows of resampled chroma
    std::vector<int32_t> half[16];                  // resampled chroma after the horizontal pass (4:2:0)
    std::vector<int32_t> samples[16];               // level-shifted, converted, subsampled, then pre-filtered
    std::vector<int32_t> dc[16];                    // the block DCs of the first stage
    std::vector<int32_t> lp[16];                    // per macroblock 16 words: DC and LP, quantised
    std::vector<int32_t> hp[16];                    // per macroblock blocks x 16 in pattern-bit order, quantised
    std::vector<int32_t> lpAbove[16];               // the unpredicted DC and LP of the row above the coded one
    std::vector<int32_t> cbp[16];                   // two rows: the block pattern as coded (for neighbours)
    std::vector<int32_t> storeLp[16], storeHp[16];  // the whole-image store, when one is needed
    // Per macroblock, the highpass model bits of luma and chroma as the highpass pass met them:
    // the flexbits packet of a frequency-ordered tile refines with these.
    std::vector<uint8_t> hpBits;
    JxrCodingContext ctx;
    int dcStep[16] = {}, lpStep[16] = {}, hpStep[16] = {};

    int32_t* SampleRow(int c, int y) { return &samples[c][static_cast<size_t>(y % (kWindow * mbH[c])) * width[c]]; }
    // Macroblock mx of the coefficient slot `slot`.
    size_t Mb(int slot, int mx) const { return static_cast<size_t>(slot) * mbWidth + mx; }
    size_t HpBitsIndex(int mx, int my) const {
        return (hpBits.size() > static_cast<size_t>(mbWidth) * 2 ? static_cast<size_t>(my) * mbWidth : 0) + mx;
    }
    size_t Words() const {
        size_t n = hpBits.size() / 4;
        for (int c = 0; c < channels; c++)
            n += full[c].size() + half[c].size() + samples[c].size() + dc[c].size() + lp[c].size() + hp[c].size() +
                 lpAbove[c].size() + cbp[c].size() + storeLp[c].size() + storeHp[c].size();
        return n;
    }
};

// The packets of a frequency-ordered tile; a spatial tile codes every band in one.
enum : int { kPacketFlex = 3, kPacketAll = -1 };

}  // namespace

class JxrEncodePipeline {
public:
    explicit JxrEncodePipeline(JxrImage* image) : m_image(image) {}
    int32_t Encode(JxrContainer* container);
    void ProcessRow(int tileColumn, int tileRow, int rowInTile, int run);
    void StoreRow(int row);
    void LoadRow(int row);

private:
    void CopyRow(int row, bool toStore);
    int32_t Prepare();
    int32_t SetupPlane(EncPlane& p, JxrImage* image);
    void Step(int fetchRow);
    void FetchRow(int my);
    void FetchSubsampledRow(int my);
    void SubsampleVertically(EncPlane& p, int my);
    void FirstStage(EncPlane& p, int my);
    void SecondStage(EncPlane& p, int my);
    void Prefilter(int32_t* data, int width, int height, int ringRows, int from, int to, bool subsampledDc);
    void WriteImageHeader(JxrStream& out);
    int32_t WritePlaneHeader(JxrStream& out, JxrImage* plane);
    int32_t WriteQuant(JxrStream& out, JxrImage* plane, const uint8_t* q, int mode);
    void EncodeTile(JxrStream& out, const Tile& tile, int tileRow, int tileColumn, std::vector<uint64_t>& offsets);
    void EncodeMacroblock(JxrStream& out, EncPlane& p, const Tile& tile, int mx, int my, int packet);
    void EncodeFlexbits(JxrStream& out, EncPlane& p, size_t index, int32_t hp[16][16 * 16]);
    void EncodeDc(JxrStream& out, EncPlane& p, const int32_t dc[16]);
    void EncodeLowpass(JxrStream& out, EncPlane& p, int32_t lp[16][16]);
    void EncodeHighpassCbp(JxrStream& out, EncPlane& p, const Tile& tile, int mx, int my, int32_t hp[16][16 * 16]);
    void EncodeHighpass(JxrStream& out, EncPlane& p, int hpMode, int32_t hp[16][16 * 16], const int* pattern,
                        bool flexbits);
    void WriteRunLevels(JxrStream& out, JxrCodingContext& ctx, int band, int chroma, int start, const int32_t* values,
                        int count);
    void WriteAbsLevel(JxrStream& out, JxrAdaptiveVlc& vlc, int level);
    void WriteRun(JxrStream& out, JxrCodingContext& ctx, int run, int maxRun);
    void WriteRefinement(JxrStream& out, int32_t v, int bits);
    void WriteFlexbits(JxrStream& out, int32_t v, int bits, int trim);
    void WriteDcValue(JxrStream& out, JxrAdaptiveVlc& vlc, int32_t v, int bits);
    int CodedPattern(EncPlane& p, int actual, const Tile& tile, int mx, int my, int channel);
    int Pos4Slot() const { return Slot(m_fetchRow - 4); }

    JxrImage* m_image;
    EncPlane m_planes[2];
    int m_planeCount = 1;
    bool m_adapt = false;
    bool m_store = false;
    int m_fetchRow = -1;  // the row in position 0
    int m_pattern[16] = {};
    int32_t m_hp[16][16 * 16] = {};
    std::vector<uint32_t> m_tileWidths, m_tileHeights;
    std::vector<uint8_t> m_edgeColumn, m_edgeRow;
};

namespace {
struct PipelineScope {
    JxrImage* image;
    PipelineScope(JxrImage* im, JxrEncodePipeline* p) : image(im) {
        image->m_pipeline = p;
        image->m_rowCounter = -5;
    }
    ~PipelineScope() { image->m_pipeline = nullptr; }
};
}  // namespace

int32_t JxrEncodePipeline::Prepare() {
    JxrImage* im = m_image;
    if (im->m_tileColumns == 0) im->m_tileColumns = 1;
    if (im->m_tileRows == 0) im->m_tileRows = 1;
    if (im->m_tileColumns > 1 || im->m_tileRows > 1) im->SetTiling(1);
    uint32_t width = im->m_widthMinus1 + 1, height = im->m_heightMinus1 + 1;
    // Windowing: only the top and left margins are coded; the others pad to whole macroblocks.
    if (im->m_marginTop || im->m_marginLeft)
        im->m_header2 |= 0x20;
    else
        im->m_header2 &= ~0x20;
    im->m_marginBottom = static_cast<uint16_t>((16 - (im->m_marginTop + height) % 16) % 16);
    im->m_marginRight = static_cast<uint16_t>((16 - (im->m_marginLeft + width) % 16) % 16);
    im->m_extendedWidth = im->m_marginLeft + width + im->m_marginRight;
    im->m_extendedHeight = im->m_marginTop + height + im->m_marginBottom;
    if (im->m_bandsPresent == kJxrBandsAll && im->m_trimFlexBits)
        im->m_header2 |= 0x10;
    else
        im->m_header2 &= ~0x10;
    int external = im->m_externalColorFormat;
    if (external == kJxrYuv420 &&
        ((width | height | im->m_marginTop | im->m_marginBottom | im->m_marginLeft | im->m_marginRight) & 1))
        return im->Fail(kJxrMalformed);
    if (external == kJxrYuv422 && ((width | im->m_marginLeft | im->m_marginRight) & 1)) return im->Fail(kJxrMalformed);
    int internal = im->m_internalColorFormat;
    // Subsampled input is coded as it comes: it is neither converted nor resampled.
    if ((external == kJxrYuv420 || external == kJxrYuv422) && internal != external) return im->Fail(kJxrMalformed);
    if (internal == kJxrYuv420 || internal == kJxrYuv422) {
        if (im->OverlapMode() == 2 && im->m_extendedWidth < 32) return im->Fail(kJxrMalformed);
        if (external != internal) im->m_planeFlags |= 1;
    }
    // Tile tables, copied into arrays of the encoder's own.
    uint32_t mbCols = im->m_extendedWidth / 16, mbRows = im->m_extendedHeight / 16;
    auto fill = [](std::vector<uint32_t>& out, const uint32_t* given, uint32_t count, uint32_t total, bool tiled) {
        out.assign(2 * count, 0);
        if (tiled && given && given[0] != 0) {
            for (uint32_t i = 0; i < 2 * count; i++) out[i] = given[i];
        } else {
            uint32_t each = total / count, start = 0;
            for (uint32_t i = 0; i < count; i++) {
                out[i] = i + 1 < count ? each : total - each * (count - 1);
                out[count + i] = start;
                start += out[i];
            }
        }
        // The last tile keeps what is left.
        uint32_t start = 0;
        for (uint32_t i = 0; i < count; i++) {
            out[count + i] = start;
            if (i + 1 == count) out[i] = total > start ? total - start : 0;
            start += out[i];
        }
    };
    bool tiled = im->m_header1 & 0x80;
    try {
        fill(m_tileWidths, im->m_tileWidths, im->m_tileColumns, mbCols, tiled);
        fill(m_tileHeights, im->m_tileHeights, im->m_tileRows, mbRows, tiled);
    } catch (const std::bad_alloc&) {
        return im->Fail(kJxrNoMemory);
    }
    int minimum =
        (im->OverlapMode() == 2 && (internal == kJxrYuv420 || internal == kJxrYuv422) && im->m_hardTiling) ? 2 : 1;
    for (uint32_t i = 0; i < im->m_tileColumns; i++)
        if (m_tileWidths[i] < static_cast<uint32_t>(minimum)) return im->Fail(kJxrMalformed);
    for (uint32_t i = 0; i < im->m_tileRows; i++)
        if (m_tileHeights[i] < 1) return im->Fail(kJxrMalformed);
    bool fits8 = true;
    for (uint32_t i = 0; i < im->m_tileColumns; i++) fits8 = fits8 && m_tileWidths[i] < 256;
    for (uint32_t i = 0; i < im->m_tileRows; i++) fits8 = fits8 && m_tileHeights[i] < 256;
    if (im->m_widthMinus1 <= 0xFFFF && im->m_heightMinus1 <= 0xFFFF && (!tiled || fits8))
        im->m_header2 |= 0x80;
    else
        im->m_header2 &= ~0x80;
    if (im->OverlapMode() > 2) return im->Fail(kJxrMalformed);
    if (im->FrequencyMode() && im->m_bandsPresent > kJxrBandsDcOnly) return im->Fail(kJxrMalformed);
    // Frequency-ordered packets are found through the index table alone.
    if (im->FrequencyMode()) im->m_header1 |= 0x04;
    if (im->m_channels == 0 || im->m_channels > ((im->m_header2 & 1) ? 14 : 15)) return im->Fail(kJxrMalformed);
    return 0;
}

int32_t JxrEncodePipeline::SetupPlane(EncPlane& p, JxrImage* image) {
    const JxrImage* im = m_image;
    p.image = image;
    p.channels = image->m_channels;
    p.format = image->m_internalColorFormat;
    p.mbWidth = static_cast<int>(image->m_extendedWidth / 16);
    p.mbHeight = static_cast<int>(image->m_extendedHeight / 16);
    uint64_t mbs = static_cast<uint64_t>(p.mbWidth) * p.mbHeight;
    uint64_t windowMbs = static_cast<uint64_t>(p.mbWidth) * kWindow;
    uint64_t W = image->m_extendedWidth;
    if (W * 16 * kWindow * 4 * 4 * p.channels > kMaxPixelBytes) return image->Fail(kJxrNoMemory);
    if (m_store && mbs * 256 * 4 * p.channels * 2 > kMaxPixelBytes) return image->Fail(kJxrNoMemory);
    int external = im->m_externalColorFormat;
    bool subsampledInput = external == kJxrYuv420 || external == kJxrYuv422;
    const JxrQuantizers& q = image->m_quant;
    try {
        for (int c = 0; c < p.channels; c++) {
            bool sub = c > 0 && (p.format == kJxrYuv420 || p.format == kJxrYuv422);
            p.blocks[c] = !sub ? 16 : p.format == kJxrYuv420 ? 4 : 8;
            p.width[c] = static_cast<int>(image->m_extendedWidth / (sub ? 2 : 1));
            p.height[c] = static_cast<int>(image->m_extendedHeight / (c > 0 && p.format == kJxrYuv420 ? 2 : 1));
            p.mbH[c] = p.height[c] / p.mbHeight;
            p.resample[c] = sub && !subsampledInput;
            if (p.resample[c]) p.full[c].assign(static_cast<size_t>(W) * 16 * kWindow, 0);
            if (p.resample[c] && p.format == kJxrYuv420) p.half[c].assign(static_cast<size_t>(W / 2) * 16 * kWindow, 0);
            p.samples[c].assign(static_cast<size_t>(p.width[c]) * p.mbH[c] * kWindow, 0);
            p.dc[c].assign(static_cast<size_t>(p.width[c] / 4) * (p.mbH[c] / 4) * kWindow, 0);
            p.lp[c].assign(static_cast<size_t>(windowMbs) * 16, 0);
            p.hp[c].assign(static_cast<size_t>(windowMbs) * p.blocks[c] * 16, 0);
            p.lpAbove[c].assign(static_cast<size_t>(p.mbWidth) * 16, 0);
            p.cbp[c].assign(static_cast<size_t>(p.mbWidth) * 2, 0);
            if (m_store) {
                p.storeLp[c].assign(static_cast<size_t>(mbs) * 16, 0);
                p.storeHp[c].assign(static_cast<size_t>(mbs) * p.blocks[c] * 16, 0);
            }
            p.dcStep[c] = JxrQpToStep(image, q.dc[c], c == 0 ? 1 : 0);
            p.lpStep[c] = JxrQpToStep(image, q.lp[0][c], c == 0 ? 1 : 0);
            p.hpStep[c] = JxrQpToStep(image, q.hp[0][c], 1);
            if (p.dcStep[c] < 1 || p.lpStep[c] < 1 || p.hpStep[c] < 1) return image->Fail(kJxrMalformed);
        }
        p.hpBits.assign(static_cast<size_t>(im->FrequencyMode() ? mbs : p.mbWidth) * 2, 0);
    } catch (const std::bad_alloc&) {
        return image->Fail(kJxrNoMemory);
    }
    return 0;
}

// One move of the window: the oldest slot takes row `fetchRow`, and every row in the window goes
// one stage on (rows past the bottom, or above the top while the window fills, are skipped).
void JxrEncodePipeline::Step(int fetchRow) {
    JxrImage* im = m_image;
    m_fetchRow = fetchRow;
    int H = m_planes[0].mbHeight;
    // The slot leaving position 4 is cleared for the fetched row: the subsampled chroma's second
    // stage leaves part of its macroblock words unset.
    for (int i = 0; i < m_planeCount; i++)
        for (int c = 0; c < m_planes[i].channels; c++) {
            size_t lpWords = static_cast<size_t>(m_planes[i].mbWidth) * 16;
            std::fill_n(m_planes[i].lp[c].begin() + static_cast<ptrdiff_t>(Slot(fetchRow) * lpWords), lpWords, 0);
        }
    if (fetchRow >= 0 && fetchRow < H) FetchRow(fetchRow);
    for (int i = 0; i < m_planeCount && im->m_status == 0; i++) {
        EncPlane& p = m_planes[i];
        if (fetchRow - 1 >= 0 && fetchRow - 1 < H) SubsampleVertically(p, fetchRow - 1);
        if (fetchRow - 2 >= 0 && fetchRow - 2 < H) FirstStage(p, fetchRow - 2);
        if (fetchRow - 3 >= 0 && fetchRow - 3 < H) SecondStage(p, fetchRow - 3);
    }
    if (m_store && fetchRow - 4 >= 0 && fetchRow - 4 < H) im->StoreRow(fetchRow - 4);
}

void JxrEncodePipeline::ProcessRow(int tileColumn, int tileRow, int rowInTile, int run) {
    JxrImage* im = m_image;
    int32_t& counter = im->m_rowCounter;
    if (rowInTile == 0 && counter >= 0) counter = -1;
    int first = static_cast<int>(m_tileHeights[im->m_tileRows + tileRow]);
    // The row leaving position 4 is the row above the next one coded.
    int slot = Pos4Slot();
    for (int i = 0; i < m_planeCount; i++)
        for (int c = 0; c < m_planes[i].channels; c++)
            memcpy(m_planes[i].lpAbove[c].data(), &m_planes[i].lp[c][m_planes[i].Mb(slot, 0) * 16],
                   m_planes[i].lpAbove[c].size() * sizeof(int32_t));
    if (run == 1 && tileColumn == 0) {
        while (counter < rowInTile && im->m_status == 0) {
            counter++;
            Step(first + counter + 4);
        }
    } else {
        counter++;
        im->LoadRow(first + counter);
    }
}

void JxrEncodePipeline::StoreRow(int row) { CopyRow(row, true); }
void JxrEncodePipeline::LoadRow(int row) { CopyRow(row, false); }

// The coefficients of position 4 to (or from) row `row` of the whole-image store.
void JxrEncodePipeline::CopyRow(int row, bool toStore) {
    // Only a window with a whole-image store has rows to keep; any other call is an internal fault.
    if (!m_store || row < 0 || row >= m_planes[0].mbHeight) {
        m_image->Fail(kJxrMalformed);
        return;
    }
    int slot = Pos4Slot();
    for (int i = 0; i < m_planeCount; i++) {
        EncPlane& p = m_planes[i];
        for (int c = 0; c < p.channels; c++) {
            size_t lpWords = static_cast<size_t>(p.mbWidth) * 16, hpWords = lpWords * p.blocks[c];
            int32_t* lpWindow = &p.lp[c][slot * lpWords];
            int32_t* hpWindow = &p.hp[c][slot * hpWords];
            int32_t* lpStore = &p.storeLp[c][row * lpWords];
            int32_t* hpStore = &p.storeHp[c][row * hpWords];
            memcpy(toStore ? lpStore : lpWindow, toStore ? lpWindow : lpStore, lpWords * sizeof(int32_t));
            memcpy(toStore ? hpStore : hpWindow, toStore ? hpWindow : hpStore, hpWords * sizeof(int32_t));
        }
    }
}

// Input, padding, level shift, colour conversion and horizontal chroma subsampling of one
// macroblock row, into position 0.
void JxrEncodePipeline::FetchRow(int my) {
    JxrImage* im = m_image;
    EncPlane& p = m_planes[0];
    int external = im->m_externalColorFormat;
    if (external == kJxrYuv420 || external == kJxrYuv422) {
        FetchSubsampledRow(my);
        return;
    }
    int n = im->m_channels + (m_planeCount > 1 ? 1 : 0);
    int W = static_cast<int>(im->m_extendedWidth);
    int lastX = im->m_marginLeft + static_cast<int>(im->m_widthMinus1);
    int lastY = im->m_marginTop + static_cast<int>(im->m_heightMinus1);
    int depth = im->m_header3 & 0xF;
    int bias = Bias(depth, external);
    int shift = im->Scaled() ? 3 : 0;
    int alphaShift = m_planeCount > 1 && m_planes[1].image->Scaled() ? 3 : 0;
    bool cmyk = im->m_internalColorFormat == kJxrCmyk && external == kJxrCmyk;
    // Row y of a channel at full resolution (resampled chroma waits in its own rows).
    auto row = [&](int c, int y) {
        return p.resample[c] ? &p.full[c][static_cast<size_t>(y % (16 * kWindow)) * W] : p.SampleRow(c, y);
    };
    std::vector<int32_t> block(static_cast<size_t>(256) * n);
    for (int mx = 0; mx < p.mbWidth; mx++) {
        std::fill(block.begin(), block.end(), 0);
        if (im->m_input) im->m_input(im, mx, my, block.data());
        for (int y = 0; y < 16; y++) {
            int py = my * 16 + y;
            for (int x = 0; x < 16; x++) {
                int px = mx * 16 + x;
                int sx = std::min(px, lastX) - mx * 16, sy = std::min(py, lastY) - my * 16;
                // Beyond the last image row or column the last image sample repeats.
                const int32_t* s = &block[static_cast<size_t>((sy < 0 ? y : sy) * 16 + (sx < 0 ? x : sx)) * n];
                for (int c = 0; c < im->m_channels; c++) {
                    int32_t b = cmyk ? (c < 3 ? bias / 2 : -bias / 2) : bias;
                    row(c, py)[px] = (s[c] - b) * (1 << shift);
                }
                if (m_planeCount > 1) m_planes[1].SampleRow(0, py)[px] = (s[im->m_channels] - bias) * (1 << alphaShift);
            }
        }
    }
    for (int y = my * 16; y < my * 16 + 16; y++) {
        if (IsColour(im->m_internalColorFormat) && external == kJxrRgb) {
            int32_t *r0 = row(0, y), *r1 = row(1, y), *r2 = row(2, y);
            for (int x = 0; x < W; x++) {
                int32_t r = r0[x], g = r1[x], b = r2[x];
                int32_t v = b - r;
                int32_t t = r - g + ((v + 1) >> 1);
                r0[x] = g + (t >> 1);
                r1[x] = -t;
                r2[x] = v;
            }
        } else if (cmyk) {
            int32_t *r0 = row(0, y), *r1 = row(1, y), *r2 = row(2, y), *r3 = row(3, y);
            for (int x = 0; x < W; x++) {
                int32_t c0 = r0[x], c1 = r1[x], c2 = r2[x], c3 = r3[x];
                int32_t d = c0 - c2;
                int32_t v = c0 - c1 - (d >> 1);
                int32_t t = c3 - c1 - (v >> 1);
                r0[x] = t;
                r1[x] = v;
                r2[x] = d;
                r3[x] = c3 - (t >> 1);
            }
        }
        // Horizontal chroma subsampling with the 5-tap filter, mirrored at the edges of the
        // extended image.
        for (int c = 1; c < p.channels; c++) {
            if (!p.resample[c]) continue;
            const int32_t* s = row(c, y);
            int32_t* out = p.format == kJxrYuv420 ? &p.half[c][static_cast<size_t>(y % (16 * kWindow)) * (W / 2)]
                                                  : p.SampleRow(c, y);
            auto at = [&](int x) {
                if (x < 0) x = -x;
                if (x >= W) x = 2 * (W - 1) - x - 0;
                if (x >= W) x = W - 2;
                return s[x];
            };
            for (int i = 0; i < W / 2; i++) {
                int x = 2 * i;
                int32_t right2 = x + 2 < W ? at(x + 2) : at(W - 2);
                out[i] = (at(x - 2) + 4 * at(x - 1) + 6 * at(x) + 4 * at(x + 1) + right2 + 8) >> 4;
            }
        }
    }
}

// Input already in a subsampled colour format: planar blocks as the decoder hands them out (256
// luma samples, then the 64 or 128 of each chroma channel, then alpha), level-shifted and padded
// with the last image sample of each plane.
void JxrEncodePipeline::FetchSubsampledRow(int my) {
    JxrImage* im = m_image;
    EncPlane& p = m_planes[0];
    int channels = im->m_channels;
    int n = channels + (m_planeCount > 1 ? 1 : 0);
    int bias = Bias(im->m_header3 & 0xF, im->m_externalColorFormat);
    int shift = im->Scaled() ? 3 : 0;
    int alphaShift = m_planeCount > 1 && m_planes[1].image->Scaled() ? 3 : 0;
    int lastX = im->m_marginLeft + static_cast<int>(im->m_widthMinus1);
    int lastY = im->m_marginTop + static_cast<int>(im->m_heightMinus1);
    std::vector<int32_t> block(static_cast<size_t>(256) * n);
    for (int mx = 0; mx < p.mbWidth; mx++) {
        std::fill(block.begin(), block.end(), 0);
        if (im->m_input) im->m_input(im, mx, my, block.data());
        for (int c = 0; c < n; c++) {
            bool alpha = c == channels;
            EncPlane& plane = alpha ? m_planes[1] : p;
            int k = alpha ? 0 : c;
            int w = plane.width[k], mbW = w / plane.mbWidth, mbH = plane.mbH[k];
            // The last image column and row of this plane (the chroma of an even-sized picture).
            int lastPx = mbW == 16 ? lastX : lastX / 2, lastPy = mbH == 16 ? lastY : lastY / 2;
            const int32_t* src = &block[static_cast<size_t>(c) * 256];
            for (int y = 0; y < mbH; y++) {
                int py = my * mbH + y;
                int32_t* out = plane.SampleRow(k, py);
                for (int x = 0; x < mbW; x++) {
                    int px = mx * mbW + x;
                    int sx = std::max(std::min(px, lastPx) - mx * mbW, 0);
                    int sy = std::max(std::min(py, lastPy) - my * mbH, 0);
                    out[px] = (src[sy * mbW + sx] - bias) * (1 << (alpha ? alphaShift : shift));
                }
            }
        }
    }
}

// Position 1: the vertical pass of 4:2:0 chroma over the pixel rows of macroblock row `my`, with the
// last two rows of the row above and the first of the row below (mirrored at the image's edges).
void JxrEncodePipeline::SubsampleVertically(EncPlane& p, int my) {
    int H = p.mbHeight * 16;
    for (int c = 1; c < p.channels; c++) {
        if (!p.resample[c] || p.format != kJxrYuv420) continue;
        int w2 = p.width[c];
        auto row = [&](int y) {
            if (y < 0) y = -y;
            if (y >= H) y = H - 2;
            return &p.half[c][static_cast<size_t>(y % (16 * kWindow)) * w2];
        };
        for (int j = my * 8; j < my * 8 + 8; j++) {
            int y = 2 * j;
            const int32_t *a = row(y - 2), *b = row(y - 1), *m = row(y), *d = row(y + 1), *e = row(y + 2);
            int32_t* out = p.SampleRow(c, j);
            for (int x = 0; x < w2; x++) out[x] = (a[x] + 4 * b[x] + 6 * m[x] + 4 * d[x] + e[x] + 8) >> 4;
        }
    }
}

// The forward overlap filter on lines from <= y < to of one plane's window (samples, or block DCs).
void JxrEncodePipeline::Prefilter(int32_t* data, int width, int height, int ringRows, int from, int to,
                                  bool subsampledDc) {
    const EncPlane& p = m_planes[0];
    JxrOverlapPlane pl;
    pl.data = data;
    pl.width = width;
    pl.height = height;
    pl.unitX = width / p.mbWidth;
    pl.unitY = height / p.mbHeight;
    pl.edgeColumn = m_edgeColumn.data();
    pl.edgeRow = m_edgeRow.data();
    pl.bottom = height;
    pl.ringRows = ringRows;
    if (subsampledDc)
        JxrOverlapChromaDcLines(pl, from, to, true);
    else
        JxrOverlapLines(pl, from, to, true);
}

// Position 2: the first-stage overlap filter (its lines inside the row and along its bottom edge,
// which the row below, subsampled by now, shares), the block transforms and the highpass
// quantisation. Coefficients stay unpredicted (predictions are taken while coding).
void JxrEncodePipeline::FirstStage(EncPlane& p, int my) {
    int overlap = m_image->OverlapMode();
    int slot = Slot(my);
    for (int c = 0; c < p.channels; c++) {
        int blocks = p.blocks[c];
        int bw = blocks == 16 ? 4 : 2;
        int mbW = bw * 4, mbH = p.mbH[c];
        int dcWidth = p.width[c] / 4, dcRows = mbH / 4 * kWindow;
        if (overlap != 0)
            Prefilter(p.samples[c].data(), p.width[c], p.height[c], mbH * kWindow, my == 0 ? 0 : my * mbH + 1,
                      (my + 1) * mbH + 1, false);
        for (int mx = 0; mx < p.mbWidth; mx++) {
            for (int raster = 0; raster < blocks; raster++) {
                int32_t b[16];
                int x0 = mx * mbW + (raster % bw) * 4, y0 = my * mbH + (raster / bw) * 4;
                for (int y = 0; y < 4; y++) memcpy(b + y * 4, p.SampleRow(c, y0 + y) + x0, 4 * sizeof(int32_t));
                JxrForwardPct4x4(b);
                p.dc[c][static_cast<size_t>(y0 / 4 % dcRows) * dcWidth + x0 / 4] = b[0];
                int bit = blocks == 16 ? kJxrBlockRaster[raster] : raster;
                int32_t* out = &p.hp[c][(p.Mb(slot, mx) * blocks + bit) * 16];
                out[0] = 0;
                for (int k = 1; k < 16; k++) out[k] = JxrQuantize(b[k], p.hpStep[c]);
            }
        }
    }
}

// Position 3: the second-stage overlap filter on the block DCs, the DC transforms and the DC and
// lowpass quantisation.
void JxrEncodePipeline::SecondStage(EncPlane& p, int my) {
    JxrImage* im = p.image;
    int overlap = m_image->OverlapMode();
    int slot = Slot(my);
    for (int c = 0; c < p.channels; c++) {
        int blocks = p.blocks[c];
        int bw = blocks == 16 ? 4 : 2;
        int bh = blocks / bw;
        int dcWidth = p.width[c] / 4, dcRows = bh * kWindow;
        if (overlap == 2)
            Prefilter(p.dc[c].data(), dcWidth, p.height[c] / 4, dcRows, my == 0 ? 0 : my * bh + 1, (my + 1) * bh + 1,
                      blocks != 16);
        int dcStep = p.dcStep[c], lpStep = p.lpStep[c];
        for (int mx = 0; mx < p.mbWidth; mx++) {
            int32_t dc[16];
            for (int raster = 0; raster < blocks; raster++)
                dc[raster] =
                    p.dc[c][static_cast<size_t>((my * bh + raster / bw) % dcRows) * dcWidth + mx * bw + raster % bw];
            if (im->Scaled() && c > 0)
                for (int i = 0; i < blocks; i++) dc[i] = dc[i] >= 0 ? dc[i] / 2 : -((-dc[i] + 1) / 2);
            int32_t* lp = &p.lp[c][p.Mb(slot, mx) * 16];
            if (blocks == 16) {
                memcpy(lp, dc, sizeof dc);
                JxrForwardPct4x4(lp);
            } else if (blocks == 4) {
                memcpy(lp, dc, 4 * sizeof(int32_t));
                JxrInverseHadamard2x2(lp[0], lp[1], lp[2], lp[3], 0);
            } else {
                memcpy(lp, dc, 8 * sizeof(int32_t));
                JxrInverseHadamard2x2(lp[0], lp[1], lp[2], lp[3], 0);
                JxrInverseHadamard2x2(lp[4], lp[5], lp[6], lp[7], 0);
                lp[4] -= lp[0];
                lp[0] += (lp[4] + 1) >> 1;
            }
            int magnitude = (std::abs(lp[0]) + dcStep / 2) / dcStep;
            lp[0] = lp[0] < 0 ? -magnitude : magnitude;
            for (int k = 1; k < (blocks == 16 ? 16 : blocks); k++) lp[k] = JxrQuantize(lp[k], lpStep);
        }
    }
}

int32_t JxrEncodePipeline::WriteQuant(JxrStream& out, JxrImage* plane, const uint8_t* q, int mode) {
    if (plane->m_channels == 1) {
        if (mode != kJxrQuantUniform) return plane->Fail(kJxrMalformed);
    } else {
        if (mode < 0 || mode > 3) return plane->Fail(kJxrMalformed);
        out.WriteBits(static_cast<uint32_t>(mode), 2);
    }
    if (mode == kJxrQuantUniform) {
        out.WriteBits(q[0], 8);
    } else if (mode == kJxrQuantSeparate) {
        out.WriteBits(q[0], 8);
        out.WriteBits(q[1], 8);
    } else if (mode == kJxrQuantIndependent) {
        for (int c = 0; c < plane->m_channels; c++) out.WriteBits(q[c], 8);
    }
    return 0;
}

void JxrEncodePipeline::WriteImageHeader(JxrStream& out) {
    JxrImage* im = m_image;
    for (char ch : {'W', 'M', 'P', 'H', 'O', 'T', 'O'}) out.WriteBits(static_cast<uint8_t>(ch), 8);
    out.WriteBits(0, 8);
    out.WriteBits(1, 4);
    out.WriteBits(im->m_hardTiling ? 1 : 0, 1);
    out.WriteBits(1, 3);
    out.WriteBits(im->m_header1 & ~0x38, 8);
    out.WriteBits(im->m_header2 & ~0x0E, 8);
    out.WriteBits(im->m_header3, 8);
    bool shortHeader = im->m_header2 & 0x80;
    out.WriteBits(im->m_widthMinus1, shortHeader ? 16 : 32);
    out.WriteBits(im->m_heightMinus1, shortHeader ? 16 : 32);
    if (im->m_header1 & 0x80) {
        out.WriteBits(im->m_tileColumns - 1, 12);
        out.WriteBits(im->m_tileRows - 1, 12);
        for (uint32_t i = 0; i + 1 < im->m_tileColumns; i++) out.WriteBits(m_tileWidths[i], shortHeader ? 8 : 16);
        for (uint32_t i = 0; i + 1 < im->m_tileRows; i++) out.WriteBits(m_tileHeights[i], shortHeader ? 8 : 16);
    }
    if (im->m_header2 & 0x20) {
        out.WriteBits(im->m_marginTop, 6);
        out.WriteBits(im->m_marginLeft, 6);
        out.WriteBits(im->m_marginBottom, 6);
        out.WriteBits(im->m_marginRight, 6);
    }
}

int32_t JxrEncodePipeline::WritePlaneHeader(JxrStream& out, JxrImage* plane) {
    int format = plane->m_internalColorFormat;
    out.WriteBits(static_cast<uint32_t>(format), 3);
    out.WriteBits(plane->Scaled() ? 1 : 0, 1);
    out.WriteBits(plane->m_bandsPresent, 4);
    if (IsColour(format)) {
        plane->m_channels = 3;
        out.WriteBits(0, 8);
    } else if (format == kJxrYOnly) {
        plane->m_channels = 1;
    } else if (format == kJxrCmyk) {
        plane->m_channels = 4;
    } else if (format == kJxrNComponent) {
        out.WriteBits(static_cast<uint32_t>(plane->m_channels - 1), 4);
        out.WriteBits(0, 4);
    }
    int depth = plane->m_header3 & 0xF;
    if (depth == kJxrBd16 || depth == kJxrBd16S || depth == kJxrBd32S) {
        out.WriteBits(plane->m_shiftBits, 8);
    } else if (depth == kJxrBd32F) {
        out.WriteBits(plane->m_mantissa, 8);
        out.WriteBits(plane->m_expBias, 8);
    }
    const JxrQuantizers& q = plane->m_quant;
    out.WriteBits((plane->m_planeFlags & 0x02) ? 1 : 0, 1);
    if ((plane->m_planeFlags & 0x02) && WriteQuant(out, plane, q.dc, plane->m_dcMode) < 0) return plane->m_status;
    if (plane->m_bandsPresent != kJxrBandsDcOnly) {
        out.WriteBits(0, 1);
        out.WriteBits((plane->m_planeFlags & 0x08) ? 1 : 0, 1);
        if (plane->m_planeFlags & 0x08) {
            if (q.lpCount == 0) return plane->Fail(kJxrMalformed);
            for (int i = 0; i < q.lpCount; i++)
                if (WriteQuant(out, plane, q.lp[i], plane->m_lpMode) < 0) return plane->m_status;
        }
        if (plane->m_bandsPresent != kJxrBandsNoHp) {
            out.WriteBits(0, 1);
            out.WriteBits((plane->m_planeFlags & 0x20) ? 1 : 0, 1);
            if (plane->m_planeFlags & 0x20)
                for (int i = 0; i < q.hpCount; i++)
                    if (WriteQuant(out, plane, q.hp[i], plane->m_hpMode) < 0) return plane->m_status;
        }
    }
    out.FlushBits();
    return 0;
}

void JxrEncodePipeline::WriteAbsLevel(JxrStream& out, JxrAdaptiveVlc& vlc, int level) {
    for (int s = 0; s < 6; s++) {
        if (level >= kLevelBase[s] && level < kLevelBase[s] + (1 << kLevelBits[s])) {
            vlc.Encode(out, s);
            if (kLevelBits[s]) out.WriteBits(static_cast<uint32_t>(level - kLevelBase[s]), kLevelBits[s]);
            return;
        }
    }
    vlc.Encode(out, 6);
    uint32_t rest = static_cast<uint32_t>(level - 2);
    int n = 31 - __builtin_clz(rest);
    if (n > 29) {
        m_image->Fail(kJxrMalformed);
        return;
    }
    if (n <= 18) {
        out.WriteBits(static_cast<uint32_t>(n - 4), 4);
    } else if (n <= 21) {
        out.WriteBits(15, 4);
        out.WriteBits(static_cast<uint32_t>(n - 19), 2);
    } else {
        out.WriteBits(15, 4);
        out.WriteBits(3, 2);
        out.WriteBits(static_cast<uint32_t>(n - 22), 3);
    }
    out.WriteBits(rest - (1u << n), n);
}

void JxrEncodePipeline::WriteRun(JxrStream& out, JxrCodingContext& ctx, int run, int maxRun) {
    if (maxRun < 5) {
        for (int r = 1; r < maxRun; r++) {
            if (run == r) {
                out.WriteBit(1);
                return;
            }
            out.WriteBit(0);
        }
        return;
    }
    int bin = kRunBin[maxRun];
    for (int s = 4; s >= 0; s--) {
        int base = kRunRemap[bin * 5 + s][0];
        if (run >= base) {
            ctx.vlc[0].Encode(out, s);
            if (kRunRemap[bin * 5 + s][1]) out.WriteBits(static_cast<uint32_t>(run - base), kRunRemap[bin * 5 + s][1]);
            return;
        }
    }
}

// One block's values (in coding order, from position start) as a run/level list.
void JxrEncodePipeline::WriteRunLevels(JxrStream& out, JxrCodingContext& ctx, int band, int chroma, int start,
                                       const int32_t* values, int count) {
    int runs[16] = {}, levels[16] = {}, n = 0, run = 0;
    for (int i = 0; i < count; i++) {
        if (values[i] == 0) {
            run++;
            continue;
        }
        runs[n] = run;
        levels[n] = values[i];
        n++;
        run = 0;
    }
    int base = band == kJxrBandLp ? 5 : 13;
    auto cls = [&](int i) { return i + 1 >= n ? 0 : runs[i + 1] == 0 ? 1 : 2; };
    int zeroRun = runs[0] == 0;
    int gt1 = std::abs(levels[0]) > 1;
    int next = cls(0);
    ctx.vlc[base + 3 * chroma].Encode(out, 4 * next + 2 * gt1 + zeroRun);
    int cont = zeroRun && next == 1;
    out.WriteBit(levels[0] < 0);
    if (gt1) WriteAbsLevel(out, ctx.vlc[base + 6 + cont], std::abs(levels[0]));
    int loc = start;
    if (!zeroRun) WriteRun(out, ctx, runs[0], 15 - loc);
    loc += runs[0] + 1;
    for (int i = 1; i < n; i++) {
        if (runs[i] > 0) WriteRun(out, ctx, runs[i], 15 - loc);
        loc += runs[i] + 1;
        next = cls(i);
        gt1 = std::abs(levels[i]) > 1;
        int index = 2 * next + gt1;
        if (loc < 15)
            ctx.vlc[base + 1 + 3 * chroma + cont].Encode(out, index);
        else if (loc == 15)
            WriteFixed(out, kIndexLastCode, 4, index);
        else
            out.WriteBit(static_cast<uint32_t>(gt1));
        cont &= next == 1 ? 1 : 0;
        out.WriteBit(levels[i] < 0);
        if (gt1) WriteAbsLevel(out, ctx.vlc[base + 6 + cont], std::abs(levels[i]));
    }
}

void JxrEncodePipeline::WriteRefinement(JxrStream& out, int32_t v, int bits) {
    uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
    uint32_t low = magnitude & ((1u << bits) - 1);
    out.WriteBits(low, bits);
    if ((magnitude >> bits) == 0 && low != 0) out.WriteBit(v < 0);
}

void JxrEncodePipeline::WriteFlexbits(JxrStream& out, int32_t v, int bits, int trim) {
    uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
    uint32_t refinement = (magnitude >> trim) & ((1u << (bits - trim)) - 1);
    out.WriteBits(refinement, bits - trim);
    if ((magnitude >> bits) == 0 && refinement != 0) out.WriteBit(v < 0);
}

// One DC value: the part above the model bits as a magnitude of one more, the low bits, the sign.
void JxrEncodePipeline::WriteDcValue(JxrStream& out, JxrAdaptiveVlc& vlc, int32_t v, int bits) {
    uint32_t magnitude = static_cast<uint32_t>(std::abs(v));
    uint32_t high = magnitude >> bits;
    if (high) WriteAbsLevel(out, vlc, static_cast<int>(high) + 1);
    if (bits) out.WriteBits(magnitude & ((1u << bits) - 1), bits);
    if (v) out.WriteBit(v < 0);
}

void JxrEncodePipeline::EncodeDc(JxrStream& out, EncPlane& p, const int32_t dc[16]) {
    JxrCodingContext& ctx = p.ctx;
    int counts[2] = {0, 0};
    if (IsColour(p.format)) {
        int symbol = 0;
        for (int c = 0; c < 3; c++) {
            bool significant = (std::abs(dc[c]) >> ctx.modelBits[kJxrBandDc][c > 0]) != 0;
            symbol |= significant ? 4 >> c : 0;
            counts[c > 0] += significant;
        }
        ctx.vlc[2].Encode(out, symbol);
        for (int c = 0; c < 3; c++) WriteDcValue(out, ctx.vlc[c ? 4 : 3], dc[c], ctx.modelBits[kJxrBandDc][c > 0]);
    } else {
        for (int c = 0; c < p.channels; c++) {
            int bits = ctx.modelBits[kJxrBandDc][c > 0];
            bool significant = (std::abs(dc[c]) >> bits) != 0;
            counts[c > 0] += significant;
            out.WriteBit(significant);
            WriteDcValue(out, ctx.vlc[3], dc[c], bits);
        }
    }
    JxrUpdateModel(ctx, kJxrBandDc, p.format, p.channels, counts[0], counts[1]);
    if (m_adapt) {
        ctx.vlc[3].Adapt();
        ctx.vlc[4].Adapt();
    }
}

void JxrEncodePipeline::EncodeLowpass(JxrStream& out, EncPlane& p, int32_t lp[16][16]) {
    JxrCodingContext& ctx = p.ctx;
    int format = p.format;
    bool sub = format == kJxrYuv420 || format == kJxrYuv422;
    int groups = IsColour(format) ? (format == kJxrYuv444 ? 3 : 2) : p.channels;
    // Values above the model bits, per group in coding order; the shared scan order adapts while
    // the groups are written, so each group is gathered just before it is written.
    int32_t coded[16][16];
    int codedCount[16] = {};
    auto gather = [&](int g) {
        int bits = ctx.modelBits[kJxrBandLp][g > 0];
        if (sub && g == 1) {
            int n = format == kJxrYuv420 ? 6 : 14;
            for (int i = 0; i < n; i++) {
                const uint8_t* slot = format == kJxrYuv420 ? kChroma420Order[i] : kChroma422Order[i];
                int32_t v = lp[slot[0]][slot[1]];
                coded[g][i] = v < 0 ? -(-v >> bits) : v >> bits;
            }
            codedCount[g] = n;
        } else {
            for (int pos = 1; pos < 16; pos++) {
                int32_t v = lp[g][ctx.scan[0][pos].order];
                coded[g][pos - 1] = v < 0 ? -(-v >> bits) : v >> bits;
            }
            codedCount[g] = 15;
        }
    };
    int pattern = 0;
    for (int g = 0; g < groups; g++) {
        gather(g);
        for (int i = 0; i < codedCount[g]; i++)
            if (coded[g][i]) {
                pattern |= 1 << g;
                break;
            }
    }
    if (IsColour(format)) {
        int full = groups == 3 ? 7 : 3;
        if (ctx.lpCountZero <= 0 || ctx.lpCountMax < 0) {
            int e = ctx.lpCountMax < ctx.lpCountZero ? full - pattern : pattern;
            if (e == 0) {
                out.WriteBit(0);
            } else if (e == 1) {
                out.WriteBit(1);
                out.WriteBits(0, groups - 1);
            } else {
                out.WriteBit(1);
                out.WriteBits(static_cast<uint32_t>(e), groups);
            }
        } else {
            out.WriteBits(static_cast<uint32_t>(pattern), groups);
        }
        ctx.lpCountZero = std::clamp(ctx.lpCountZero + (pattern == 0 ? -3 : 1), -8, 7);
        ctx.lpCountMax = std::clamp(ctx.lpCountMax + (pattern == full ? -3 : 1), -8, 7);
    } else {
        for (int c = 0; c < p.channels; c++) out.WriteBit((pattern >> c) & 1);
    }
    int counts[2] = {0, 0};
    for (int g = 0; g < groups; g++) {
        int bits = ctx.modelBits[kJxrBandLp][g > 0];
        bool joint = sub && g == 1;
        if (pattern & (1 << g)) {
            gather(g);
            int start = joint ? (format == kJxrYuv420 ? 10 : 2) : 1;
            WriteRunLevels(out, ctx, kJxrBandLp, g > 0, start, coded[g], codedCount[g]);
            for (int i = 0; i < codedCount[g]; i++) counts[g > 0] += coded[g][i] != 0;
            if (!joint) {
                JxrScanEntry* scan = ctx.scan[0];
                for (int pos = 1; pos < 16; pos++) {
                    if (!coded[g][pos - 1]) continue;
                    scan[pos].total++;
                    if (scan[pos].total > scan[pos - 1].total) std::swap(scan[pos], scan[pos - 1]);
                }
            }
        }
        if (bits) {
            if (joint) {
                int last = format == kJxrYuv420 ? 3 : 7;
                for (int k = 1; k <= last; k++) {
                    WriteRefinement(out, lp[1][k], bits);
                    WriteRefinement(out, lp[2][k], bits);
                }
            } else {
                for (int k = 1; k < 16; k++) WriteRefinement(out, lp[g][k], bits);
            }
        }
    }
    JxrUpdateModel(ctx, kJxrBandLp, format, p.channels, counts[0], counts[1]);
    if (m_adapt)
        for (int i = 5; i <= 12; i++) ctx.vlc[i].Adapt();
}

int JxrEncodePipeline::CodedPattern(EncPlane& p, int actual, const Tile& tile, int mx, int my, int channel) {
    JxrCodingContext& ctx = p.ctx;
    int blocks = p.blocks[channel];
    int cls = channel > 0 ? 1 : 0;
    int all = (1 << blocks) - 1;
    int coded = actual;
    if (ctx.hpState[cls] == 0) {
        bool left = mx > tile.col0, top = my > tile.row0;
        int leftBit = JxrCbpLeftBit(blocks);
        int topBit = JxrCbpTopBit(blocks);
        size_t index = static_cast<size_t>(my % 2) * p.mbWidth + mx;
        if (!left)
            coded ^= !top ? 1 : (p.cbp[channel][static_cast<size_t>((my + 1) % 2) * p.mbWidth + mx] >> topBit) & 1;
        else
            coded ^= (p.cbp[channel][index - 1] >> leftBit) & 1;
        coded = JxrPredictInnerCbp(coded, actual, blocks);
    } else if (ctx.hpState[cls] == 2) {
        coded ^= all;
    }
    JxrAdaptCbpState(ctx, cls, actual, blocks);
    p.cbp[channel][static_cast<size_t>(my % 2) * p.mbWidth + mx] = actual;
    return coded;
}

void JxrEncodePipeline::EncodeHighpassCbp(JxrStream& out, EncPlane& p, const Tile& tile, int mx, int my,
                                          int32_t hp[16][16 * 16]) {
    JxrCodingContext& ctx = p.ctx;
    int format = p.format;
    int actual[16] = {};
    for (int c = 0; c < p.channels; c++) {
        int bits = ctx.modelBits[kJxrBandHp][c > 0];
        for (int b = 0; b < p.blocks[c]; b++)
            for (int k = 1; k < 16; k++)
                if ((std::abs(hp[c][b * 16 + k]) >> bits) != 0) {
                    actual[c] |= 1 << b;
                    break;
                }
    }
    int loops = (format == kJxrNComponent || format == kJxrCmyk) ? p.channels : 1;
    int coded[16] = {};
    if (loops > 1) {
        for (int c = 0; c < p.channels; c++) coded[c] = CodedPattern(p, actual[c], tile, mx, my, c);
    } else {
        coded[0] = CodedPattern(p, actual[0], tile, mx, my, 0);
        if (IsColour(format)) {
            coded[1] = CodedPattern(p, actual[1], tile, mx, my, 1);
            coded[2] = CodedPattern(p, actual[2], tile, mx, my, 2);
        }
    }
    auto fourBlocks = [&](int mask, JxrAdaptiveVlc* vlc) {
        int ones = __builtin_popcount(static_cast<unsigned>(mask));
        int symbol = ones == 1 ? 0 : ones == 2 ? 1 : ones == 3 ? 2 : 3;
        if (vlc) vlc->Encode(out, symbol);
        if (ones == 1)
            out.WriteBits(static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask))), 2);
        else if (ones == 2)
            WriteFixed(out, kTwoOfFour, 6, mask);
        else if (ones == 3)
            out.WriteBits(static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(~mask & 0xF))), 2);
    };
    for (int i = 0; i < loops; i++) {
        int y = coded[i];
        int u = loops > 1 ? 0 : coded[1], v = loops > 1 ? 0 : coded[2];
        int chromaMask[4] = {};
        int quadrants = 0;
        for (int q = 0; q < 4; q++) {
            if (format == kJxrYuv444 && loops == 1) {
                chromaMask[q] = (((u >> (4 * q)) & 0xF) ? 1 : 0) | (((v >> (4 * q)) & 0xF) ? 2 : 0);
            } else if (format == kJxrYuv420) {
                chromaMask[q] = ((u >> q) & 1) | (((v >> q) & 1) << 1);
            } else if (format == kJxrYuv422) {
                int s = kChroma422Shift[q];
                chromaMask[q] = (((u >> s) & 5) ? 1 : 0) | (((v >> s) & 5) ? 2 : 0);
            }
            if (((y >> (4 * q)) & 0xF) || chromaMask[q]) quadrants |= 1 << q;
        }
        int ones = __builtin_popcount(static_cast<unsigned>(quadrants));
        ctx.cbpQuadrants.Encode(out, ones);
        if (ones == 1)
            out.WriteBits(static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(quadrants))), 2);
        else if (ones == 2)
            WriteFixed(out, kTwoOfFour, 6, quadrants);
        else if (ones == 3)
            out.WriteBits(static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(~quadrants & 0xF))), 2);
        for (int q = 0; q < 4; q++) {
            if (!(quadrants & (1 << q))) continue;
            int luma = (y >> (4 * q)) & 0xF;
            int code = 0;
            while (kCbpPatternOut[code] != luma) code++;
            int cls = 5;
            for (int c = 0; c < 6; c++)
                if (code >= kCbpClassOffset[c] && code < kCbpClassOffset[c] + (1 << kCbpClassBits[c]) &&
                    (c != 0 || code == 0))
                    cls = c;
            int cm = chromaMask[q];
            if (!cm) {
                ctx.cbpBlocks.Encode(out, cls - 1);
            } else {
                ctx.cbpBlocks.Encode(out, cls >= 3 ? 8 : cls + 5);
                WriteFixed(out, kChromaPresence, 3, cm);
                if (cls >= 3) WriteFixed(out, kClassExtension, 3, cls);
            }
            if (kCbpClassBits[cls])
                out.WriteBits(static_cast<uint32_t>(code - kCbpClassOffset[cls]), kCbpClassBits[cls]);
            for (int k = 0; k < 2 && (format == kJxrYuv444 || format == kJxrYuv422) && loops == 1; k++) {
                if (!(cm & (1 << k))) continue;
                int src = k == 0 ? u : v;
                if (format == kJxrYuv444)
                    fourBlocks((src >> (4 * q)) & 0xF, &ctx.vlc[1]);
                else
                    WriteFixed(out, kChroma422Block, 3, (src >> kChroma422Shift[q]) & 5);
            }
        }
    }
    memcpy(m_pattern, actual, sizeof actual);
}

void JxrEncodePipeline::EncodeHighpass(JxrStream& out, EncPlane& p, int hpMode, int32_t hp[16][16 * 16],
                                       const int* pattern, bool flexbits) {
    JxrCodingContext& ctx = p.ctx;
    JxrScanEntry* scan = ctx.scan[hpMode == 1 ? 2 : 1];
    int counts[2] = {0, 0};
    JxrImage* im = p.image;
    int trim = im->m_trimFlexBits;
    for (int c = 0; c < p.channels; c++) {
        int chroma = c > 0;
        int bits = ctx.modelBits[kJxrBandHp][chroma];
        for (int b = 0; b < p.blocks[c]; b++) {
            const int32_t* coeff = &hp[c][b * 16];
            if (pattern[c] & (1 << b)) {
                int32_t coded[15];
                for (int pos = 1; pos < 16; pos++) {
                    int32_t v = coeff[scan[pos].order];
                    coded[pos - 1] = v < 0 ? -(-v >> bits) : v >> bits;
                }
                WriteRunLevels(out, ctx, kJxrBandHp, chroma, 1, coded, 15);
                for (int pos = 1; pos < 16; pos++) {
                    if (!coded[pos - 1]) continue;
                    counts[chroma]++;
                    scan[pos].total++;
                    if (scan[pos].total > scan[pos - 1].total) std::swap(scan[pos], scan[pos - 1]);
                }
            }
            if (flexbits && bits > trim)
                for (int k = 1; k < 16; k++) WriteFlexbits(out, coeff[k], bits, trim);
        }
    }
    JxrUpdateModel(ctx, kJxrBandHp, p.format, p.channels, counts[0], counts[1]);
    if (m_adapt) {
        for (int i = 13; i <= 20; i++) ctx.vlc[i].Adapt();
        ctx.cbpQuadrants.Adapt();
        ctx.cbpBlocks.Adapt();
    }
}

// The flexbits of one macroblock: the bits of its predicted highpass coefficients below the model
// bits the highpass packet coded them with.
void JxrEncodePipeline::EncodeFlexbits(JxrStream& out, EncPlane& p, size_t index, int32_t hp[16][16 * 16]) {
    int trim = p.image->m_trimFlexBits;
    for (int c = 0; c < p.channels; c++) {
        int bits = p.hpBits[index * 2 + (c > 0)];
        if (bits <= trim) continue;
        const int32_t* coeff = hp[c];
        for (int b = 0; b < p.blocks[c]; b++, coeff += 16)
            for (int k = 1; k < 16; k++) WriteFlexbits(out, coeff[k], bits, trim);
    }
}

// One macroblock's bands: all of them (kPacketAll), or the one band of a frequency-ordered packet.
void JxrEncodePipeline::EncodeMacroblock(JxrStream& out, EncPlane& p, const Tile& tile, int mx, int my, int packet) {
    JxrCodingContext& ctx = p.ctx;
    int colInTile = mx - tile.col0;
    m_adapt = colInTile % 16 == 0 || colInTile == tile.width - 1;
    if (colInTile % 16 == 0) ctx.ResetTotals();
    size_t index = p.Mb(Pos4Slot(), mx);
    int channels = p.channels;
    int format = p.format;
    bool left = mx > tile.col0, top = my > tile.row0;
    auto lpOf = [&](int c, size_t i) { return &p.lp[c][i * 16]; };
    auto above = [&](int c, int x) { return &p.lpAbove[c][static_cast<size_t>(x) * 16]; };
    // DC prediction mode from the neighbours' quantised DC values.
    int mode;
    if (!left && !top) {
        mode = 3;
    } else if (!left) {
        mode = 1;
    } else if (!top) {
        mode = 0;
    } else {
        size_t l = index - 1;
        auto t = [&](int c) { return above(c, mx)[0]; };
        auto tl = [&](int c) { return above(c, mx - 1)[0]; };
        int strH, strV;
        if (format == kJxrYOnly || format == kJxrNComponent) {
            strH = std::abs(tl(0) - lpOf(0, l)[0]);
            strV = std::abs(tl(0) - t(0));
        } else {
            int scale = format == kJxrYuv420 ? 8 : format == kJxrYuv422 ? 4 : 2;
            strH = std::abs(tl(0) - lpOf(0, l)[0]) * scale + std::abs(tl(1) - lpOf(1, l)[0]) +
                   std::abs(tl(2) - lpOf(2, l)[0]);
            strV = std::abs(tl(0) - t(0)) * scale + std::abs(tl(1) - t(1)) + std::abs(tl(2) - t(2));
        }
        mode = strH * 4 < strV ? 1 : strV * 4 < strH ? 0 : 2;
    }
    bool sub = format == kJxrYuv420 || format == kJxrYuv422;
    int32_t lp[16][16];
    int32_t dc[16];
    for (int c = 0; c < channels; c++) {
        memcpy(lp[c], lpOf(c, index), sizeof lp[c]);
        int32_t pred = 0;
        if (mode == 0)
            pred = lpOf(c, index - 1)[0];
        else if (mode == 1)
            pred = above(c, mx)[0];
        else if (mode == 2) {
            int32_t a = lpOf(c, index - 1)[0], b = above(c, mx)[0];
            pred = (sub && c > 0) ? (a + b + 1) >> 1 : (a + b) >> 1;
        }
        dc[c] = lp[c][0] - pred;
        lp[c][0] = dc[c];
    }
    // Lowpass prediction (every macroblock uses quantiser set 0).
    if (mode == 0) {
        for (int c = 0; c < channels; c++) {
            const int32_t* L = lpOf(c, index - 1);
            if (c > 0 && format == kJxrYuv420) {
                lp[c][1] -= L[1];
            } else if (c > 0 && format == kJxrYuv422) {
                lp[c][1] -= L[1];
                lp[c][4] -= L[4];
                lp[c][5] -= L[5];
            } else {
                for (int k = 1; k <= 3; k++) lp[c][k] -= L[k];
            }
        }
    } else if (mode == 1) {
        for (int c = 0; c < channels; c++) {
            const int32_t* T = above(c, mx);
            if (c > 0 && format == kJxrYuv420) {
                lp[c][2] -= T[2];
            } else if (c > 0 && format == kJxrYuv422) {
                lp[c][2] -= T[6];
                lp[c][4] -= T[4];
                lp[c][6] -= lpOf(c, index)[2];
            } else {
                for (int k = 4; k <= 12; k += 4) lp[c][k] -= T[k];
            }
        }
    }
    // Highpass prediction direction from the unpredicted lowpass coefficients.
    const int32_t* y = lpOf(0, index);
    int strH = std::abs(y[1]) + std::abs(y[2]) + std::abs(y[3]);
    int strV = std::abs(y[4]) + std::abs(y[8]) + std::abs(y[12]);
    if (format != kJxrYOnly && format != kJxrNComponent) {
        const int32_t* u = lpOf(1, index);
        const int32_t* v = lpOf(2, index);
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
    int hpMode = strH * 4 < strV ? 1 : strV * 4 < strH ? 0 : 2;
    // Highpass prediction inside the macroblock, from unpredicted neighbours.
    int32_t(*hp)[16 * 16] = m_hp;
    for (int c = 0; c < channels; c++) {
        int blocks = p.blocks[c];
        int bw = blocks == 16 ? 4 : 2, bh = blocks / bw;
        const int32_t* src = &p.hp[c][index * blocks * 16];
        memcpy(hp[c], src, static_cast<size_t>(blocks) * 16 * sizeof(int32_t));
        auto bitOf = [&](int r, int col) { return blocks == 16 ? kJxrBlockRaster[r * bw + col] : r * bw + col; };
        if (hpMode == 0) {
            for (int r = 0; r < bh; r++)
                for (int col = 1; col < bw; col++)
                    for (int k = 1; k <= 3; k++) hp[c][bitOf(r, col) * 16 + k] -= src[bitOf(r, col - 1) * 16 + k];
        } else if (hpMode == 1) {
            for (int r = 1; r < bh; r++)
                for (int col = 0; col < bw; col++)
                    for (int k = 4; k <= 12; k += 4) hp[c][bitOf(r, col) * 16 + k] -= src[bitOf(r - 1, col) * 16 + k];
        }
    }
    bool all = packet == kPacketAll;
    int bands = p.image->m_bandsPresent;
    if (all || packet == kJxrBandDc) EncodeDc(out, p, dc);
    if (bands == kJxrBandsDcOnly) return;
    if (all || packet == kJxrBandLp) EncodeLowpass(out, p, lp);
    if (bands >= kJxrBandsNoHp) return;
    if (all || packet == kJxrBandHp) {
        p.hpBits[p.HpBitsIndex(mx, my) * 2] = static_cast<uint8_t>(ctx.modelBits[kJxrBandHp][0]);
        p.hpBits[p.HpBitsIndex(mx, my) * 2 + 1] = static_cast<uint8_t>(ctx.modelBits[kJxrBandHp][1]);
        EncodeHighpassCbp(out, p, tile, mx, my, hp);
        int pattern[16];
        memcpy(pattern, m_pattern, sizeof pattern);
        EncodeHighpass(out, p, hpMode, hp, pattern, all && bands == kJxrBandsAll);
    }
    if (packet == kPacketFlex) EncodeFlexbits(out, p, p.HpBitsIndex(mx, my), hp);
}

// A spatial tile is one packet of every band; a frequency-ordered tile is one packet per band
// present (DC, lowpass, highpass, flexbits), each indexed, with coding contexts of its own.
void JxrEncodePipeline::EncodeTile(JxrStream& out, const Tile& tile, int tileRow, int tileColumn,
                                   std::vector<uint64_t>& offsets) {
    JxrImage* im = m_image;
    bool frequency = im->FrequencyMode();
    int packets = frequency ? 4 - im->m_bandsPresent : 1;
    for (int packet = 0; packet < packets; packet++) {
        offsets.push_back(static_cast<uint64_t>(out.Length()));
        out.WriteBits(0x00, 8);
        out.WriteBits(0x00, 8);
        out.WriteBits(0x01, 8);
        out.WriteBits(0x00, 8);
        if ((im->m_header2 & 0x10) && (!frequency || packet == kPacketFlex)) out.WriteBits(im->m_trimFlexBits, 4);
        for (int i = 0; i < m_planeCount; i++) m_planes[i].ctx.Reset(IsColour(m_planes[i].format));
        for (int my = tile.row0; my < tile.row0 + tile.height && im->m_status == 0; my++) {
            // The first pass over a tile row moves the window; the others read the stored rows.
            im->ProcessMacroblockRow(static_cast<uint32_t>(tileColumn), static_cast<uint32_t>(tileRow),
                                     static_cast<uint32_t>(my - tile.row0), packet == 0 ? 1 : 0);
            for (int mx = tile.col0; mx < tile.col0 + tile.width; mx++) {
                for (int i = 0; i < m_planeCount && im->m_status == 0; i++)
                    EncodeMacroblock(out, m_planes[i], tile, mx, my, frequency ? packet : kPacketAll);
            }
        }
        out.FlushBits();
    }
}

int32_t JxrEncodePipeline::Encode(JxrContainer* container) {
    JxrImage* im = m_image;
    if (Prepare() < 0) return im->m_status;
    if (im->m_header2 & 1) {
        // The alpha plane: a Y-only copy of the primary's settings with channel 0's quantisers.
        JxrWindow window = {1, static_cast<uint8_t>(im->m_marginTop), static_cast<uint8_t>(im->m_marginLeft),
                            static_cast<uint8_t>(im->m_marginBottom), static_cast<uint8_t>(im->m_marginRight)};
        JxrImage* alpha = JxrImage::CreateForEncode(im->m_widthMinus1 + 1, im->m_heightMinus1 + 1, &window);
        if (!alpha) return im->Fail(kJxrNoMemory);
        JxrImage* keep = alpha;
        memcpy(static_cast<void*>(alpha), static_cast<const void*>(im), sizeof(JxrImage));
        alpha = keep;
        alpha->m_state = nullptr;
        alpha->m_alphaPlane = nullptr;
        alpha->m_primary = 0;
        alpha->m_tileArraysOwned = false;
        alpha->m_tileWidths = alpha->m_tileHeights = nullptr;
        alpha->m_index = nullptr;
        alpha->m_internalColorFormat = kJxrYOnly;
        alpha->m_channels = 1;
        alpha->m_dcMode = alpha->m_lpMode = alpha->m_hpMode = kJxrQuantUniform;
        alpha->m_pipeline = nullptr;
        im->m_alphaPlane = alpha;
        m_planeCount = 2;
    }
    // Later tile columns and the bands after the first read their rows from the whole-image store.
    m_store = im->m_tileColumns > 1 || im->FrequencyMode();
    m_edgeColumn.assign(im->m_extendedWidth / 16 + 1, 0);
    m_edgeRow.assign(im->m_extendedHeight / 16 + 1, 0);
    m_edgeColumn.front() = m_edgeColumn.back() = 1;
    if (im->m_hardTiling) {
        for (uint32_t t = 1; t < im->m_tileColumns; t++) m_edgeColumn[m_tileWidths[im->m_tileColumns + t]] = 1;
        for (uint32_t t = 1; t < im->m_tileRows; t++) m_edgeRow[m_tileHeights[im->m_tileRows + t]] = 1;
    }
    size_t words = 0;
    for (int i = 0; i < m_planeCount; i++) {
        if (SetupPlane(m_planes[i], i == 0 ? im : im->m_alphaPlane) < 0) return im->Fail(m_planes[i].image->m_status);
        words += m_planes[i].Words();
    }
    im->m_encodeStoreBytes = words * 4;
    JxrStream main;
    WriteImageHeader(main);
    for (int i = 0; i < m_planeCount; i++)
        if (WritePlaneHeader(main, m_planes[i].image) < 0) return im->Fail(m_planes[i].image->m_status);
    JxrStream tiles;
    std::vector<uint64_t> offsets;
    for (uint32_t tr = 0; tr < im->m_tileRows; tr++) {
        for (uint32_t tc = 0; tc < im->m_tileColumns; tc++) {
            Tile tile{static_cast<int>(m_tileWidths[im->m_tileColumns + tc]),
                      static_cast<int>(m_tileHeights[im->m_tileRows + tr]), static_cast<int>(m_tileWidths[tc]),
                      static_cast<int>(m_tileHeights[tr])};
            EncodeTile(tiles, tile, static_cast<int>(tr), static_cast<int>(tc), offsets);
        }
    }
    if (im->m_status < 0) return im->m_status;
    if (im->HasIndexTable()) {
        main.WriteBits(0x00, 8);
        main.WriteBits(0x01, 8);
        for (uint64_t offset : offsets) main.WriteVlw(offset);
    }
    main.WriteVlw(4);
    main.WriteBits(im->m_profile, 8);
    main.WriteBits(im->m_level, 8);
    main.WriteBits(0, 15);
    main.WriteBits(1, 1);
    main.FlushBits();
    main.FinishWriter();
    main.WriteBytes(tiles.Data(), tiles.Length());
    if (main.OutOfMemory() || tiles.OutOfMemory()) return im->Fail(kJxrNoMemory);
    JxrStream& stream = container->Stream();
    stream.WriteBytes(main.Data(), main.Length());
    return stream.OutOfMemory() ? im->Fail(kJxrNoMemory) : 0;
}

int32_t JxrImage::Encode(JxrContainer* container) {
    if (m_status < 0) return m_status;
    if (!container) return Fail(kJxrMalformed);
    JxrEncodePipeline pipeline(this);
    PipelineScope scope(this, &pipeline);
    return pipeline.Encode(container);
}

void JxrImage::ProcessMacroblockRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile, int run) {
    if (m_status < 0 || !m_pipeline) return;
    m_pipeline->ProcessRow(static_cast<int>(tileColumn), static_cast<int>(tileRow), static_cast<int>(rowInTile), run);
}

void JxrImage::StoreRow(int row) {
    if (m_status == 0 && m_pipeline) m_pipeline->StoreRow(row);
}

void JxrImage::LoadRow(int row) {
    if (m_status == 0 && m_pipeline) m_pipeline->LoadRow(row);
}

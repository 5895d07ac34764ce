// One JPEG XR codestream: its header, coding parameters, buffers and the caller's callbacks.
// A handle is created, configured, used for one decode or one encode and destroyed; its status is
// sticky: once negative, every operation does nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class JxrContainer;
class JxrImage;
struct JxrPlaneState;
class JxrEncodePipeline;

// Called once per macroblock of the extended image with 16x16 pixels of 32-bit samples.
typedef void (*JxrBlockOutput)(JxrImage* image, int mbColumn, int mbRow, const int32_t* block);
// Called by the encoder once per macroblock; the caller fills the block.
typedef void (*JxrBlockInput)(JxrImage* image, int mbColumn, int mbRow, int32_t* block);

struct JxrWindow {
    uint8_t given;
    uint8_t top;
    uint8_t left;
    uint8_t bottom;
    uint8_t right;
};

// Colour-format and bit-depth codes of the codestream header.
enum : int {
    kJxrYOnly = 0,
    kJxrYuv420 = 1,
    kJxrYuv422 = 2,
    kJxrYuv444 = 3,
    kJxrCmyk = 4,
    kJxrCmykDirect = 5,
    kJxrNComponent = 6,
    kJxrRgb = 7,
    kJxrRgbe = 8,
};
enum : int {
    kJxrBd1White1 = 0,
    kJxrBd8 = 1,
    kJxrBd16 = 2,
    kJxrBd16S = 3,
    kJxrBd16F = 4,
    kJxrBd32S = 6,
    kJxrBd32F = 7,
    kJxrBd5 = 8,
    kJxrBd10 = 9,
    kJxrBd565 = 10,
    kJxrBd1Black1 = 15,
};

struct JxrQuantizers {
    uint8_t dc[16];
    uint8_t lp[16][16];
    uint8_t hp[16][16];
    uint8_t lpCount;
    uint8_t hpCount;
    uint8_t lpUsesDc;
    uint8_t hpUsesLp;
};

class JxrImage {
public:
    static constexpr int kMaxTiles = 4096;

    static JxrImage* CreateForDecode();
    static JxrImage* CreateForEncode(uint32_t width, uint32_t height, JxrWindow* window);
    static void Destroy(JxrImage* image);
    int32_t Status() const { return m_status; }

    void SetBlockOutput(JxrBlockOutput fn) { m_output = fn; }
    // Hands a finished macroblock to the output callback, when one is set; a truncated
    // codestream still hands out the rows it decoded.
    void EmitBlock(int mbColumn, int mbRow, const int32_t* block) {
        if (m_output != nullptr) m_output(this, mbColumn, mbRow, block);
    }
    void SetBlockInput(JxrBlockInput fn) { m_input = fn; }
    void SetUserData(void* p) { m_userData = p; }
    void* UserData() const { return m_userData; }
    // -1 selects every row; a row outside the codestream's tile rows fails the handle.
    void SelectTileRow(int32_t row);

    // Decoding.
    void ConfigureFromContainer(int pixelFormatIndex, uint32_t width, uint32_t height, uint32_t alphaOffset,
                                int imageBandPresence, int alphaBandPresence, int separateAlphaCodestream);
    int32_t Decode(const uint8_t* data, int32_t length, int headerOnly);
    // Decoding steps: the plane's coefficient and sample store, and the index table of `entries`
    // tile offsets; 0, or the failure status (-6 when the memory cannot be had).
    int32_t AllocateImageStore();
    // Bytes of the coefficient, DC and sample windows of both planes in the last decode or encode:
    // a few macroblock rows, fixed by the width and the tiling, not by the height (plus the
    // whole-image store of frequency mode, and of an encode with several tile columns).
    size_t StoreBytes() const;
    int32_t AllocateIndexTable(uint64_t entries);
    uint32_t Width() const { return m_status < 0 ? 0 : m_widthMinus1 + 1; }
    uint32_t Height() const { return m_status < 0 ? 0 : m_heightMinus1 + 1; }
    uint32_t ExtendedWidth() const { return m_status < 0 ? 0 : m_extendedWidth; }
    uint32_t ExtendedHeight() const { return m_status < 0 ? 0 : m_extendedHeight; }
    int ChannelCount() const { return m_status < 0 ? 0 : m_channels; }
    int HasAlphaPlane() const { return m_status < 0 ? 0 : m_header2 & 1; }
    int IsTiled() const { return m_status < 0 ? 0 : m_header1 >> 7; }
    uint32_t TileColumnCount() const { return m_status < 0 ? 0 : m_tileColumns; }
    uint32_t TileRowCount() const { return m_status < 0 ? 0 : m_tileRows; }
    int OutputBitDepth() const { return m_status < 0 ? 0 : m_header3 & 0xF; }

    // Encoding settings.
    void SetInternalColorFormat(int format, int channels);
    void SetOutputColorFormat(int format);
    void SetOutputBitDepth(int code);
    void SetBandsPresent(int code);
    void SetFrequencyMode(int flag);
    void SetIndexTable(int flag);
    void SetTiling(int flag);
    void SetTileColumns(uint32_t n);
    void SetTileRows(uint32_t n);
    void SetTileWidths(uint32_t* array);
    void SetTileHeights(uint32_t* array);
    void SetOverlapMode(int mode);
    void SetHardTiling(int flag) {
        if (m_status == 0) m_hardTiling = flag;
    }
    void SetTrimFlexBits(int n);
    void SetAlphaPlane(int flag);
    void SetLongWord(int flag);
    void SetProfile(int p);
    void SetLevel(int l);
    void SetUniformQuantizer(int q);
    void SetChannelQuantizers(const uint8_t q[16]);
    void SetLosslessQuantizers();
    void SetContainerPixelFormat(int index) {
        if (m_status == 0) m_containerPixelFormat = index;
    }
    uint32_t TileWidth(uint32_t i) const;
    uint32_t TileHeight(uint32_t i) const;
    int32_t Encode(JxrContainer* container);
    // Encoding steps, while Encode runs: prepares macroblock row `rowInTile` of the tile for coding
    // in both planes (`run` 1 moves the window at tile column 0, else the row comes from the
    // whole-image store), and copies the row ready for coding to and from that store.
    void ProcessMacroblockRow(uint32_t tileColumn, uint32_t tileRow, uint32_t rowInTile, int run);
    void StoreRow(int row);
    void LoadRow(int row);

    // Record fields, shared by the decoder and the encoder.
    int32_t m_status = 0;
    uint32_t m_widthMinus1 = 0;
    uint32_t m_heightMinus1 = 0;
    uint32_t m_extendedWidth = 0;
    uint32_t m_extendedHeight = 0;
    uint16_t m_marginTop = 0, m_marginLeft = 0, m_marginBottom = 0, m_marginRight = 0;
    uint8_t m_header1 = 0;
    uint8_t m_header2 = 0x80;
    uint8_t m_header3 = 0;
    int32_t m_hardTiling = 0;
    int m_externalColorFormat = 0;
    uint8_t m_profile = 0;
    uint8_t m_level = 0;
    uint8_t m_trimFlexBits = 0;

    // Image plane.
    uint8_t m_internalColorFormat = 0;
    uint8_t m_channels = 0;
    uint8_t m_bandsPresent = 0;
    uint8_t m_centerX = 0, m_centerY = 0;
    uint8_t m_shiftBits = 0, m_mantissa = 0, m_expBias = 0;
    uint8_t m_planeFlags = 1;  // bit 0 scaled, 1 DC uniform, 2 LP uses DC, 3 LP uniform, 4 HP uses LP, 5 HP uniform
    JxrQuantizers m_quant = {};
    int32_t m_dcMode = 0, m_lpMode = 0, m_hpMode = 0;

    // Tiling.
    uint32_t m_tileColumns = 0;
    uint32_t m_tileRows = 0;
    uint32_t* m_tileWidths = nullptr;  // count sizes in macroblocks, then count starts
    uint32_t* m_tileHeights = nullptr;
    bool m_tileArraysOwned = false;
    int32_t m_selectedTileRow = -1;
    uint32_t m_indexCount = 0;
    uint64_t* m_index = nullptr;

    // Container facts.
    uint32_t m_containerWidth = 0;
    uint32_t m_containerHeight = 0;
    bool m_separateAlpha = false;
    bool m_formatAlpha = false;
    uint8_t m_formatBitDepth = 0;
    uint8_t m_formatColor = 0;
    uint8_t m_formatChannels = 0;
    uint8_t m_imageBands = 0;
    uint8_t m_alphaBands = 0;
    bool m_decodesSeparateAlpha = false;
    bool m_configured = false;
    int m_containerPixelFormat = 0;

    // Caller links.
    JxrBlockOutput m_output = nullptr;
    JxrBlockInput m_input = nullptr;
    void* m_userData = nullptr;
    JxrImage* m_alphaPlane = nullptr;
    int m_primary = 1;

    // Coding state of this plane (decoder or encoder), owned.
    JxrPlaneState* m_state = nullptr;
    // The encoder's rows: the pipeline while Encode runs, its row counter within the tile row
    // (from -5 while the window fills) and the bytes its windows took.
    JxrEncodePipeline* m_pipeline = nullptr;
    int32_t m_rowCounter = -5;
    size_t m_encodeStoreBytes = 0;

    bool Scaled() const { return m_planeFlags & 1; }
    int OverlapMode() const { return m_header1 & 3; }
    bool FrequencyMode() const { return m_header1 & 0x40; }
    bool HasIndexTable() const { return m_header1 & 4; }
    int32_t Fail(int32_t status) {
        if (m_status == 0) m_status = status;
        return m_status;
    }

private:
    JxrImage() = default;
    ~JxrImage();
    friend struct JxrImageAccess;
};

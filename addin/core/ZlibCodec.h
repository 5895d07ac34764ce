#pragma once
// The screen codec's block grid, shared by its decoders and its encoder. A frame is a grid of
// rectangular blocks, each a zlib record or marked unchanged, so a receiver keeps the last content
// of every block. Version 1 (codec id 3) sends whole blocks; version 2 (codec id 6) adds partial
// blocks, priming with the block's previous content, palette coding and a colour table.
//
// Frame: byte 0 frame type (high nibble) and codec id; two big-endian 16-bit fields of block size
// / 16 - 1 (4 bits) and image size (12 bits), width then height; version 2 a flags byte (bit 0 a
// colour table follows, bit 1 a second block set follows); then one record per block, rows from
// the bottom of the image up, each row left to right. Block pixels are blue, green, red, lines
// bottom-up. Every length read is checked against the frame: bad data fails the frame, it never
// reads past it.

#include <cstdint>
#include <vector>

class BlockedCodec {
public:
    static constexpr int32_t kCodecScreen = 3;
    static constexpr int32_t kCodecScreen2 = 6;
    static constexpr int32_t kDefaultBlockSize = 64;
    static constexpr int32_t kPaletteEntries = 128;
    static constexpr int32_t kColorTableBytes = kPaletteEntries * 3;

    // Version 2 block format bits.
    static constexpr uint8_t kFormatPrimed = 0x01;
    static constexpr uint8_t kFormatZlib = 0x02;
    static constexpr uint8_t kFormatPartial = 0x04;
    static constexpr uint8_t kFormatColorMask = 0x18;
    static constexpr uint8_t kFormatPalette = 0x10;
    static constexpr uint8_t kFormatReferenceMask = kFormatPrimed | kFormatZlib | kFormatPartial;

    // Version 2 frame flags.
    static constexpr uint8_t kFlagColorTable = 0x01;
    static constexpr uint8_t kFlagCompound = 0x02;

    struct Block {
        // Decoded pixels; pixels.size() is the buffer's capacity.
        std::vector<uint8_t> pixels;
        int32_t decodedLength = 0;
        // The last plain (neither primed nor partial) record: its pixels and, when palette-coded,
        // its coded bytes.
        std::vector<uint8_t> reference;
        std::vector<uint8_t> referencePalette;
        int32_t height = 0;
        int32_t width = 0;
        // In a full bottom-up image of 3 bytes per pixel, and that image's line length.
        int64_t imageOffset = 0;
        int32_t imageLineBytes = 0;
        uint8_t format = 0;
        uint8_t rowStart = 0;
        uint8_t rowCount = 0;
        bool decodedThisPass = false;
        // The encoder's.
        std::vector<uint8_t> compressed;
        int32_t compressedLength = 0;
        int64_t lastChangeCount = 0;
        bool changed = false;

        int32_t ByteSize() const { return width * height * 3; }
    };

    BlockedCodec();
    virtual ~BlockedCodec();
    BlockedCodec(const BlockedCodec&) = delete;
    BlockedCodec& operator=(const BlockedCodec&) = delete;

    // zlib's uncompress of a zlib-format stream into at most *outLength bytes; the produced
    // length comes back in *outLength. The base class answers failure: only decoders inflate.
    virtual bool Decompress(uint8_t* out, int32_t* outLength, const uint8_t* data, int32_t length);

    // ceiling(size / blockSize); the remainder out.
    static int32_t BlockCount(int32_t size, int32_t blockSize, int32_t* remainder);
    // 64 below 512 pixels, else 128.
    static int32_t BlockSizeFor(int32_t dimension);
    // The pixel buffer a block of the grid gets, and the scratch buffer of a geometry.
    static int32_t BlockCapacity(int32_t blockWidth, int32_t blockHeight);
    static int32_t ScratchSize(int32_t blockWidth, int32_t blockHeight);

    // The grid for the stored image size, every block empty.
    bool AllocateBlocks(int32_t blockWidth, int32_t blockHeight);
    // True at once when the grid already has this geometry.
    bool SetImageGeometry(int32_t width, int32_t height, int32_t blockWidth, int32_t blockHeight);
    // A whole frame (from its first byte): bytes of block data consumed, or -1.
    int32_t UnpackFrame(const uint8_t* frame, int32_t length, int32_t codec);
    // One block set: bytes consumed, or -1.
    int32_t UnpackBlock(const uint8_t* data, int32_t length, int32_t codec);
    // Null (and a trace) outside the grid.
    Block* GetBlock(int32_t row, int32_t column);
    const Block* GetBlock(int32_t row, int32_t column) const;
    // The image into 32-bit rows, top row first: blue, green, red, 255; blocks (or the part of a
    // block) that never received pixels opaque black.
    void DrawToBitmap(uint8_t* bits, int32_t rowBytes) const;
    void FreeBlocks();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t blockWidth() const { return m_blockWidth; }
    int32_t blockHeight() const { return m_blockHeight; }
    int32_t columns() const { return m_columns; }
    int32_t rows() const { return m_rows; }
    bool hasBlocks() const { return !m_blocks.empty(); }
    // 0x00RRGGBB.
    uint32_t ColorTableEntry(int32_t index) const;

protected:
    // For a new geometry: the scratch buffer is dropped and sized anew.
    void ResetScratch(int32_t blockWidth, int32_t blockHeight);
    void StoreImageSize(int32_t width, int32_t height) { m_width = width, m_height = height; }

private:
    int32_t ReadColorTable(const uint8_t* record, int32_t remaining);
    bool DecodeBlockRecord(Block* block, const uint8_t* data, int32_t length);
    bool InflateWithReference(Block* block, const uint8_t* data, int32_t length);
    // Palette codes into blue, green, red; *room in: the output's size, out: bytes written.
    void ExpandPaletteData(uint8_t* out, int32_t* room, const uint8_t* in, int32_t inLength, uint8_t format);
    void EnsureTables();
    void ClearDecodedFlags();

    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_blockWidth = kDefaultBlockSize;
    int32_t m_blockHeight = kDefaultBlockSize;
    int32_t m_columns = 0;
    int32_t m_rows = 0;
    std::vector<Block> m_blocks;
    std::vector<uint32_t> m_colorTable;
    std::vector<uint32_t> m_expansion;
    std::vector<uint8_t> m_scratch;
    int32_t m_scratchSize = 0;
};

// A block set's inflater: zlib's uncompress, for the decoders.
class InflatingBlockedCodec : public BlockedCodec {
public:
    bool Decompress(uint8_t* out, int32_t* outLength, const uint8_t* data, int32_t length) override;
};

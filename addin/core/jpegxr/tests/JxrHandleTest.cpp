// The container reader and writer, the pixel-format table and the image handle's rules; the
// faults fixed here: the tile row selection is bounds-checked, sizes are checked in 64 bits before
// any allocation, and a truncated codestream reports -4 after handing out the rows it decoded.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/jpegxr/JxrCodec.h"
#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/JxrPixelFormat.h"
#include "core/jpegxr/JxrStream.h"
#include "core/jpegxr/testing/JxrTestSupport.h"

namespace {

struct Tag {
    uint16_t tag, type;
    uint32_t count, value;
};

// A container with one directory at offset 8 and the given entries (extra bytes follow it).
std::vector<uint8_t> Container(const std::vector<Tag>& tags, const std::vector<uint8_t>& extra = {}) {
    std::vector<uint8_t> out = {0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0};
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; i++) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le(static_cast<uint32_t>(tags.size()), 2);
    for (const Tag& t : tags) {
        le(t.tag, 2);
        le(t.type, 2);
        le(t.count, 4);
        le(t.value, 4);
    }
    le(0, 4);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

int32_t ParseStatus(const std::vector<uint8_t>& file, int32_t* sticky = nullptr) {
    JxrContainer* c = JxrContainer::Create();
    int32_t result = c->Parse(file.data(), static_cast<int32_t>(file.size()));
    if (sticky) *sticky = c->Status();
    JxrContainer::Destroy(c);
    return result;
}

TEST(JxrContainer, ParseRefusesWhatTheFormatForbids) {
    int32_t sticky = 0;
    const std::vector<uint8_t> three = {0x49, 0x49, 0xBC};
    EXPECT_EQ(ParseStatus(three, &sticky), kJxrNotJxr);
    EXPECT_EQ(sticky, kJxrNotJxr);
    const std::vector<uint8_t> tiff = {0x49, 0x49, 0x2A, 0x00, 8, 0, 0, 0};
    EXPECT_EQ(ParseStatus(tiff, &sticky), kJxrNotJxr);
    EXPECT_EQ(sticky, 0);
    std::vector<uint8_t> atEnd = {0x49, 0x49, 0xBC, 0x01, 8, 0, 0, 0};
    EXPECT_EQ(ParseStatus(atEnd), kJxrMalformed);
    std::vector<uint8_t> odd = {0x49, 0x49, 0xBC, 0x01, 9, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ParseStatus(odd), kJxrMalformed);
    EXPECT_EQ(ParseStatus(Container({{kJxrTagImageWidth, 4, 1, 1}, {kJxrTagPixelFormat, 4, 1, 1}})), kJxrMalformed);
    EXPECT_EQ(ParseStatus(Container({{kJxrTagAlphaOffset, 4, 1, 1}})), kJxrMalformed);
    EXPECT_EQ(ParseStatus(Container({{kJxrTagAlphaOffset, 4, 1, 1}, {kJxrTagAlphaByteCount, 4, 1, 1}})), 0);
    EXPECT_EQ(ParseStatus(Container({{kJxrTagAlphaBandPresence, 1, 1, 1}})), kJxrMalformed);
    EXPECT_EQ(ParseStatus(Container({{0x010E, 2, 4, 'a' | 'b' << 8}})), kJxrMalformed);
    EXPECT_EQ(ParseStatus(Container({{0x010E, 2, 4, 'a' | 'b' << 8 | 'c' << 16}})), 0);
    EXPECT_EQ(ParseStatus(Container({{0x0001, 7, 1, 0}})), kJxrMalformed);
    // A loaded array that lies past the end of the file.
    EXPECT_EQ(ParseStatus(Container({{kJxrTagPixelFormat, 1, 16, 200}})), kJxrTruncated);
}

TEST(JxrContainer, AccessorsReportMissingAndMisTypedTags) {
    std::vector<uint8_t> guid(16);
    ASSERT_TRUE(JxrPixelFormatGuid(17, guid.data()));
    std::vector<uint8_t> file;
    JxrContainer* c = nullptr;
    file = Container({{kJxrTagPixelFormat, 1, 16, 8 + 2 + 12 * 2 + 4}, {kJxrTagImageWidth, 3, 1, 70}}, guid);
    c = JxrContainer::Create();
    ASSERT_EQ(c->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(c->ImageCount(), 1);
    EXPECT_EQ(c->PixelFormatIndex(0), 17);
    EXPECT_EQ(c->Width(0), 70u);
    EXPECT_EQ(c->AlphaOffset(0), 0u);
    EXPECT_EQ(c->ImageBandPresence(0), 255);
    EXPECT_EQ(c->Status(), 0);
    EXPECT_EQ(c->Height(0), 0u);  // absent
    EXPECT_EQ(c->Status(), kJxrMalformed);
    EXPECT_EQ(c->PixelFormatIndex(0), kJxrNoPixelFormat);
    JxrContainer::Destroy(c);
    c = JxrContainer::Create();
    ASSERT_EQ(c->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(c->Width(1), 0u);
    EXPECT_EQ(c->Status(), kJxrRange);
    JxrContainer::Destroy(c);
}

TEST(JxrPixelFormats, GuidsMapToTheirIndexes) {
    uint8_t guid[16];
    memcpy(guid, kJxrGuidPrefix, 15);
    const struct {
        uint8_t last;
        int index;
    } cases[] = {{0x0C, 1}, {0x10, 17}, {0x53, 78}, {0x0D, 0}, {0x00, kJxrNoPixelFormat}, {0x3C, kJxrNoPixelFormat}};
    for (const auto& c : cases) {
        guid[15] = c.last;
        EXPECT_EQ(JxrPixelFormatIndex(guid), c.index) << int(c.last);
    }
    guid[0] ^= 1;
    guid[15] = 0x0C;
    EXPECT_EQ(JxrPixelFormatIndex(guid), kJxrNoPixelFormat);
}

TEST(JxrContainer, WrittenFileHasTheFixedLayout) {
    JxrContainer* c = JxrContainer::Create();
    ASSERT_EQ(c->BeginFile(), 0);
    ASSERT_EQ(c->AddImage(), 0);
    ASSERT_EQ(c->SetPixelFormat(1), 0);
    ASSERT_EQ(c->SetSize(33, 17), 0);
    ASSERT_EQ(c->SetSeparateAlpha(0), 0);
    ASSERT_EQ(c->WriteDirectory(), 0);
    const uint8_t payload[7] = {1, 2, 3, 4, 5, 6, 7};
    c->Stream().WriteBytes(payload, 7);
    ASSERT_EQ(c->FinishImage(), 0);
    EXPECT_EQ(c->WriterPixelFormatIndex(), 1);
    std::vector<uint8_t> file(c->Stream().Data(), c->Stream().Data() + c->Stream().Length());
    JxrContainer::Destroy(c);
    c = JxrContainer::Create();
    ASSERT_EQ(c->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
    EXPECT_EQ(file[8], 5);
    EXPECT_EQ(c->ImageOffset(0), 90u);
    EXPECT_EQ(c->ImageByteCount(0), 8u);  // padded to even
    EXPECT_EQ(file.size(), 90u + 8u + 1u);
    EXPECT_EQ(memcmp(&file[74], kJxrGuidPrefix, 15), 0);
    EXPECT_EQ(c->Width(0), 33u);
    EXPECT_EQ(c->PixelFormatIndex(0), 1);
    JxrContainer::Destroy(c);
}

TEST(JxrStream, VariableLengthWordsAndBits) {
    const struct {
        uint64_t value;
        std::vector<uint8_t> bytes;
    } cases[] = {{0, {0xFE}},
                 {0xFAFF, {0xFA, 0xFF}},
                 {0xFB00, {0xFB, 0x00, 0x00, 0xFB, 0x00}},
                 {0x100000000ull, {0xFC, 0, 0, 0, 1, 0, 0, 0, 0}}};
    for (const auto& c : cases) {
        JxrStream out;
        out.WriteVlw(c.value);
        out.FlushBits();
        ASSERT_EQ(out.Length(), static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(memcmp(out.Data(), c.bytes.data(), c.bytes.size()), 0);
        JxrStream in(out.Data(), out.Length());
        if (c.value != 0) EXPECT_EQ(in.ReadVlw(), c.value);
    }
    JxrStream out;
    out.WriteBits(5, 3);
    out.WriteBits(0xABC, 12);
    out.WriteBit(1);
    out.WriteBits(0x12345678, 32);
    out.FlushBits();
    JxrStream in(out.Data(), out.Length());
    EXPECT_EQ(in.ReadBits(3), 5u);
    EXPECT_EQ(in.ReadBits(12), 0xABCu);
    EXPECT_EQ(in.ReadBit(), 1u);
    EXPECT_EQ(in.ReadU32(), 0x12345678u);
    EXPECT_FALSE(in.ConsumedPastEnd());
    EXPECT_EQ(in.ReadBits(8), 255u);
    EXPECT_TRUE(in.ConsumedPastEnd());
}

// The encoder's pre-filters must be undone exactly by the decoder's post-filters, rounding included,
// over the whole range the transforms see.
TEST(JxrTransforms, OverlapFiltersUndoEachOther) {
    uint32_t state = 99;
    auto next = [&state](int range) {
        state = state * 1103515245u + 12345u;
        return static_cast<int32_t>((state >> 8) % (2u * range + 1)) - range;
    };
    for (int range : {3, 200, 70000, 1 << 22}) {
        for (int trial = 0; trial < 2000; trial++) {
            int32_t v[16], w[16];
            for (int32_t& x : v) x = next(range);
            memcpy(w, v, sizeof v);
            int32_t* p[16];
            for (int k = 0; k < 16; k++) p[k] = &w[k];
            JxrForwardPot4x4(p);
            JxrInversePot4x4(p);
            ASSERT_EQ(memcmp(v, w, sizeof v), 0) << range;
            JxrForwardPot4(w[0], w[1], w[2], w[3]);
            JxrInversePot4(w[0], w[1], w[2], w[3]);
            ASSERT_EQ(memcmp(v, w, sizeof v), 0) << range;
            JxrForwardPot2x2(w[0], w[1], w[2], w[3]);
            JxrInversePot2x2(w[0], w[1], w[2], w[3]);
            JxrForwardPot2(w[4], w[5]);
            JxrInversePot2(w[4], w[5]);
            ASSERT_EQ(memcmp(v, w, sizeof v), 0) << range;
        }
    }
}

// The same over whole planes of subsampled-chroma DCs: every line kind (corners, edges with their
// end samples, hard tile edges, the middle line of 4:2:2 macroblocks) undone in either order.
TEST(JxrTransforms, ChromaDcPlaneFiltersUndoEachOther) {
    uint32_t state = 5;
    for (int unitY : {2, 4}) {
        for (bool hardTileEdge : {false, true}) {
            const int mbW = 4, mbH = 3, width = 2 * mbW, height = unitY * mbH;
            std::vector<int32_t> v(static_cast<size_t>(width) * height);
            for (int32_t& x : v) {
                state = state * 1103515245u + 12345u;
                x = static_cast<int32_t>((state >> 8) % 60001u) - 30000;
            }
            std::vector<int32_t> w = v;
            uint8_t columns[mbW + 1] = {1, 0, static_cast<uint8_t>(hardTileEdge), 0, 1};
            uint8_t rows[mbH + 1] = {1, static_cast<uint8_t>(hardTileEdge), 0, 1};
            JxrOverlapPlane pl;
            pl.data = w.data();
            pl.width = width;
            pl.height = height;
            pl.unitX = 2;
            pl.unitY = unitY;
            pl.edgeColumn = columns;
            pl.edgeRow = rows;
            pl.bottom = height;
            JxrOverlapChromaDcLines(pl, 0, height + 1, true);
            EXPECT_NE(v, w);
            for (int my = 0; my <= mbH; my++)
                JxrOverlapChromaDcLines(pl, my * unitY, my == mbH ? my * unitY + 1 : (my + 1) * unitY, false);
            EXPECT_EQ(v, w) << unitY << " " << hardTileEdge;
        }
    }
}

TEST(JxrImage, EncodeSettersFollowTheirRules) {
    JxrWindow window = {};
    EXPECT_EQ(JxrImage::CreateForEncode(0, 10, &window), nullptr);
    JxrWindow given = {1, 0, 0, 3, 0};
    EXPECT_EQ(JxrImage::CreateForEncode(16, 10, &given), nullptr);
    JxrImage* image = JxrImage::CreateForEncode(160, 20, &window);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(window.bottom, 12);
    EXPECT_EQ(window.right, 0);
    image->SetTileColumns(1);
    EXPECT_EQ(image->m_header1 & 0x84, 0);
    image->SetTileColumns(3);
    EXPECT_EQ(image->m_header1 & 0x84, 0x84);
    uint32_t widths[6] = {};
    image->SetTileWidths(widths);
    EXPECT_EQ(widths[0], 3u);
    EXPECT_EQ(widths[1], 3u);
    EXPECT_EQ(widths[2], 4u);
    EXPECT_EQ(widths[3], 0u);
    EXPECT_EQ(widths[4], 3u);
    EXPECT_EQ(widths[5], 6u);
    EXPECT_EQ(image->TileWidth(3), 4u);
    EXPECT_EQ(image->TileWidth(4), 0u);
    image->SetOutputColorFormat(kJxrRgb);
    uint8_t before = image->m_header3;
    image->SetOutputColorFormat(9);
    EXPECT_EQ(image->m_header3, before);
    image->SetUniformQuantizer(0);
    EXPECT_EQ(image->m_planeFlags & 1, 0);
    image->SetUniformQuantizer(38);
    EXPECT_EQ(image->m_planeFlags & 1, 1);
    EXPECT_EQ(image->m_quant.hp[0][2], 38);
    image->SetOverlapMode(4);
    EXPECT_EQ(image->Status(), kJxrMalformed);
    image->SetTrimFlexBits(3);
    EXPECT_EQ(image->m_trimFlexBits, 0);
    EXPECT_EQ(image->Width(), 0u);
    JxrContainer* container = JxrContainer::Create();
    EXPECT_EQ(image->Encode(container), kJxrMalformed);
    EXPECT_EQ(container->Stream().Length(), 0);
    JxrContainer::Destroy(container);
    JxrImage::Destroy(image);
    JxrImage::Destroy(nullptr);
}

// A codestream header: WMPHOTO, version, the three flag bytes and 32-bit sizes (long header).
std::vector<uint8_t> LongHeader(uint32_t widthMinus1, uint32_t heightMinus1) {
    std::vector<uint8_t> out = {'W', 'M', 'P', 'H', 'O', 'T', 'O', 0, 0x11, 0x00, 0x00, 0x71};
    for (uint32_t v : {widthMinus1, heightMinus1})
        for (int i = 3; i >= 0; i--) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    // A plane header and some bytes, so that only the size checks can stop the decode.
    out.insert(out.end(), {0x60, 0x00, 0x80, 0x00, 0x00, 0x04, 0x6F, 0xFF, 0x00, 0x01});
    out.resize(out.size() + 64, 0);
    return out;
}

TEST(JxrImage, HugeSizesFailBeforeAllocating) {
    const struct {
        uint32_t w, h;
        int32_t status;
    } cases[] = {
        {0xFFFFFFFFu, 0, kJxrMalformed},  // extended width beyond 32 bits
        {99999, 99999, kJxrRange},        // more macroblocks than the decoder takes
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> data = LongHeader(c.w, c.h);
        JxrImage* image = JxrImage::CreateForDecode();
        EXPECT_EQ(image->Decode(data.data(), static_cast<int32_t>(data.size()), 0), c.status) << c.w;
        JxrImage::Destroy(image);
    }
}

TEST(JxrImage, DecodeRefusals) {
    std::vector<uint8_t> data = LongHeader(15, 15);
    data[7] = 1;
    JxrImage* image = JxrImage::CreateForDecode();
    EXPECT_EQ(image->Decode(data.data(), static_cast<int32_t>(data.size()), 0), kJxrNotJxr);
    EXPECT_EQ(image->Status(), 0);
    data[7] = 0;
    EXPECT_EQ(image->Decode(data.data(), static_cast<int32_t>(data.size()), 1), 0);
    EXPECT_EQ(image->Width(), 16u);
    EXPECT_EQ(image->Decode(data.data(), static_cast<int32_t>(data.size()), 1), kJxrMalformed);
    JxrImage::Destroy(image);
    image = JxrImage::CreateForDecode();
    image->ConfigureFromContainer(1, 17, 16, 0, 0, 0, 0);
    EXPECT_EQ(image->Decode(data.data(), static_cast<int32_t>(data.size()), 1), kJxrMalformed);
    JxrImage::Destroy(image);
    image = JxrImage::CreateForDecode();
    EXPECT_EQ(JxrQpToStep(image, 0, 1), 1);
    image->ConfigureFromContainer(79, 16, 16, 0, 0, 0, 0);
    EXPECT_EQ(image->Status(), kJxrMalformed);
    // A failed handle has no steps, only its status.
    EXPECT_EQ(JxrQpToStep(image, 0, 1), kJxrMalformed);
    EXPECT_EQ(JxrQpToStep(image, 8, 0), kJxrMalformed);
    JxrImage::Destroy(image);
}

// Reference-encoder files for the row tests: tiled with an index table, and untiled.
std::vector<uint8_t> ReferenceFile(const TempDir& dir, const char* args, int width, int height) {
    TestImage source = MakePicture(width, height, 3, 5);
    std::string in = dir.File("in.pnm"), out = dir.File("out.jxr");
    if (!WritePnm(in, source) ||
        RunTool(std::string("JxrEncApp -i ") + in + " -o " + out + " " + args, dir.File("enc.log")) != 0)
        return {};
    std::vector<uint8_t> file;
    ReadFile(out, &file);
    return file;
}

TEST(JxrImage, SelectedTileRowIsBoundsChecked) {
    TempDir dir;
    std::vector<uint8_t> file = ReferenceFile(dir, "-c 9 -f -l 0 -q 10 -d 3 -U 2 2", 64, 64);
    ASSERT_FALSE(file.empty());
    DecodedImage all = DecodeContainer(file);
    ASSERT_EQ(all.status, 0);
    // Each tile row alone gives the same rows as the whole decode.
    for (int row = 0; row < 2; row++) {
        DecodedImage one = DecodeContainer(file, row);
        ASSERT_EQ(one.status, 0);
        size_t half = one.samples.size() / 2;
        EXPECT_TRUE(std::equal(one.samples.begin() + row * half, one.samples.begin() + (row + 1) * half,
                               all.samples.begin() + row * half));
    }
    EXPECT_EQ(DecodeContainer(file, 2).status, kJxrRange);
    EXPECT_EQ(DecodeContainer(file, 4096).status, kJxrRange);
    EXPECT_EQ(DecodeContainer(file, -2).status, kJxrRange);
}

// Tile rows decoded at once on several threads, one handle each, over the same bytes.
TEST(JxrImage, TileRowsDecodeOnSeveralThreads) {
    TempDir dir;
    std::vector<uint8_t> file = ReferenceFile(dir, "-c 9 -f -l 0 -q 10 -d 3 -U 4 1", 48, 128);
    ASSERT_FALSE(file.empty());
    DecodedImage all = DecodeContainer(file);
    ASSERT_EQ(all.status, 0);
    std::vector<DecodedImage> rows(4);
    std::vector<std::thread> threads;
    for (int row = 0; row < 4; row++)
        threads.emplace_back([&, row] { rows[static_cast<size_t>(row)] = DecodeContainer(file, row); });
    for (std::thread& t : threads) t.join();
    size_t quarter = all.samples.size() / 4;
    for (size_t row = 0; row < 4; row++) {
        ASSERT_EQ(rows[row].status, 0);
        EXPECT_TRUE(std::equal(rows[row].samples.begin() + row * quarter,
                               rows[row].samples.begin() + (row + 1) * quarter, all.samples.begin() + row * quarter));
    }
}

TEST(JxrImage, TruncatedCodestreamHandsOutTheRowsDecoded) {
    TempDir dir;
    std::vector<uint8_t> file = ReferenceFile(dir, "-c 9 -f -l 0 -q 4 -d 3", 64, 96);
    ASSERT_FALSE(file.empty());
    DecodedImage all = DecodeContainer(file);
    ASSERT_EQ(all.status, 0);
    JxrContainer* c = JxrContainer::Create();
    ASSERT_EQ(c->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
    uint32_t offset = c->ImageOffset(0), count = c->ImageByteCount(0);
    JxrContainer::Destroy(c);
    struct Rows {
        int rows = 0;
    } seen;
    JxrImage* image = JxrImage::CreateForDecode();
    image->SetUserData(&seen);
    image->SetBlockOutput([](JxrImage* im, int column, int row, const int32_t*) {
        if (column == 0) static_cast<Rows*>(im->UserData())->rows = row + 1;
    });
    image->ConfigureFromContainer(0, 64, 96, 0, 0, 0, 0);
    EXPECT_EQ(image->Decode(file.data() + offset, static_cast<int32_t>(count / 2), 0), kJxrTruncated);
    EXPECT_EQ(image->Status(), kJxrTruncated);
    JxrImage::Destroy(image);
    EXPECT_GT(seen.rows, 0);
    EXPECT_LT(seen.rows, 6);
}

// Packed 5-6-5 output needs three components: a grey codestream told to give it fails at its first row.
TEST(JxrImage, PackedOutputOfOneChannelIsRefused) {
    TempDir dir;
    TestImage source = MakePicture(32, 32, 1, 5);
    std::string in = dir.File("in.pnm"), out = dir.File("out.jxr");
    ASSERT_TRUE(WritePnm(in, source));
    ASSERT_EQ(RunTool("JxrEncApp -i " + in + " -o " + out + " -c 2 -f -l 0 -q 4", dir.File("enc.log")), 0);
    std::vector<uint8_t> file;
    ASSERT_TRUE(ReadFile(out, &file));
    JxrContainer* c = JxrContainer::Create();
    ASSERT_EQ(c->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
    uint32_t offset = c->ImageOffset(0), count = c->ImageByteCount(0);
    JxrContainer::Destroy(c);
    ASSERT_EQ(file[offset + 11], 0x01);  // Y-only, 8 bits
    file[offset + 11] = 0x0A;            // Y-only, 5-6-5
    int blocks = 0;
    JxrImage* image = JxrImage::CreateForDecode();
    image->SetUserData(&blocks);
    image->SetBlockOutput([](JxrImage* im, int, int, const int32_t*) { ++*static_cast<int*>(im->UserData()); });
    EXPECT_EQ(image->Decode(file.data() + offset, static_cast<int32_t>(count), 0), kJxrMalformed);
    JxrImage::Destroy(image);
    EXPECT_EQ(blocks, 0);
}

}  // namespace

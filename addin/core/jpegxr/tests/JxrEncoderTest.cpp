// Our encoder's files decode in the reference decoder to what our decoder makes of them, close to
// the source; the bitmap encoding's settings reach the codestream as written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/jpegxr/JxrContainer.h"
#include "core/jpegxr/JxrImage.h"
#include "core/jpegxr/testing/JxrTestSupport.h"

namespace {

struct Source {
    const TestImage* image;
    std::vector<int>* fetched = nullptr;  // the macroblocks asked for, as column + 1000 * row
};

// The bitmap encoder's block input: R, G, B (and A) of each pixel, 0 outside the image.
void FillBlock(JxrImage* image, int mbColumn, int mbRow, int32_t* block) {
    Source& source = *static_cast<Source*>(image->UserData());
    const TestImage& src = *source.image;
    if (source.fetched) source.fetched->push_back(mbColumn + 1000 * mbRow);
    int n = image->ChannelCount() + image->HasAlphaPlane();
    for (int y = 0; y < 16; y++) {
        for (int x = 0; x < 16; x++) {
            int px = mbColumn * 16 + x, py = mbRow * 16 + y;
            int32_t* out = block + (y * 16 + x) * n;
            for (int c = 0; c < n; c++)
                out[c] = px < src.width && py < src.height
                             ? src.samples[(static_cast<size_t>(py) * src.width + px) * src.channels + c]
                             : 0;
        }
    }
}

struct BitmapOptions {
    int quantization = 20;
    const char* colorSpace = "auto";
    int trimFlexBits = 0;
    uint32_t tileColumns = 1;  // beyond the bitmap encoder's settings: the encoder's tiling
    uint32_t tileRows = 1;
    int overlap = 0;  // beyond them too: the overlap filters and soft tile edges
    int hardTiling = 1;
    int frequency = 0;  // bands in packets of their own, found through the index table
    int bands = 0;      // all, no flexbits, no highpass, DC only
    bool cmyk = false;  // four ink samples a pixel, coded as YUVK (not a bitmap encoding setting)
    bool deep = false;  // 16-bit RGB samples (48bppRGB)
};

// The settings and calls of bitmap encoding; returns the file or an empty one with the status (and
// the bytes the encoder's windows took).
std::vector<uint8_t> EncodeBitmap(const TestImage& src, const BitmapOptions& options, int32_t* status,
                                  size_t* storeBytes = nullptr, std::vector<int>* fetched = nullptr) {
    bool transparent = src.channels == 4 && !options.cmyk;
    JxrContainer* container = JxrContainer::Create();
    container->BeginFile();
    container->AddImage();
    constexpr int kRgb48Format = 3;
    container->SetPixelFormat(options.deep ? kRgb48Format : options.cmyk ? 20 : transparent ? 17 : 1);
    container->SetSize(static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height));
    container->SetSeparateAlpha(0);
    container->SetSpareFlag(0);
    JxrWindow window = {};
    JxrImage* image =
        JxrImage::CreateForEncode(static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height), &window);
    std::string space = options.colorSpace;
    int internal = space == "4:2:2" ? kJxrYuv422 : space == "4:2:0" ? kJxrYuv420 : kJxrYuv444;
    image->SetInternalColorFormat(options.cmyk ? kJxrCmyk : internal, 4);
    image->SetOutputColorFormat(options.cmyk ? kJxrCmyk : kJxrRgb);
    image->SetOutputBitDepth(options.deep ? kJxrBd16 : kJxrBd8);
    image->SetBandsPresent(options.bands);
    image->SetTrimFlexBits(transparent ? 0 : options.trimFlexBits);
    image->SetOverlapMode(options.overlap);
    image->SetHardTiling(options.hardTiling);
    image->SetFrequencyMode(options.frequency);
    image->SetProfile(111);
    image->SetLevel(255);
    image->SetLongWord(1);
    image->SetAlphaPlane(transparent ? 1 : 0);
    image->SetTileColumns(options.tileColumns);
    image->SetTileRows(options.tileRows);
    std::vector<uint32_t> widths(2 * options.tileColumns), heights(2 * options.tileRows);
    if (options.tileColumns > 1 || options.tileRows > 1) {
        image->SetTileWidths(widths.data());
        image->SetTileHeights(heights.data());
    }
    int q = options.quantization;
    if (q == 0)
        image->SetLosslessQuantizers();
    else
        image->SetUniformQuantizer(q <= 15 ? 2 * q : q <= 48 ? q + 18 : q + 20);
    container->WriteDirectory();
    Source source{&src, fetched};
    image->SetBlockInput(FillBlock);
    image->SetUserData(&source);
    *status = image->Encode(container);
    if (storeBytes) *storeBytes = image->StoreBytes();
    JxrImage::Destroy(image);
    std::vector<uint8_t> file;
    if (*status == 0 && container->FinishImage() == 0) {
        JxrStream& stream = container->Stream();
        file.assign(stream.Data(), stream.Data() + stream.Length());
    }
    JxrContainer::Destroy(container);
    return file;
}

struct EncodeCase {
    const char* name;
    int width, height, channels;
    BitmapOptions options;
    double minPsnr;
    bool smooth = false;
    bool referenceAgrees = true;
};

// Encodes the case's picture; the reference decoder must decode the file as ours does (unless the
// case says otherwise), close to the source.
void ExpectReferenceAgrees(const EncodeCase& ec, size_t* storeBytes = nullptr) {
    SCOPED_TRACE(ec.name);
    TestImage src = MakePicture(ec.width, ec.height, ec.channels, 7, 255, ec.smooth);
    int32_t status = -99;
    std::vector<uint8_t> file = EncodeBitmap(src, ec.options, &status, storeBytes);
    ASSERT_EQ(status, 0);
    ASSERT_FALSE(file.empty());
    TempDir dir;
    std::string jxr = dir.File("ours.jxr");
    ASSERT_TRUE(WriteFile(jxr, file));
    std::string ref = dir.File(ec.channels == 4 ? "ref.bmp" : "ref.pnm");
    ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")), 0);
    TestImage theirs;
    ASSERT_TRUE(ec.channels == 4 ? ReadBmp32(ref, &theirs) : ReadPnm(ref, &theirs));
    DecodedImage ours = DecodeContainer(file);
    ASSERT_EQ(ours.status, 0);
    ASSERT_EQ(theirs.width, ec.width);
    ASSERT_EQ(theirs.height, ec.height);
    size_t mismatches = 0;
    TestImage decoded = src;
    for (size_t i = 0; i < theirs.samples.size(); i++) {
        decoded.samples[i] = static_cast<uint16_t>(ours.samples[i]);
        mismatches += theirs.samples[i] != ours.samples[i];
    }
    if (ec.referenceAgrees) EXPECT_EQ(mismatches, 0u);
    EXPECT_GE(Psnr(src, decoded), ec.minPsnr);
}

TEST(JxrEncoder, ReferenceDecoderAgreesWithOursAndSource) {
    const EncodeCase cases[] = {
        {"opaque default", 64, 48, 3, {}, 35},
        {"opaque lossless 444", 40, 24, 3, {0, "4:4:4", 0}, 99},
        {"opaque odd size q5", 37, 29, 3, {5, "auto", 0}, 35},
        {"opaque 420", 64, 48, 3, {20, "4:2:0", 0}, 30, true},
        {"opaque 420 q0", 64, 48, 3, {0, "4:2:0", 0}, 30, true},
        {"opaque 422", 64, 48, 3, {20, "4:2:2", 0}, 30, true},
        {"opaque 422 q0", 64, 48, 3, {0, "4:2:2", 0}, 30, true},
        {"overlap 1 422 tiled", 100, 70, 3, {10, "4:2:2", 0, 2, 2, 1, 0}, 30, true},
        {"opaque 444 q1", 64, 48, 3, {1, "4:4:4", 0}, 25},
        {"opaque trim flexbits", 64, 48, 3, {10, "4:4:4", 3}, 28},
        {"wide single row", 300, 9, 3, {30, "4:4:4", 0}, 25},
        {"coarse", 64, 64, 3, {100, "4:4:4", 0}, 10},
        {"tiled 3x2", 100, 70, 3, {10, "4:4:4", 0, 3, 2}, 35},
        {"tiled 420 with alpha", 90, 50, 4, {20, "4:2:0", 0, 2, 2}, 30, true},
        {"lossless 64x48", 64, 48, 3, {0, "4:4:4", 0}, 99},
        {"lossless 40x32", 40, 32, 3, {0, "4:4:4", 0}, 99},
        {"lossless 48x24", 48, 24, 3, {0, "4:4:4", 0}, 99},
        {"lossless 96x16", 96, 16, 3, {0, "4:4:4", 0}, 99},
        {"lossless 16x64", 16, 64, 3, {0, "4:4:4", 0}, 99},
        {"transparent", 50, 34, 4, {20, "auto", 9}, 28},
        {"overlap 1", 64, 48, 3, {20, "4:4:4", 0, 1, 1, 1}, 33},
        {"overlap 1 lossless", 40, 24, 3, {0, "4:4:4", 0, 1, 1, 1}, 99},
        {"overlap 1 odd size", 37, 29, 3, {10, "4:4:4", 0, 1, 1, 1}, 33},
        {"overlap 1 420", 64, 48, 3, {20, "4:2:0", 0, 1, 1, 1}, 30, true},
        {"overlap 2", 80, 64, 3, {20, "4:4:4", 0, 1, 1, 2}, 33},
        {"overlap 2 coarse", 64, 64, 3, {60, "4:4:4", 0, 1, 1, 2}, 20},
        {"overlap 2 420", 64, 48, 3, {20, "4:2:0", 0, 1, 1, 2}, 30, true},
        {"overlap 2 420 lossless odd size", 61, 45, 3, {0, "4:2:0", 0, 1, 1, 2}, 30, true},
        {"overlap 2 422", 64, 48, 3, {20, "4:2:2", 0, 1, 1, 2}, 30, true},
        {"overlap 2 422 soft tiles", 100, 70, 3, {10, "4:2:2", 0, 3, 2, 2, 0}, 30, true},
        {"frequency overlap 2 420 with alpha", 90, 50, 4, {20, "4:2:0", 0, 2, 2, 2, 0, 1}, 28, true},
        {"overlap 1 narrow soft tile rows", 32, 70, 3, {10, "4:4:4", 0, 1, 2, 1, 0}, 33},
        // With hard tile edges the reference decoder filters otherwise than it is told (across
        // tile columns, and yet otherwise at tile rows); ours undoes our encoder's filters.
        {"overlap 2 hard tiles", 100, 70, 3, {10, "4:4:4", 0, 3, 2, 2}, 33, false, false},
        {"overlap 2 420 hard tiles", 100, 70, 3, {10, "4:2:0", 0, 3, 2, 2}, 30, true, false},
        {"overlap 2 422 hard tiles lossless", 100, 70, 3, {0, "4:2:2", 0, 3, 2, 2}, 30, true, false},
        {"overlap 1 hard tiles", 100, 70, 3, {10, "4:4:4", 0, 3, 2, 1}, 33, false, false},
        {"overlap 1 hard tile columns", 100, 32, 3, {10, "4:4:4", 0, 2, 1, 1}, 33, false, false},
        {"overlap 1 hard tile rows", 32, 70, 3, {10, "4:4:4", 0, 1, 2, 1}, 33, false, false},
        {"overlap 1 soft tiles", 100, 70, 3, {10, "4:4:4", 0, 2, 2, 1, 0}, 33},
        {"overlap 2 alpha", 50, 34, 4, {20, "auto", 0, 1, 1, 2}, 28},
        {"frequency", 64, 48, 3, {20, "4:4:4", 0, 1, 1, 1, 1, 1}, 33},
        {"frequency lossless", 40, 24, 3, {0, "4:4:4", 0, 1, 1, 0, 1, 1}, 99},
        {"frequency trim flexbits", 64, 48, 3, {10, "4:4:4", 3, 1, 1, 0, 1, 1}, 28},
        {"frequency 420 tiled", 100, 70, 3, {10, "4:2:0", 0, 2, 2, 1, 0, 1}, 30, true},
        {"frequency 422 soft tiles with alpha", 90, 50, 4, {20, "4:2:2", 0, 3, 2, 1, 0, 1}, 28, true},
        {"frequency overlap 2 alpha", 50, 34, 4, {20, "auto", 0, 1, 1, 2, 1, 1}, 28},
        {"frequency without flexbits", 64, 48, 3, {4, "4:4:4", 0, 1, 1, 1, 1, 1, 1}, 30},
        {"frequency without highpass", 64, 48, 3, {4, "4:4:4", 0, 1, 1, 1, 1, 1, 2}, 15, true},
        {"frequency DC only", 64, 48, 3, {4, "4:4:4", 0, 1, 1, 0, 1, 1, 3}, 10, true},
        {"spatial without highpass", 64, 48, 3, {4, "4:4:4", 0, 1, 1, 1, 1, 0, 2}, 15, true},
    };
    for (const EncodeCase& ec : cases) ExpectReferenceAgrees(ec);
}

// An untiled spatial encode holds five macroblock rows whatever the height: a picture ten times
// taller takes the same bytes, and the reference decoder still decodes it as ours does. Several
// tile columns and frequency mode add the whole-image store, so those only have to come out right.
TEST(JxrEncoder, TallPicturesEncodeInAWindowOfRows) {
    struct Case {
        EncodeCase ec;
        bool fixedWindow;
    };
    const Case cases[] = {
        {{"444 overlap 1", 48, 80, 3, {20, "4:4:4", 0, 1, 1, 1}, 33}, true},
        {{"420 overlap 2", 48, 80, 3, {20, "4:2:0", 0, 1, 1, 2}, 30, true}, true},
        {{"422 overlap 2 with alpha", 48, 80, 4, {20, "4:2:2", 0, 1, 1, 2}, 28, true}, true},
        {{"420 overlap 1 soft tile rows", 48, 80, 3, {10, "4:2:0", 0, 1, 3, 1, 0}, 30, true}, true},
        {{"420 overlap 2 soft tiles", 48, 80, 3, {10, "4:2:0", 0, 2, 3, 2, 0}, 30, true}, false},
        {{"frequency 422 overlap 2 with alpha", 48, 80, 4, {20, "4:2:2", 0, 1, 2, 2, 0, 1}, 28, true}, false},
    };
    for (const Case& tc : cases) {
        size_t shortBytes = 0, tallBytes = 0;
        ExpectReferenceAgrees(tc.ec, &shortBytes);
        EncodeCase tall = tc.ec;
        tall.height *= 10;
        ExpectReferenceAgrees(tall, &tallBytes);
        EXPECT_GT(shortBytes, 0u) << tc.ec.name;
        if (!tc.fixedWindow) continue;
        EXPECT_EQ(tallBytes, shortBytes) << tc.ec.name;
        EXPECT_LT(tallBytes, size_t{48} * 800 * tc.ec.channels) << tc.ec.name;
    }
}

// Subsampled chroma with the second overlap level needs an extended width of two macroblocks.
TEST(JxrEncoder, SecondLevelOverlapOfNarrowSubsampledChromaIsRefused) {
    TestImage src = MakePicture(16, 48, 3, 7);
    for (const char* space : {"4:2:0", "4:2:2"}) {
        BitmapOptions options;
        options.colorSpace = space;
        options.overlap = 2;
        int32_t status = 0;
        EXPECT_TRUE(EncodeBitmap(src, options, &status).empty());
        EXPECT_EQ(status, -5) << space;
        options.overlap = 1;
        EXPECT_FALSE(EncodeBitmap(src, options, &status).empty());
        EXPECT_EQ(status, 0) << space;
    }
}

// The window asks for every macroblock once, row after row and left to right, however the tiles
// and bands are coded: later tile columns and bands read the stored rows, never the input again.
TEST(JxrEncoder, InputIsFetchedOnceInRowOrder) {
    struct Case {
        const char* name;
        int channels;
        BitmapOptions options;
    };
    const Case cases[] = {
        {"untiled 420 overlap 2", 3, {20, "4:2:0", 0, 1, 1, 2}},
        {"tiles 3x2 with alpha", 4, {20, "4:4:4", 0, 3, 2, 1, 0}},
        {"frequency tiles 422", 3, {20, "4:2:2", 0, 2, 3, 1, 0, 1}},
        {"frequency DC only", 3, {4, "4:4:4", 0, 1, 1, 0, 1, 1, 3}},
    };
    TestImage src = MakePicture(90, 100, 4, 3);
    for (const Case& tc : cases) {
        TestImage picture = tc.channels == 4 ? src : MakePicture(90, 100, 3, 3);
        std::vector<int> fetched;
        int32_t status = -99;
        EXPECT_FALSE(EncodeBitmap(picture, tc.options, &status, nullptr, &fetched).empty()) << tc.name;
        EXPECT_EQ(status, 0) << tc.name;
        std::vector<int> expected;
        for (int row = 0; row < 7; row++)
            for (int column = 0; column < 6; column++) expected.push_back(column + 1000 * row);
        EXPECT_EQ(fetched, expected) << tc.name;
    }
}

// Four-ink pictures go through the YUVK colour format and come back as the ink samples: exactly
// when lossless, and as the reference decoder gives them in every case.
TEST(JxrEncoder, CmykComesBackAsInks) {
    struct Case {
        int quantization, overlap;
    };
    for (Case tc : {Case{0, 0}, Case{0, 2}, Case{10, 1}, Case{40, 2}}) {
        SCOPED_TRACE(tc.quantization * 10 + tc.overlap);
        TestImage src = MakePicture(45, 37, 4, 12);
        BitmapOptions options;
        options.cmyk = true;
        options.quantization = tc.quantization;
        options.overlap = tc.overlap;
        int32_t status = -99;
        std::vector<uint8_t> file = EncodeBitmap(src, options, &status);
        ASSERT_EQ(status, 0);
        DecodedImage ours = DecodeContainer(file);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.samplesPerPixel, 4);
        ASSERT_EQ(ours.samples.size(), src.samples.size());
        TestImage decoded = src;
        for (size_t i = 0; i < src.samples.size(); i++) decoded.samples[i] = static_cast<uint16_t>(ours.samples[i]);
        EXPECT_GE(Psnr(src, decoded), tc.quantization == 0 ? 99 : 30);
        TempDir dir;
        std::string jxr = dir.File("ours.jxr"), ref = dir.File("ref.tif");
        ASSERT_TRUE(WriteFile(jxr, file));
        ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref + " -c 17", dir.File("dec.log")), 0);
        std::vector<uint8_t> theirs;
        ASSERT_TRUE(ReadTiffSamples(ref, &theirs));
        ASSERT_EQ(theirs.size(), ours.samples.size());
        size_t mismatches = 0;
        for (size_t i = 0; i < theirs.size(); i++) mismatches += theirs[i] != ours.samples[i];
        EXPECT_EQ(mismatches, 0u);
    }
}

// Pictures already in 4:2:0 or 4:2:2: three planes (chroma at half width, and for 4:2:0 half height)
// handed over and given back as planar blocks.
struct Planes {
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<int32_t> plane[3];
    int32_t At(int c, int x, int y) const { return plane[c][static_cast<size_t>(y) * (c ? chromaWidth : width) + x]; }
};

void FillPlanarBlock(JxrImage* image, int mbColumn, int mbRow, int32_t* block) {
    const Planes& src = *static_cast<const Planes*>(image->UserData());
    for (int c = 0; c < 3; c++) {
        int mbW = c ? 8 : 16, mbH = c ? 16 * src.chromaHeight / src.height : 16;
        int w = c ? src.chromaWidth : src.width, h = c ? src.chromaHeight : src.height;
        for (int y = 0; y < mbH; y++)
            for (int x = 0; x < mbW; x++) {
                int px = mbColumn * mbW + x, py = mbRow * mbH + y;
                block[c * 256 + y * mbW + x] = px < w && py < h ? src.At(c, px, py) : 0;
            }
    }
}

void GatherPlanarBlock(JxrImage* image, int mbColumn, int mbRow, const int32_t* block) {
    Planes& out = *static_cast<Planes*>(image->UserData());
    for (int c = 0; c < 3; c++) {
        int mbW = c ? 8 : 16, mbH = c ? 16 * out.chromaHeight / out.height : 16;
        int w = c ? out.chromaWidth : out.width, h = c ? out.chromaHeight : out.height;
        for (int y = 0; y < mbH; y++)
            for (int x = 0; x < mbW; x++) {
                int px = mbColumn * mbW + x, py = mbRow * mbH + y;
                if (px < w && py < h) out.plane[c][static_cast<size_t>(py) * w + px] = block[c * 256 + y * mbW + x];
            }
    }
}

TEST(JxrEncoder, SubsampledInputComesBackAsItsPlanes) {
    struct Case {
        int format, pixelFormat, quantization, overlap, frequency;
    };
    const Case cases[] = {{kJxrYuv420, 63, 0, 0, 0}, {kJxrYuv420, 63, 0, 2, 1}, {kJxrYuv420, 63, 8, 1, 0},
                          {kJxrYuv422, 64, 0, 0, 0}, {kJxrYuv422, 64, 0, 1, 1}, {kJxrYuv422, 64, 8, 2, 0}};
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::to_string(tc.format) + " q" + std::to_string(tc.quantization) + " overlap " +
                     std::to_string(tc.overlap) + " frequency " + std::to_string(tc.frequency));
        Planes src;
        src.width = 46;
        src.height = 34;
        src.chromaWidth = 23;
        src.chromaHeight = tc.format == kJxrYuv420 ? 17 : 34;
        TestImage picture = MakePicture(src.width, src.height, 3, 21, 255, true);
        for (int c = 0; c < 3; c++)
            for (int y = 0; y < (c ? src.chromaHeight : src.height); y++)
                for (int x = 0; x < (c ? src.chromaWidth : src.width); x++) {
                    int sx = c ? 2 * x : x, sy = c && tc.format == kJxrYuv420 ? 2 * y : y;
                    src.plane[c].push_back(picture.samples[(static_cast<size_t>(sy) * src.width + sx) * 3 + c]);
                }
        JxrContainer* container = JxrContainer::Create();
        container->BeginFile();
        container->AddImage();
        container->SetPixelFormat(tc.pixelFormat);
        container->SetSize(static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height));
        container->SetSeparateAlpha(0);
        container->SetSpareFlag(0);
        JxrWindow window = {};
        JxrImage* image =
            JxrImage::CreateForEncode(static_cast<uint32_t>(src.width), static_cast<uint32_t>(src.height), &window);
        image->SetInternalColorFormat(tc.format, 3);
        image->SetOutputColorFormat(tc.format);
        image->SetOutputBitDepth(kJxrBd8);
        image->SetOverlapMode(tc.overlap);
        image->SetFrequencyMode(tc.frequency);
        image->SetProfile(111);
        image->SetLevel(255);
        image->SetLongWord(1);
        if (tc.quantization == 0)
            image->SetLosslessQuantizers();
        else
            image->SetUniformQuantizer(tc.quantization);
        container->WriteDirectory();
        image->SetBlockInput(FillPlanarBlock);
        image->SetUserData(&src);
        ASSERT_EQ(image->Encode(container), 0);
        JxrImage::Destroy(image);
        ASSERT_EQ(container->FinishImage(), 0);
        std::vector<uint8_t> file(container->Stream().Data(),
                                  container->Stream().Data() + container->Stream().Length());
        JxrContainer::Destroy(container);

        JxrContainer* reader = JxrContainer::Create();
        ASSERT_EQ(reader->Parse(file.data(), static_cast<int32_t>(file.size())), 0);
        Planes out = src;
        for (auto& plane : out.plane) std::fill(plane.begin(), plane.end(), -1);
        JxrImage* decoder = JxrImage::CreateForDecode();
        decoder->SetUserData(&out);
        decoder->SetBlockOutput(GatherPlanarBlock);
        decoder->ConfigureFromContainer(reader->PixelFormatIndex(0), reader->Width(0), reader->Height(0), 0,
                                        reader->ImageBandPresence(0), reader->AlphaBandPresence(0), 0);
        EXPECT_EQ(
            decoder->Decode(file.data() + reader->ImageOffset(0), static_cast<int32_t>(reader->ImageByteCount(0)), 0),
            0);
        JxrImage::Destroy(decoder);
        JxrContainer::Destroy(reader);
        for (int c = 0; c < 3; c++) {
            double sum = 0;
            for (size_t i = 0; i < src.plane[c].size(); i++) {
                double d = out.plane[c][i] - src.plane[c][i];
                sum += d * d;
            }
            if (tc.quantization == 0)
                EXPECT_EQ(out.plane[c], src.plane[c]) << c;
            else
                EXPECT_LT(sum / static_cast<double>(src.plane[c].size()), 4.0) << c;
        }
    }
}

// Subsampled input is coded as it comes; another internal format would need resampling.
TEST(JxrEncoder, SubsampledInputNeedsTheSameInternalFormat) {
    JxrContainer* container = JxrContainer::Create();
    container->BeginFile();
    container->AddImage();
    container->SetPixelFormat(63);
    container->SetSize(32, 32);
    container->WriteDirectory();
    JxrWindow window = {};
    JxrImage* image = JxrImage::CreateForEncode(32, 32, &window);
    image->SetInternalColorFormat(kJxrYuv444, 3);
    image->SetOutputColorFormat(kJxrYuv420);
    image->SetOutputBitDepth(kJxrBd8);
    image->SetBlockInput(FillPlanarBlock);
    EXPECT_EQ(image->Encode(container), -5);
    JxrImage::Destroy(image);
    JxrContainer::Destroy(container);
}

TEST(JxrEncoder, FlatColourSurvivesEveryColourSpace) {
    for (const char* space : {"4:4:4", "4:2:0", "4:2:2"}) {
        SCOPED_TRACE(space);
        TestImage src;
        src.width = 40;
        src.height = 40;
        src.channels = 3;
        for (int i = 0; i < 40 * 40; i++) {
            src.samples.push_back(200);
            src.samples.push_back(100);
            src.samples.push_back(50);
        }
        int32_t status = -99;
        BitmapOptions options;
        options.quantization = 0;
        options.colorSpace = space;
        std::vector<uint8_t> file = EncodeBitmap(src, options, &status);
        ASSERT_EQ(status, 0);
        DecodedImage ours = DecodeContainer(file);
        ASSERT_EQ(ours.status, 0);
        EXPECT_EQ(ours.samples[0], 200);
        EXPECT_EQ(ours.samples[1], 100);
        EXPECT_EQ(ours.samples[2], 50);
    }
}

// 48bppRGB: 16-bit samples are level-shifted by half their range like 8-bit ones, so the
// reference decoder gives back exactly what ours does (and the source when lossless).
TEST(JxrEncoder, SixteenBitRgbDecodesAlikeInTheReferenceDecoder) {
    for (int quantization : {0, 10}) {
        SCOPED_TRACE(quantization);
        TestImage src = MakePicture(40, 32, 3, 7, 65535);
        BitmapOptions options;
        options.deep = true;
        options.quantization = quantization;
        options.colorSpace = "4:4:4";
        int32_t status = -99;
        std::vector<uint8_t> file = EncodeBitmap(src, options, &status);
        ASSERT_EQ(status, 0);
        DecodedImage ours = DecodeContainer(file);
        ASSERT_EQ(ours.status, 0);
        ASSERT_EQ(ours.samples.size(), src.samples.size());
        TempDir dir;
        std::string jxr = dir.File("ours.jxr"), ref = dir.File("ref.pnm");
        ASSERT_TRUE(WriteFile(jxr, file));
        ASSERT_EQ(RunTool("JxrDecApp -i " + jxr + " -o " + ref, dir.File("dec.log")), 0);
        TestImage theirs;
        ASSERT_TRUE(ReadPnm(ref, &theirs));
        ASSERT_EQ(theirs.samples.size(), src.samples.size());
        size_t mismatches = 0, fromSource = 0;
        for (size_t i = 0; i < src.samples.size(); i++) {
            // The reference decoder writes 16-bit PNM samples low byte first.
            const int reference = static_cast<uint16_t>(theirs.samples[i] >> 8 | theirs.samples[i] << 8);
            mismatches += reference != ours.samples[i];
            fromSource += src.samples[i] != ours.samples[i];
        }
        EXPECT_EQ(mismatches, 0u);
        if (quantization == 0) EXPECT_EQ(fromSource, 0u);
    }
}

}  // namespace

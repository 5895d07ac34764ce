// Cursor files: what the writer writes reads back pixel for pixel, top row first, with its hot
// spot; a 32-bit image without any alpha takes its shape from the mask; every damaged field of a
// good file is refused with its reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platformplayer/cursors/CursorFile.h"

namespace {

CursorImage Sample(int32_t width, int32_t height, int32_t hotSpotX, int32_t hotSpotY) {
    CursorImage image{width, height, hotSpotX, hotSpotY, {}};
    for (int32_t i = 0; i < width * height; ++i)
        image.argb.push_back(static_cast<uint32_t>(i % 3 == 0 ? 0 : 0x40000000u * (1u + static_cast<uint32_t>(i % 3))) |
                             static_cast<uint32_t>(i * 7919));
    return image;
}

void Set16(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    (*bytes)[at] = static_cast<uint8_t>(value);
    (*bytes)[at + 1] = static_cast<uint8_t>(value >> 8);
}
void Set32(std::vector<uint8_t>* bytes, size_t at, uint32_t value) {
    Set16(bytes, at, value & 0xFFFFu);
    Set16(bytes, at + 2, value >> 16);
}

// Offsets in a written file: directory 6 bytes, one entry of 16, then the image.
constexpr size_t kType = 2, kCount = 4, kEntry = 6, kImage = 22;

}  // namespace

TEST(CursorFile, WrittenImagesReadBackWithTheirHotSpot) {
    for (const CursorImage& original : {Sample(3, 2, 2, 1), Sample(32, 32, 0, 31), Sample(256, 1, 255, 0)}) {
        const std::vector<uint8_t> bytes = CursorFile::Write(original);
        ASSERT_FALSE(bytes.empty());
        CursorImage read;
        std::string error;
        ASSERT_TRUE(CursorFile::Read(bytes.data(), bytes.size(), &read, &error)) << error;
        EXPECT_EQ(read.width, original.width);
        EXPECT_EQ(read.height, original.height);
        EXPECT_EQ(read.hotSpotX, original.hotSpotX);
        EXPECT_EQ(read.hotSpotY, original.hotSpotY);
        EXPECT_EQ(read.argb, original.argb) << original.width << "x" << original.height;
    }
    EXPECT_TRUE(CursorFile::Write(Sample(3, 2, 3, 0)).empty()) << "hot spot outside";
    EXPECT_TRUE(CursorFile::Write(Sample(257, 1, 0, 0)).empty()) << "too wide for an entry";
}

TEST(CursorFile, AnImageWithoutAlphaIsShapedByItsMask) {
    // Written with alpha, the mask marks the clear pixels; the colour's alpha is then taken away.
    CursorImage image{2, 2, 0, 0, {0xFF102030u, 0u, 0u, 0xFF405060u}};
    std::vector<uint8_t> bytes = CursorFile::Write(image);
    ASSERT_FALSE(bytes.empty());
    // The file's rows run bottom up: the bottom row's first pixel is masked though it has a colour.
    const uint32_t colours[] = {0x112233u, 0x405060u, 0x102030u, 0x000000u};
    for (size_t pixel = 0; pixel < 4; ++pixel) Set32(&bytes, kImage + 40 + pixel * 4, colours[pixel]);
    CursorImage read;
    std::string error;
    ASSERT_TRUE(CursorFile::Read(bytes.data(), bytes.size(), &read, &error)) << error;
    EXPECT_EQ(read.argb, (std::vector<uint32_t>{0xFF102030u, 0u, 0u, 0xFF405060u}));
}

TEST(CursorFile, PremultipliedPixelsScaleTheirColoursByAlpha) {
    const CursorImage image{3, 1, 0, 0, {0x80FF4000u, 0xFF123456u, 0x00FFFFFFu}};
    EXPECT_EQ(image.Premultiplied(), (std::vector<uint32_t>{0x80802000u, 0xFF123456u, 0u}));
}

TEST(CursorFile, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good = CursorFile::Write(Sample(3, 2, 2, 1));
    ASSERT_FALSE(good.empty());
    struct Case {
        const char* reason;
        std::function<void(std::vector<uint8_t>*)> damage;
    };
    const Case cases[] = {
        {"cursor file truncated in its directory", [](auto* b) { b->resize(21); }},
        {"not a cursor file", [](auto* b) { Set16(b, kType, 1); }},
        {"not a cursor file", [](auto* b) { Set16(b, 0, 1); }},
        {"cursor file has no image", [](auto* b) { Set16(b, kCount, 0); }},
        {"cursor image lies outside the file",
         [](auto* b) { Set32(b, kEntry + 12, static_cast<uint32_t>(b->size() + 1)); }},
        {"cursor image lies outside the file", [](auto* b) { Set32(b, kEntry + 8, 0xFFFFFFF0u); }},
        {"cursor image lies outside the file", [](auto* b) { b->pop_back(); }},
        {"cursor hot spot outside its image", [](auto* b) { Set16(b, kEntry + 4, 3); }},
        {"cursor hot spot outside its image", [](auto* b) { Set16(b, kEntry + 6, 2); }},
        {"PNG cursor images are not read", [](auto* b) { std::memcpy(b->data() + kImage, "\x89PNG", 4); }},
        {"cursor image header not a DIB", [](auto* b) { Set32(b, kImage, 12); }},
        {"cursor image header not a DIB", [](auto* b) { Set32(b, kEntry + 8, 39); }},
        {"cursor image size differs from its entry", [](auto* b) { Set32(b, kImage + 8, 2); }},
        {"cursor image size differs from its entry", [](auto* b) { (*b)[kEntry] = 4; }},
        {"only 32-bit cursor images are read", [](auto* b) { Set16(b, kImage + 14, 24); }},
        {"only 32-bit cursor images are read", [](auto* b) { Set16(b, kImage + 12, 2); }},
        {"compressed cursor images are not read", [](auto* b) { Set32(b, kImage + 16, 3); }},
        {"cursor image truncated",
         [](auto* b) {
             b->pop_back();
             Set32(b, kEntry + 8, static_cast<uint32_t>(b->size() - kImage));
         }},
        {"cursor file too large", [](auto* b) { b->resize(CursorFile::kMaxFileBytes + 1); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        c.damage(&bytes);
        CursorImage read{7, 7, 0, 0, {}};
        std::string error;
        EXPECT_FALSE(CursorFile::Read(bytes.data(), bytes.size(), &read, &error)) << c.reason;
        EXPECT_EQ(error, c.reason);
        EXPECT_EQ(read.width, 7) << "untouched: " << c.reason;
    }
    std::string error;
    CursorImage read;
    EXPECT_FALSE(CursorFile::ReadFile("/nonexistent/Pen.cur", &read, &error));
    EXPECT_EQ(error, "cursor file missing");
}

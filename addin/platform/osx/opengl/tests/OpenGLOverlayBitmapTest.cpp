// The overlay bitmap: a new one owns nothing; the back buffer gets storage only when the requested
// size grows past what it was prepared for; a rectangle is locked only inside the buffer, and a
// negative or huge size cannot wrap the buffer's arithmetic; a publish flips the buffers with at
// most four rectangles; freeing leaves the constructed state with every flag set. The producer
// fills one buffer while another thread publishes and frees under the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "platform/osx/opengl/OpenGLOverlayBitmap.h"
#include "vm/memory/SystemAlloc.h"

namespace {

void ExpectEmpty(const OpenGLOverlayBitmap::PixelBuffer& b, bool flags) {
    EXPECT_EQ(b.textureName, 0u);
    EXPECT_EQ(b.sizeChanged, flags);
    EXPECT_EQ(b.contentChanged, flags);
    EXPECT_EQ(b.width, 0);
    EXPECT_EQ(b.height, 0);
    EXPECT_EQ(b.rowBytes, 0);
    EXPECT_EQ(b.pixels, nullptr);
}

TEST(OpenGLOverlayBitmap, ANewBitmapOwnsNothingAndFreeingSetsOnlyTheFlags) {
    OpenGLOverlayBitmap bitmap;
    ExpectEmpty(bitmap.Buffer(0), false);
    ExpectEmpty(bitmap.Buffer(1), false);
    EXPECT_EQ(bitmap.FrontIndex(), 0u);
    EXPECT_EQ(bitmap.RectCount(), 0u);
    EXPECT_EQ(bitmap.RequestedWidth(), 0);
    EXPECT_EQ(bitmap.RequestedHeight(), 0);
    uint64_t a = 7, b = 7;
    EXPECT_EQ(bitmap.SpareQueryPair(&a, &b), 0);
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(bitmap.SpareQuery(), 0);
    bitmap.FreeBits();
    ExpectEmpty(bitmap.Buffer(0), true);
    ExpectEmpty(bitmap.Buffer(1), true);
}

TEST(OpenGLOverlayBitmap, StorageFollowsTheRequestedSizeAndLocksStayInsideIt) {
    OpenGLOverlayBitmap bitmap;
    ASSERT_TRUE(bitmap.SetSize(100, 50));
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    ASSERT_TRUE(bitmap.LockBits(SRECT{0, 100, 0, 50}, &bits, &rowBytes));
    const OpenGLOverlayBitmap::PixelBuffer& back = bitmap.Buffer(1);
    EXPECT_EQ(back.pixels, bits);
    EXPECT_EQ(rowBytes, 400);
    EXPECT_TRUE(back.sizeChanged);
    // The whole buffer is writable (the sanitizer sees a write past it).
    bits[rowBytes * 50 - 1] = 0xFF;
    // A rectangle's top-left pixel.
    uint8_t* corner = nullptr;
    ASSERT_TRUE(bitmap.LockBits(SRECT{10, 20, 5, 6}, &corner, &rowBytes));
    EXPECT_EQ(corner, back.pixels + 5 * 400 + 10 * 4);
    // Smaller: the same storage.
    uint8_t* const storage = back.pixels;
    ASSERT_TRUE(bitmap.SetSize(60, 40));
    ASSERT_TRUE(bitmap.LockBits(SRECT{0, 60, 0, 40}, &bits, &rowBytes));
    EXPECT_EQ(back.pixels, storage);
    EXPECT_EQ(back.width, 60);

    struct Case {
        SRECT rect;
        const char* what;
    };
    const Case outside[] = {
        {SRECT{-1, 10, 0, 10}, "left of it"},        {SRECT{0, 10, -1, 10}, "above it"},
        {SRECT{0, 61, 0, 10}, "past its right"},     {SRECT{0, 10, 0, 41}, "past its bottom"},
        {SRECT{10, 5, 0, 10}, "inverted"},           {SRECT{0, 10, 20, 10}, "inverted down"},
        {SRECT{INT32_MIN, INT32_MAX, 0, 1}, "huge"},
    };
    for (const Case& c : outside) {
        bits = storage;
        EXPECT_FALSE(bitmap.LockBits(c.rect, &bits, &rowBytes)) << c.what;
        EXPECT_EQ(bits, nullptr) << c.what;
    }
    // A negative side is refused and changes nothing; an over-large one is kept.
    EXPECT_FALSE(bitmap.SetSize(-1, 10));
    EXPECT_FALSE(bitmap.SetSize(10, -1));
    EXPECT_EQ(bitmap.RequestedWidth(), 60);
    EXPECT_TRUE(bitmap.SetSize(4096, 1));
    EXPECT_EQ(bitmap.RequestedWidth(), 4096);
}

TEST(OpenGLOverlayBitmap, StorageThatCannotBeHadIsAFailedLock) {
    OpenGLOverlayBitmap bitmap;
    // 2^31 - 1 by 2^31 - 1 pixels: more bytes than 64 bits count, refused before allocating.
    zvm::setSystemMallocForTesting([](size_t) -> void* { return nullptr; });
    ASSERT_TRUE(bitmap.SetSize(INT32_MAX, INT32_MAX));
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    EXPECT_FALSE(bitmap.LockBits(SRECT{0, 1, 0, 1}, &bits, &rowBytes));
    // A size that fits, but the system has no memory for it.
    ASSERT_TRUE(bitmap.SetSize(1024, 1024));
    EXPECT_FALSE(bitmap.LockBits(SRECT{0, 1, 0, 1}, &bits, &rowBytes));
    zvm::setSystemMallocForTesting(nullptr);
    EXPECT_EQ(bitmap.Buffer(1).pixels, nullptr);
    EXPECT_EQ(bits, nullptr);
}

TEST(OpenGLOverlayBitmap, APublishFlipsTheBuffersWithAtMostFourRectangles) {
    OpenGLOverlayBitmap bitmap;
    ASSERT_TRUE(bitmap.SetSize(8, 8));
    uint8_t* bits = nullptr;
    int64_t rowBytes = 0;
    ASSERT_TRUE(bitmap.LockBits(SRECT{0, 8, 0, 8}, &bits, &rowBytes));
    SRECT sources[6], dests[6];
    for (int i = 0; i < 6; ++i) {
        sources[i] = SRECT{i, i + 1, 0, 1};
        dests[i] = SRECT{10 + i, 11 + i, 0, 1};
    }
    bitmap.PublishBits(sources, dests, 6);
    EXPECT_EQ(bitmap.FrontIndex(), 1u);
    EXPECT_EQ(bitmap.Buffer(1).pixels, bits);
    EXPECT_TRUE(bitmap.Buffer(1).contentChanged);
    EXPECT_EQ(bitmap.RectCount(), 4u);
    EXPECT_EQ(bitmap.SourceRect(3), sources[3]);
    EXPECT_EQ(bitmap.DestRect(3), dests[3]);
    // The producer now fills the other buffer.
    ASSERT_TRUE(bitmap.LockBits(SRECT{0, 8, 0, 8}, &bits, &rowBytes));
    EXPECT_EQ(bitmap.Buffer(0).pixels, bits);
    bitmap.PublishBits(sources, dests, 1);
    EXPECT_EQ(bitmap.FrontIndex(), 0u);
    EXPECT_EQ(bitmap.RectCount(), 1u);
    bitmap.FreeBits();
    EXPECT_EQ(bitmap.FrontIndex(), 0u);
    EXPECT_EQ(bitmap.RectCount(), 0u);
    EXPECT_EQ(bitmap.RequestedWidth(), 8);
}

// A producer thread fills and publishes while the drawing side reads the front buffer under the
// lock: the front buffer read there is always one that was published whole.
TEST(OpenGLOverlayBitmap, PublishAndDrawMeetOnlyUnderTheLock) {
    OpenGLOverlayBitmap bitmap;
    ASSERT_TRUE(bitmap.SetSize(16, 16));
    std::atomic<bool> done{false};
    std::thread producer([&] {
        for (uint8_t round = 1; round <= 200; ++round) {
            uint8_t* bits = nullptr;
            int64_t rowBytes = 0;
            if (!bitmap.LockBits(SRECT{0, 16, 0, 16}, &bits, &rowBytes)) break;
            for (int64_t i = 0; i < rowBytes * 16; ++i) bits[i] = round;
            const SRECT whole{0, 16, 0, 16};
            bitmap.PublishBits(&whole, &whole, 1);
        }
        done = true;
    });
    int64_t torn = 0;
    while (!done) {
        TMutexLocker hold(bitmap.Lock());
        const OpenGLOverlayBitmap::PixelBuffer& front = bitmap.Buffer(static_cast<int>(bitmap.FrontIndex()));
        if (bitmap.RectCount() == 0 || front.pixels == nullptr) continue;
        for (int64_t i = 1; i < front.rowBytes * 16; ++i) torn += front.pixels[i] != front.pixels[0];
    }
    producer.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/BackgroundThreadPool.h"
#include "core/sobject/SBitmap.h"
#include "core/video/YuvColorConverter.h"
#include "core/video/stagevideo/SoftwareFlipChain.h"

namespace {

class NoView final : public StageVideoView {
public:
    void GetStageRect(int32_t rect[4], int32_t offset[2]) const override {
        std::fill(rect, rect + 4, 0);
        offset[0] = offset[1] = 0;
    }
    bool GetMovieSize(int32_t*, int32_t*) const override { return false; }
};

// A 4:2:0 picture whose every sample differs from its neighbours, so that a band converted from
// the wrong rows or chroma rows shows.
struct Picture {
    Picture(int32_t w, int32_t h)
        : y(static_cast<size_t>(w) * h), u(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
        for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(16 + (i * 37 + i / w * 11) % 220);
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = static_cast<uint8_t>(16 + (i * 53) % 224), v[i] = static_cast<uint8_t>(240 - (i * 29) % 224);
        planes.width = w, planes.height = h;
        planes.y = y.data(), planes.u = u.data(), planes.v = v.data();
        planes.strideY = w, planes.strideUV = (w + 1) / 2;
    }
    std::vector<uint8_t> y, u, v;
    YuvPlaneSet planes;
};

std::vector<uint8_t> Reference(const Picture& picture, int32_t rows, int32_t matrix, bool fullRange) {
    const int32_t w = picture.planes.width;
    std::vector<uint8_t> out(static_cast<size_t>(w) * rows * 4);
    YuvColorConverter converter(matrix, fullRange);
    EXPECT_TRUE(converter.Convert(picture.planes, w, 0, rows, out.data(), w * 4));
    return out;
}

std::vector<uint8_t> Pixels(SBitmap* bitmap) {
    std::vector<uint8_t> out;
    const int32_t w = bitmap->GetWidth();
    for (int32_t y = 0; y < bitmap->GetHeight(); ++y) {
        const uint8_t* row = bitmap->GetBits() + static_cast<size_t>(y) * bitmap->GetRowBytes();
        out.insert(out.end(), row, row + static_cast<size_t>(w) * 4);
    }
    return out;
}

class SoftwareFlipChainTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetPhysicalCoreCountForTesting(4);
        pool = std::make_unique<BackgroundThreadPool>(nullptr);
        SetPhysicalCoreCountForTesting(0);
    }
    NoView view;
    std::unique_ptr<BackgroundThreadPool> pool;
};

// A decoder's picture through the chain: the frame the chain shows holds exactly the converter's
// pixels, whether the rows went to background threads or not; rows past the frame are dropped.
TEST_F(SoftwareFlipChainTest, ConvertedFramesEqualTheConverterInBandsOrNot) {
    struct Case {
        int32_t frameHeight, pictureHeight;
        bool threads;
    } cases[] = {{63, 63, false}, {64, 64, true}, {130, 130, true}, {64, 90, true}, {40, 200, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frameHeight << " rows of a " << c.pictureHeight << "-row picture");
        SoftwareFlipChain chain(&view, pool.get(), false);
        const int32_t w = 70;
        Picture picture(w, c.pictureHeight);
        SoftwareVideoFrame* frame = chain.FrameForSlot(0, w, c.frameHeight);
        ASSERT_NE(frame, nullptr);
        frame->SetSource(&picture.planes);
        ASSERT_TRUE(frame->ConvertRows(picture.planes, 0, c.pictureHeight));
        EXPECT_EQ(frame->lastBandThreads() > 0, c.threads);
        ASSERT_TRUE(chain.Present(frame));
        EXPECT_EQ(chain.CurrentWidth(), w);
        EXPECT_EQ(chain.CurrentHeight(), c.frameHeight);
        SBitmap* shown = chain.CurrentBitmap();
        ASSERT_NE(shown, nullptr);
        EXPECT_FALSE(frame->dirty());
        EXPECT_EQ(Pixels(shown), Reference(picture, c.frameHeight, YuvColorConverter::kBT601, false));
    }
}

// Without a source (a write ended, or never set) or rows, nothing is converted.
TEST_F(SoftwareFlipChainTest, ConversionNeedsASourceAndRows) {
    SoftwareFlipChain chain(&view, nullptr, false);
    Picture picture(16, 16);
    SoftwareVideoFrame* frame = chain.FrameForSlot(0, 16, 16);
    EXPECT_FALSE(frame->ConvertRows(picture.planes, 0, 16));
    frame->SetSource(&picture.planes);
    EXPECT_FALSE(frame->ConvertRows(picture.planes, 16, 4));
    EXPECT_FALSE(frame->ConvertRows(picture.planes, 0, 0));
    int32_t rowBytes = 0;
    ASSERT_NE(frame->BeginWrite(2, 3, &rowBytes), nullptr);
    EXPECT_EQ(frame->BeginWrite(16, 0, &rowBytes), nullptr);
    frame->EndWrite();
    EXPECT_FALSE(frame->ConvertRows(picture.planes, 0, 16));
}

// The chain's colour space picks the converter's matrix by the blue-difference coefficient.
TEST_F(SoftwareFlipChainTest, ColorSpaceChoosesTheMatrix) {
    struct Case {
        int32_t index;
        bool fullRange;
        int32_t matrix;
    } cases[] = {{0, false, YuvColorConverter::kBT601},
                 {0, true, YuvColorConverter::kBT601},
                 {1, false, YuvColorConverter::kBT709},
                 {1, true, YuvColorConverter::kBT709},
                 {3, true, YuvColorConverter::kBT601}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << (c.fullRange ? " full" : " video") << " range");
        SoftwareFlipChain chain(&view, nullptr, false);
        chain.SetColorSpace(c.index, c.fullRange);
        EXPECT_EQ(chain.ConversionMatrix(), c.matrix);
        Picture picture(20, 12);
        SoftwareVideoFrame* frame = chain.FrameForSlot(1, 20, 12);
        ASSERT_TRUE(frame->ConvertPicture(picture.planes, c.index, c.fullRange));
        ASSERT_TRUE(chain.Present(frame));
        EXPECT_EQ(Pixels(chain.CurrentBitmap()), Reference(picture, 12, c.matrix, c.fullRange));
    }
    // A colour state whose blue coefficient is SMPTE 240M's, in either range.
    SoftwareFlipChain chain(&view, nullptr, false);
    float matrix[9] = {1.0f, 1.826f, 0.0f};
    chain.SetColorMatrix(matrix, 2, 0.0f);
    EXPECT_EQ(chain.ConversionMatrix(), YuvColorConverter::kSmpte240M);
    matrix[1] = static_cast<float>(1.826 / 0.8784314);
    chain.SetColorMatrix(matrix, 2, 16.0f);
    EXPECT_EQ(chain.ConversionMatrix(), YuvColorConverter::kSmpte240M);
    matrix[1] = 1.9f;
    chain.SetColorMatrix(matrix, 2, 16.0f);
    EXPECT_EQ(chain.ConversionMatrix(), YuvColorConverter::kBT601);
}

// A frame resized while it is shown: its old pixels stay on screen, owned by the chain, until the
// chain is asked for its bitmap again; then the new frame shows.
TEST_F(SoftwareFlipChainTest, FrameResizedWhileShownStaysVisible) {
    SoftwareFlipChain chain(&view, nullptr, false);
    std::vector<uint8_t> rgb(8 * 6 * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 5);
    SoftwareVideoFrame* frame = chain.FrameForSlot(0, 8, 6);
    frame->CopyRgb(rgb.data(), 8 * 3, true);
    ASSERT_TRUE(chain.Present(frame));
    SBitmap* shown = chain.CurrentBitmap();
    const std::vector<uint8_t> before = Pixels(shown);
    for (int32_t i = 0; i < 8 * 6; ++i) {
        EXPECT_EQ(before[i * 4 + 0], rgb[i * 3 + 0]);
        EXPECT_EQ(before[i * 4 + 2], rgb[i * 3 + 2]);
        EXPECT_EQ(before[i * 4 + 3], 0xFF);
    }
    ASSERT_TRUE(frame->Resize(16, 4));
    EXPECT_NE(frame->bitmap(), shown);
    EXPECT_EQ(Pixels(shown), before);
    SBitmap* next = chain.CurrentBitmap();
    EXPECT_EQ(next, frame->bitmap());
    EXPECT_EQ(next->GetWidth(), 16);
    EXPECT_EQ(chain.CurrentWidth(), 16);
}

// Presenting a frame of no slot changes nothing; a returned frame's slot is free again; a
// cleared frame of a marking chain carries the marker.
TEST_F(SoftwareFlipChainTest, PresentReturnAndClear) {
    SoftwareFlipChain chain(&view, nullptr, true);
    SoftwareFlipChain other(&view, nullptr, false);
    SoftwareVideoFrame* stranger = other.FrameForSlot(0, 4, 4);
    EXPECT_FALSE(chain.Present(stranger));
    EXPECT_EQ(chain.CurrentBitmap(), nullptr);
    SoftwareVideoFrame* frame = chain.FrameForSlot(3, 4, 4);
    chain.slotBusy[3] = 1;
    chain.Return(frame);
    EXPECT_EQ(chain.slotBusy[3], 0);
    frame->Clear();
    EXPECT_TRUE(frame->cleared());
    ASSERT_TRUE(chain.Present(frame));
    const std::vector<uint8_t> pixels = Pixels(chain.CurrentBitmap());
    EXPECT_EQ(pixels[0], 0xFF);
    EXPECT_EQ(pixels[1], 0x00);
    EXPECT_EQ(pixels[3], 0xFF);
}

}  // namespace

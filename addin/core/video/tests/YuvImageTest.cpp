// The planar YUV image: layouts and strides of its one allocation, reuse across pictures,
// attaching and copying, the colour space, and conversion of packed and interleaved pictures.

#include <gtest/gtest.h>

#include <vector>

#include "core/video/YuvImage.h"

namespace {

TEST(YuvImage, SetFormatLaysOutOneAllocationAndReusesIt) {
    YuvImage image;
    ASSERT_TRUE(image.SetFormat(1, 33, 17, 32, 0, 0, 0));
    EXPECT_EQ(image.planes().strideY, 64);
    EXPECT_EQ(image.planes().strideUV, 32);
    EXPECT_EQ(image.planes().strideA, 0);
    EXPECT_EQ(image.planes().a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(image.planes().y) % 32, 0u);
    EXPECT_EQ(image.planes().u, image.planes().y + 17 * 64);
    EXPECT_EQ(image.planes().v, image.planes().u + 9 * 32);
    EXPECT_EQ(image.allocationCount(), 1u);
    image.producerData[2] = 7;
    ASSERT_TRUE(image.SetFormat(1, 33, 17, 32, 0, 0, 0));
    EXPECT_EQ(image.allocationCount(), 1u);
    EXPECT_EQ(image.producerData[2], 0);  // reset by every format change

    YuvImage alpha;
    ASSERT_TRUE(alpha.SetFormat(2, 30, 10, 16, 0, 0, 0));
    EXPECT_EQ(alpha.planes().strideA, 32);  // the width, rounded up
    EXPECT_EQ(alpha.planes().a, alpha.planes().v + 5 * 16);
    EXPECT_EQ(alpha.format(), 2);
}

TEST(YuvImage, AttachAndCopy) {
    std::vector<uint8_t> y(8 * 4, 10), u(4 * 2, 20), v(4 * 2, 30), a(8 * 4, 40);
    YuvPlaneSet source{8, 4, y.data(), u.data(), v.data(), a.data(), 8, 4, 8};
    YuvImage attached;
    attached.Attach(source, 0, 0);
    EXPECT_EQ(attached.format(), YuvImage::kPlanarAlpha);
    EXPECT_EQ(attached.planes().a, a.data());
    EXPECT_EQ(attached.planes().strideA, 0);
    EXPECT_FALSE(attached.ownsPlanes());
    EXPECT_EQ(attached.width(), 8);

    YuvImage copy;
    copy.CopyFrom(source, 0, 0);
    ASSERT_TRUE(copy.ownsPlanes());
    EXPECT_EQ(copy.planes().y[31], 10);
    EXPECT_EQ(copy.planes().v[7], 30);
    EXPECT_EQ(copy.planes().a[0], 40);
    copy.CopyFrom(source, 0, 0);
    EXPECT_EQ(copy.allocationCount(), 1u);

    YuvImage empty;
    empty.CopyFrom(YuvPlaneSet{}, 0, 0);
    EXPECT_FALSE(empty.ownsPlanes());
}

TEST(YuvImage, ColorSpaceMinusOneIsZero) {
    YuvImage image;
    image.SetColorSpace(-1, false);
    EXPECT_EQ(image.colorMatrix(), 0);
    image.SetColorSpace(1, true);
    EXPECT_EQ(image.colorMatrix(), 1);
    EXPECT_TRUE(image.fullRange());
}

TEST(YuvImage, PackedPicturesUnpackIntoTheImage) {
    // 4 x 2 pixels of 2vuy: U Y V Y.
    const int w = 4;
    const int h = 2;
    std::vector<uint8_t> packed(w * 2 * h);
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < w; x += 2) {
            uint8_t* p = &packed[r * w * 2 + x * 2];
            p[0] = static_cast<uint8_t>(100 + r * 10 + x);  // U
            p[1] = static_cast<uint8_t>(r * 10 + x);        // Y
            p[2] = static_cast<uint8_t>(200 + r * 10 + x);  // V
            p[3] = static_cast<uint8_t>(r * 10 + x + 1);    // Y
        }
    }
    YuvPlaneSet source{w, h, packed.data(), nullptr, nullptr, nullptr, w * 2, 0, 0};
    YuvImage image;
    ASSERT_TRUE(image.SetFormat(1, w, h, 4, 0, 0, 0));
    ASSERT_TRUE(image.ConvertFrom(source, YuvCrop{}, w, h, YuvImage::kPacked2vuy, 0));
    EXPECT_EQ(image.format(), YuvImage::kConverted);
    const YuvPlaneSet& p = image.planes();
    EXPECT_EQ(std::vector<uint8_t>(p.y, p.y + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(std::vector<uint8_t>(p.y + p.strideY, p.y + p.strideY + 4), (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(std::vector<uint8_t>(p.u, p.u + 2), (std::vector<uint8_t>{100, 102}));  // from the first row
    EXPECT_EQ(std::vector<uint8_t>(p.v, p.v + 2), (std::vector<uint8_t>{200, 202}));

    // The other byte order, cropped by two pixels on the left, into an image of its own size.
    std::vector<uint8_t> yuyv(packed.size());
    for (size_t i = 0; i < packed.size(); i += 4) {
        yuyv[i] = packed[i + 1];
        yuyv[i + 1] = packed[i];
        yuyv[i + 2] = packed[i + 3];
        yuyv[i + 3] = packed[i + 2];
    }
    YuvPlaneSet other{w, h, yuyv.data(), nullptr, nullptr, nullptr, w * 2, 0, 0};
    YuvImage cropped;
    ASSERT_TRUE(cropped.SetFormat(1, 2, 2, 4, 0, 0, 0));
    ASSERT_TRUE(cropped.ConvertFrom(other, YuvCrop{2, 0, 0, 0}, w, h, YuvImage::kPackedYuyv, 0));
    EXPECT_EQ(cropped.planes().y[0], 2);
    EXPECT_EQ(cropped.planes().y[1], 3);
    EXPECT_EQ(cropped.planes().u[0], 102);
}

TEST(YuvImage, InterleavedChromaAndScaledRows) {
    const int w = 4;
    const int h = 2;
    std::vector<uint8_t> y = {0, 40, 80, 120, 10, 50, 90, 130};
    std::vector<uint8_t> uv = {1, 2, 3, 4};
    YuvPlaneSet source{w, h, y.data(), uv.data(), nullptr, nullptr, w, 4, 0};
    YuvImage image;
    ASSERT_TRUE(image.SetFormat(1, w, h, 4, 0, 0, 0));
    ASSERT_TRUE(image.ConvertFrom(source, YuvCrop{}, w, h, YuvImage::kInterleavedChroma, 0));
    EXPECT_EQ(image.planes().u[0], 1);
    EXPECT_EQ(image.planes().v[0], 2);
    EXPECT_EQ(image.planes().u[1], 3);
    EXPECT_EQ(image.planes().v[1], 4);
    EXPECT_EQ(image.planes().y[5], 50);

    // Rows scaled from 4 to 8 pixels, then each row averaged with the next (truncated). The
    // resampling weighs by 8-bit fractions out of 255: a sample's own position keeps 255/256 of it.
    YuvImage wide;
    ASSERT_TRUE(wide.SetFormat(1, 8, 2, 4, 0, 0, 0));
    std::vector<uint8_t> u = {10, 20};
    std::vector<uint8_t> v = {30, 40};
    YuvPlaneSet planar{w, h, y.data(), u.data(), v.data(), nullptr, w, 2, 0};
    ASSERT_TRUE(wide.ConvertFrom(planar, YuvCrop{}, w, h, 0, YuvImage::kAverageRows));
    const YuvPlaneSet& p = wide.planes();
    EXPECT_EQ(p.y[0], 4);   // (0 + 9) >> 1
    EXPECT_EQ(p.y[2], 44);  // (39 + 49) >> 1
    EXPECT_EQ(p.y[p.strideY + 2], 49);
    EXPECT_EQ(p.u[0], 9);
    EXPECT_EQ(p.u[2], 20);  // at the last sample: repeated whole

    // A conversion into an image without storage takes the source's size.
    YuvImage fresh;
    ASSERT_TRUE(fresh.ConvertFrom(planar, YuvCrop{}, w, h, 0, 0));
    EXPECT_EQ(fresh.width(), w);
    EXPECT_EQ(fresh.planes().y[7], 130);
    YuvImage none;
    EXPECT_FALSE(none.ConvertFrom(planar, YuvCrop{}, 0, 0, 0, 0));
}

}  // namespace

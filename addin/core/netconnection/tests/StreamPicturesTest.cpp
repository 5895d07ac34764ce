// Decoded pictures converted for the video objects: alpha only where the picture has a plane.
#include <gtest/gtest.h>

#include <vector>

#include "core/netconnection/StreamPictures.h"
#include "core/video/AVDecoder.h"
#include "core/videocodec/KitVideoDecoder.h"

namespace {

TEST(StreamPicturesTest, PicturesWithoutAnAlphaPlaneAreOpaqueAndSaySo) {
    constexpr int32_t kW = 6, kH = 4;
    std::vector<uint8_t> y(kW * kH), u(kW * kH / 4, 90), v(kW * kH / 4, 170), a(kW * kH);
    for (int32_t i = 0; i < kW * kH; ++i) y[i] = static_cast<uint8_t>(16 + 9 * i), a[i] = static_cast<uint8_t>(11 * i);
    KitPlanes planes;
    planes.y = y.data(), planes.u = u.data(), planes.v = v.data(), planes.a = a.data();
    planes.strideY = planes.strideA = kW, planes.strideU = planes.strideV = kW / 2;
    planes.width = kW, planes.height = kH;
    for (bool alpha : {false, true}) {
        StreamPictureClient client;
        FrameRecord frame;
        ASSERT_TRUE(client.FillFrameFromPicture(&frame, planes, kW, kH, alpha));
        const StreamPicture* picture = StreamPictureClient::PictureOf(frame);
        ASSERT_NE(picture, nullptr);
        bool every255 = true;
        for (uint32_t p : picture->pixels) every255 = every255 && (p >> 24) == 0xFF;
        EXPECT_EQ(picture->opaque, !alpha);
        EXPECT_EQ(every255, !alpha);
        client.ReleaseFrameRecord(&frame);
    }
}

}  // namespace

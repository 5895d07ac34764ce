// The screen-share adapter on a committed screen-video stream: its pictures equal ffmpeg's
// framemd5 (blue, green, red rows, top first), unchanged blocks are kept, bad blocks refused.
#include <gtest/gtest.h>

#include "TestSamples.h"

#include <fstream>
#include <sstream>

#include "core/video/adapters/ScreenShareAdapter.h"
#include "core/videocodec/testing/VideoCodecTesting.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

namespace {

class SurfaceProvider : public DecoderClient {
public:
    bool FillFrameFromPicture(FrameRecord*, const KitPlanes&, int32_t, int32_t, bool) override { return false; }
    void ReleaseFrameRecord(FrameRecord* frame) override { frame->bitmap = nullptr; }
    uint8_t* GetOutputSurface(FrameRecord* frame, int32_t width, int32_t height, int32_t* rowBytes) override {
        pixels.assign(static_cast<size_t>(width) * height * 4, 0xee);
        w = width, h = height;
        *rowBytes = width * 4;
        frame->bitmap = pixels.data();
        return pixels.data();
    }
    // The picture as ffmpeg's bgr24 frames are hashed.
    std::string Md5() const {
        AVMD5* md5 = av_md5_alloc();
        av_md5_init(md5);
        std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) row[3 * x + c] = pixels[(static_cast<size_t>(y) * w + x) * 4 + c];
            av_md5_update(md5, row.data(), static_cast<int>(row.size()));
        }
        uint8_t digest[16];
        av_md5_final(md5, digest);
        av_free(md5);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
        return hex;
    }
    std::vector<uint8_t> pixels;
    int w = 0, h = 0;
};

std::vector<std::vector<uint8_t>> ReadPackets(const std::string& path, std::vector<bool>* keys) {
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        packets.emplace_back(packet->data, packet->data + packet->size);
        keys->push_back((packet->flags & AV_PKT_FLAG_KEY) != 0);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ScreenShareAdapterTest, PicturesEqualFfmpegFrameMd5) {
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    std::vector<bool> keys;
    const auto packets = ReadPackets(data + "/screen.nut", &keys);
    const auto expected = FrameMd5Column(ReadFile(data + "/screen.framemd5"));
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_EQ(expected.size(), 4u);
    SurfaceProvider provider;
    StreamDescription format;
    format.videoCodec = 3;
    format.client = &provider;
    ScreenShareAdapter adapter(nullptr);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    char text[32];
    EXPECT_FALSE(adapter.GetCodecInfo(text, sizeof(text)));
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> payload = {static_cast<uint8_t>(keys[i] ? 0x13 : 0x23)};
        payload.insert(payload.end(), packets[i].begin(), packets[i].end());
        ASSERT_TRUE(Offer(adapter, payload, static_cast<int32_t>(i * 100)));
        FrameRecord frame;
        ASSERT_TRUE(adapter.GetFrame(0, &frame, false)) << i;
        EXPECT_EQ(frame.width, 100);
        EXPECT_EQ(frame.height, 70);
        EXPECT_EQ(provider.Md5(), expected[i]) << i;
        adapter.ReleaseFrame(&frame);
    }
    EXPECT_EQ(adapter.framesDecoded(), 4);
}

TEST(ScreenShareAdapterTest, RefusedFrames) {
    SurfaceProvider provider;
    StreamDescription format;
    format.videoCodec = 6;
    format.client = &provider;
    ScreenShareAdapter adapter(nullptr);
    ASSERT_TRUE(adapter.Open(&format, nullptr, 0));
    const auto submit = [&](std::vector<uint8_t> payload) {
        EXPECT_TRUE(Offer(adapter, payload, 0));
        return adapter.framePending();
    };
    EXPECT_FALSE(submit({0x13, 0x30, 0x10}));                                      // short
    EXPECT_FALSE(submit({0x03, 0x30, 0x10, 0x30, 0x10, 0, 0}));                    // frame type 0
    EXPECT_FALSE(submit({0x13, 0x30, 0x00, 0x30, 0x10, 0, 0}));                    // width 0
    EXPECT_FALSE(submit({0x13, 0x30, 0x10, 0x30, 0x10, 0x00, 0x05, 1}));           // a block past the end
    EXPECT_FALSE(submit({0x13, 0x30, 0x10, 0x30, 0x10, 0x00, 0x02, 0x78, 0x9c}));  // does not inflate
    EXPECT_TRUE(submit({0x13, 0x30, 0x10, 0x30, 0x10, 0x00, 0x00}));               // unchanged block: black
    FrameRecord frame;
    ASSERT_TRUE(adapter.GetFrame(0, &frame, false));
    EXPECT_EQ(provider.pixels[0], 0);
    EXPECT_EQ(provider.pixels[3], 255);
}

}  // namespace

// The codecs' pictures beside ffmpeg's: a committed Sorenson stream against its framemd5, our
// VP6 encoder's frames through the VP6 codec against ffmpeg decoding the same file, and our
// Sorenson encoder's output decoded by ffmpeg, a committed screen-video stream against ffmpeg's
// decode. The colour converter beside libswscale and libyuv.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "core/SorensonCodec/SorensonCodec.h"
#include "core/VP6Codec/Vp6Codec.h"
#include "core/embeddedvideo/EmbeddedVideo.h"
#include "core/embeddedvideo/VideoCodecFactory.h"
#include "core/videocodec/ScreenVideoDecompressor.h"
#include "core/videocodec/YuvToBgra.h"
#include "core/videocodec/testing/VideoCodecTesting.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TraceRecorder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}
#include <libyuv.h>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The packets of a file's first stream, read by libavformat.
std::vector<std::vector<uint8_t>> ReadPackets(const std::string& path) {
    std::vector<std::vector<uint8_t>> packets;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return packets;
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        packets.emplace_back(packet->data, packet->data + packet->size);
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    avformat_close_input(&format);
    return packets;
}

// Writes packets as one video stream of the codec into a file libavformat can read back.
bool WritePackets(const std::string& path, AVCodecID codec, int width, int height,
                  const std::vector<std::vector<uint8_t>>& packets, const std::vector<bool>& keys) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "nut", path.c_str()) < 0) return false;
    AVStream* stream = avformat_new_stream(format, nullptr);
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = codec;
    stream->codecpar->width = width;
    stream->codecpar->height = height;
    stream->time_base = AVRational{1, 10};
    bool ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(format, nullptr) >= 0;
    for (size_t i = 0; ok && i < packets.size(); ++i) {
        AVPacket* packet = av_packet_alloc();
        ok = av_new_packet(packet, static_cast<int>(packets[i].size())) == 0;
        if (ok) {
            std::copy(packets[i].begin(), packets[i].end(), packet->data);
            packet->pts = packet->dts = static_cast<int64_t>(i);
            packet->stream_index = 0;
            if (keys[i]) packet->flags |= AV_PKT_FLAG_KEY;
            ok = av_interleaved_write_frame(format, packet) >= 0;
        }
        av_packet_free(&packet);
    }
    if (ok) ok = av_write_trailer(format) >= 0;
    avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

std::vector<std::string> FfmpegFrameMd5(const std::string& path) {
    return FrameMd5Column(RunCommand("ffmpeg -v error -nostdin -i '" + path + "' -f framemd5 - 2>/dev/null"));
}

KitPlanes CodecPicture(const VideoCodec& codec) {
    KitPlanes p;
    codec.CurrentPicture(&p);
    return p;
}

TEST(SorensonStreamTest, FramesEqualFfmpegFrameMd5) {
    const std::string data = QUENTH_VIDEOCODEC_TEST_DATA;
    const auto packets = ReadPackets(data + "/spark.nut");
    const auto expected = FrameMd5Column(ReadFile(data + "/spark.framemd5"));
    ASSERT_EQ(packets.size(), 8u);
    ASSERT_EQ(expected.size(), 8u);
    TestHost host;
    VideoObject object;
    auto* codec = new SorensonCodec(nullptr, &host, 0);
    object.SetVideoCodec(codec);
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> payload = {static_cast<uint8_t>(i % 4 == 0 ? 0x12 : 0x22)};
        payload.insert(payload.end(), packets[i].begin(), packets[i].end());
        const auto message = VideoMessage(payload, static_cast<uint32_t>(i * 100));
        EXPECT_EQ(codec->IsKeyFrame(&object, packets[i].data(), static_cast<int32_t>(packets[i].size())), i % 4 == 0);
        if (i == 0) EXPECT_FALSE(object.frameReady);
        object.changed = false;
        ASSERT_TRUE(codec->DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false));
        EXPECT_EQ(PictureMd5(CodecPicture(*codec)), expected[i]) << "frame " << i;
        // Each converted frame is ready to draw and marks the object for a redraw.
        EXPECT_TRUE(object.frameReady && object.changed) << "frame " << i;
        // Every pixel opaque: fills of the frame hide what lies below.
        EXPECT_TRUE(object.bitmap.m_allOpaque) << "frame " << i;
    }
    EXPECT_EQ(codec->framesDecoded(), 8);
    // Made at 320 x 240, made again once at the stream's size.
    EXPECT_EQ(codec->kitCreations(), 2);
    // The kit's deblocking mode follows the object's level: 1 and 0 as they are, others 2.
    for (const auto& [level, mode] : {std::pair{1, 1}, std::pair{0, 0}, std::pair{3, 2}}) {
        object.videoFlags = static_cast<uint8_t>(level << VideoObject::kDeblockingShift);
        std::vector<uint8_t> payload = {0x12};
        payload.insert(payload.end(), packets[0].begin(), packets[0].end());
        const auto message = VideoMessage(payload, 0);
        ASSERT_TRUE(codec->DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false));
        EXPECT_EQ(codec->GetKitDecoder()->postProcessing(), mode) << level;
    }
    EXPECT_EQ(object.bitmap.GetWidth(), 176);
    EXPECT_EQ(object.bitmap.GetHeight(), 144);
    // The bitmap holds the converted last picture.
    std::vector<uint8_t> row(176 * 4);
    ASSERT_TRUE(codec->FetchPixels32(0, 70, 176, row.data()));
    EXPECT_EQ(0, std::memcmp(row.data(), object.bitmap.GetBits() + 70 * object.bitmap.GetRowBytes(), row.size()));
}

// The rasterizer's fetches of a decoded picture: with alpha the 32-bit pixels, without the
// 16-bit bitmap's pixels, one at a time or in runs, opaque black outside the picture.
TEST(SorensonStreamTest, PixelFetchesReadThePictureInEitherDepth) {
    const std::string data = QUENTH_VIDEOCODEC_TEST_DATA;
    const auto packets = ReadPackets(data + "/spark.nut");
    ASSERT_FALSE(packets.empty());
    TestHost host;
    VideoObject object;
    auto* codec = new SorensonCodec(nullptr, &host, 0);
    object.SetVideoCodec(codec);
    uint8_t none[4];
    EXPECT_FALSE(codec->FetchPixels(0, 0, 1, none, false));
    EXPECT_FALSE(codec->FetchPixel(0, 0, none));
    std::vector<uint8_t> payload = {0x12};
    payload.insert(payload.end(), packets[0].begin(), packets[0].end());
    const auto message = VideoMessage(payload, 0);
    ASSERT_TRUE(codec->DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false));
    constexpr int32_t kWidth = 176, kHeight = 144;
    SBitmap shallow;
    ASSERT_TRUE(shallow.AllocBits(SBitmap::kFormat16Bit, kWidth, kHeight));
    ASSERT_TRUE(codec->ConvertToBitmap16(&shallow));
    const uint16_t black = 0;
    struct Case {
        int32_t x, y, count;
    };
    // Whole rows, odd starts, runs past either side and longer than a converted stretch, rows
    // outside.
    for (const Case c : {Case{0, 0, kWidth}, Case{1, 70, 99}, Case{-5, 143, 20}, Case{170, 10, 12}, Case{-300, 5, 700},
                         Case{0, -1, 3}, Case{0, kHeight, 3}}) {
        std::vector<uint8_t> wide(size_t(c.count) * 4), withAlpha(wide.size()), narrow(size_t(c.count) * 2);
        ASSERT_TRUE(codec->FetchPixels32(c.x, c.y, c.count, wide.data()));
        ASSERT_TRUE(codec->FetchPixels(c.x, c.y, c.count, withAlpha.data(), true));
        ASSERT_TRUE(codec->FetchPixels(c.x, c.y, c.count, narrow.data(), false));
        EXPECT_EQ(withAlpha, wide) << c.x << "," << c.y;
        for (int32_t i = 0; i < c.count; ++i) {
            const int32_t x = c.x + i;
            const bool inside = x >= 0 && x < kWidth && c.y >= 0 && c.y < kHeight;
            const uint8_t* expected = inside ? shallow.GetBits() + c.y * shallow.GetRowBytes() + 2 * x
                                             : reinterpret_cast<const uint8_t*>(&black);
            ASSERT_EQ(0, std::memcmp(narrow.data() + 2 * i, expected, 2)) << c.x << "," << c.y << " pixel " << i;
            uint8_t one[4] = {};
            ASSERT_TRUE(codec->FetchPixel(x, c.y, one));
            ASSERT_EQ(0, std::memcmp(one, wide.data() + 4 * i, 4)) << x << "," << c.y;
            ASSERT_TRUE(codec->FetchPixelAt(x, c.y, one, false));
            ASSERT_EQ(0, std::memcmp(one, narrow.data() + 2 * i, 2)) << x << "," << c.y;
        }
    }
}

// The factory's codec of id 3: each picture of ffmpeg's stream lands in the bitmap as ffmpeg
// decodes it, the first as a stream message, the rest as embedded frames.
TEST(ScreenVideoStreamTest, PicturesEqualFfmpegsDecode) {
    const std::string data = QUENTH_VIDEOCODEC_TEST_DATA;
    const auto packets = ReadPackets(data + "/screen.nut");
    const std::string expected = ReadFile(data + "/screen.bgra");
    constexpr int32_t kWidth = 48, kHeight = 32;
    constexpr size_t kFrameBytes = size_t(kWidth) * kHeight * 4;
    ASSERT_EQ(packets.size(), 4u);
    ASSERT_EQ(expected.size(), 4 * kFrameBytes);
    TestHost host;
    VideoObject object;
    object.codecId = 3;
    VideoCodec* codec = CreateVideoCodec(&object, &host);
    ASSERT_NE(codec, nullptr);
    for (size_t i = 0; i < packets.size(); ++i) {
        const auto& packet = packets[i];
        EXPECT_TRUE(codec->IsKeyFrame(&object, packet.data(), int32_t(packet.size()))) << "frame " << i;
        object.changed = false;
        if (i == 0) {
            std::vector<uint8_t> payload = {0x13};
            payload.insert(payload.end(), packet.begin(), packet.end());
            const auto message = VideoMessage(payload, 0);
            ASSERT_TRUE(codec->DecodeMessage(&object, message.data(), int32_t(message.size()), false, false));
        } else {
            ASSERT_TRUE(codec->DecodeData(&object, packet.data(), int32_t(packet.size()))) << "frame " << i;
        }
        EXPECT_TRUE(object.frameReady && object.changed) << "frame " << i;
        EXPECT_TRUE(object.bitmap.m_allOpaque) << "frame " << i;
        ASSERT_EQ(object.bitmap.GetWidth(), kWidth);
        ASSERT_EQ(object.bitmap.GetHeight(), kHeight);
        for (int32_t y = 0; y < kHeight; ++y) {
            ASSERT_EQ(0, std::memcmp(object.bitmap.GetBits() + y * object.bitmap.GetRowBytes(),
                                     expected.data() + i * kFrameBytes + size_t(y) * kWidth * 4, size_t(kWidth) * 4))
                << "frame " << i << " row " << y;
        }
    }
    EXPECT_EQ(codec->framesDecoded(), 4);
    EXPECT_EQ(codec->GetKitDecoder(), nullptr);

    // Refused: another codec's message, no frame type, a header without a size, cut blocks.
    const std::vector<uint8_t> frame = packets[0];
    const std::vector<uint8_t> cut(frame.begin(), frame.begin() + 40);
    for (const std::vector<uint8_t>& payload :
         {std::vector<uint8_t>{0x12, frame[0], frame[1], frame[2], frame[3]}, std::vector<uint8_t>{0x03, 0x10, 0x30},
          std::vector<uint8_t>{0x13, 0x30, 0x00, 0x30, 0x20}}) {
        const auto message = VideoMessage(payload, 0);
        EXPECT_FALSE(codec->DecodeMessage(&object, message.data(), int32_t(message.size()), false, false));
    }
    EXPECT_FALSE(codec->DecodeData(&object, cut.data(), int32_t(cut.size())));
    EXPECT_FALSE(codec->IsKeyFrame(&object, cut.data(), int32_t(cut.size())));
    // A frame whose one block is unchanged (size 0) is no key frame.
    const uint8_t unchanged[] = {0x00, 0x10, 0x00, 0x10, 0x00, 0x00};
    EXPECT_FALSE(ScreenVideoIsKeyFrame(unchanged, sizeof unchanged));
    EXPECT_EQ(codec->framesDecoded(), 4);
    object.SetVideoCodec(nullptr);

    // A frame decoded without display still sizes the object's picture.
    VideoObject quiet;
    quiet.codecId = 3;
    VideoCodec* silent = CreateVideoCodec(&quiet, &host);
    ASSERT_NE(silent, nullptr);
    std::vector<uint8_t> payload = {0x13};
    payload.insert(payload.end(), packets[0].begin(), packets[0].end());
    const auto message = VideoMessage(payload, 0);
    ASSERT_TRUE(silent->DecodeMessage(&quiet, message.data(), int32_t(message.size()), false, true));
    EXPECT_EQ(quiet.bitmap.GetWidth(), kWidth);
    EXPECT_EQ(quiet.bitmap.GetHeight(), kHeight);
    quiet.SetVideoCodec(nullptr);
}

TEST(SorensonStreamTest, RefusedPayloadsAndHugePictures) {
    TestHost host;
    VideoObject object;
    SorensonCodec codec(nullptr, &host, 0);
    codec.AddRef();
    TraceRecorder trace;
    const auto low = VideoMessage({0x02, 0x00, 0x00, 0x84});
    EXPECT_FALSE(codec.DecodeMessage(&object, low.data(), static_cast<int32_t>(low.size()), false, false));
    const auto wrong = VideoMessage({0x14, 0x00, 0x00, 0x84, 0x00});
    EXPECT_FALSE(codec.DecodeMessage(&object, wrong.data(), static_cast<int32_t>(wrong.size()), false, false));
    EXPECT_TRUE(trace.contains("Assert failed: core/SorensonCodec:767\n"));
    // A 16-bit size of 40000 x 100: the decoder is dropped and later frames fail.
    const std::vector<uint8_t> huge = {0x12, 0x00, 0x00, 0x80, 0x00, 0xce, 0x20, 0x00, 0x32, 0x00};
    SparkPictureHeader header;
    ASSERT_TRUE(ReadSparkPictureHeader(huge.data() + 1, static_cast<int32_t>(huge.size() - 1), &header));
    EXPECT_EQ(header.width, 40000);
    const auto message = VideoMessage(huge);
    EXPECT_FALSE(codec.DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false));
    EXPECT_EQ(codec.GetKitDecoder(), nullptr);
    const auto truncated = VideoMessage({0x12, 0x00});
    EXPECT_FALSE(codec.DecodeMessage(&object, truncated.data(), static_cast<int32_t>(truncated.size()), false, false));
    // A header announcing more payload than the message holds.
    auto shortMessage = VideoMessage({0x12, 0x00, 0x00, 0x84});
    shortMessage.pop_back();
    EXPECT_FALSE(
        codec.DecodeMessage(&object, shortMessage.data(), static_cast<int32_t>(shortMessage.size()), false, false));
    object.SetVideoCodec(nullptr);
}

std::vector<uint8_t> Bgra(int width, int height, int frame) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
            p[0] = static_cast<uint8_t>((x + frame * 4) & 0xff), p[1] = static_cast<uint8_t>(y & 0xff);
            p[2] = static_cast<uint8_t>(((x / 16 + y / 16) & 1) * 200), p[3] = 255;
        }
    return pixels;
}

TEST(SorensonCompressorTest, KeyFramesTargetsAndWhatFfmpegDecodes) {
    TestHost host;
    int64_t now = 0;
    BandwidthWindow window([&] { return now; });
    auto* compressor = new SorensonCompressor(&host, &window);
    CameraFrameInfo info;
    info.keyFrameInterval = 5;
    info.quality = 80;
    info.width = 320, info.height = 240;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
    std::vector<std::vector<uint8_t>> sources;
    for (int i = 0; i < 11; ++i) {
        sources.push_back(Bgra(320, 240, i));
        info.pixels = sources.back().data();
        int32_t quality = -1;
        EncodedVideoMessage* message = compressor->CompressFrame(info, &quality);
        ASSERT_NE(message, nullptr) << i;
        EXPECT_GT(quality, 0);
        const uint8_t type = message->bytes[11];
        EXPECT_EQ(type, i % 5 == 0 ? 0x12 : 0x22) << i;
        keys.push_back(type == 0x12);
        packets.emplace_back(message->bytes.begin() + 12, message->bytes.end());
        delete message;
        now += 66;
    }
    // ffmpeg decodes what we wrote; our codec gives the same pictures.
    TempFolder folder;
    const std::string path = folder.path() + "/ours.nut";
    ASSERT_TRUE(WritePackets(path, AV_CODEC_ID_FLV1, 320, 240, packets, keys));
    const auto expected = FfmpegFrameMd5(path);
    ASSERT_EQ(expected.size(), packets.size());
    SorensonCodec codec(nullptr, &host, 0);
    codec.AddRef();
    VideoObject object;
    for (size_t i = 0; i < packets.size(); ++i) {
        ASSERT_TRUE(codec.DecodeData(&object, packets[i].data(), static_cast<int32_t>(packets[i].size())));
        EXPECT_EQ(PictureMd5(CodecPicture(codec)), expected[i]) << i;
    }
    // The picture resembles its source.
    object.bitmap.AllocBits(SBitmap::kFormat32Bit, 320, 240);
    ASSERT_TRUE(codec.ConvertToBitmap32(&object.bitmap));
    int64_t error = 0;
    for (int i = 0; i < 320 * 240 * 4; i += 4)
        for (int c = 0; c < 3; ++c) error += std::abs(object.bitmap.GetBits()[i + c] - sources.back()[i + c]);
    EXPECT_LT(static_cast<double>(error) / (320 * 240 * 3), 8.0);
    object.SetVideoCodec(nullptr);

    // Quality 0 holds the bandwidth: 16000 bytes a second at 15 frames.
    info.quality = 0, info.bandwidth = 16000, info.frameRate = 15.0f;
    int32_t quality = 0;
    delete compressor->CompressFrame(info, &quality);
    EXPECT_EQ(compressor->targetBytes(), 1066);
    EXPECT_EQ(compressor->targetQuality(), 0);
    // A window already over the bandwidth drops the frame; the next one is a key frame.
    info.quality = 50, info.bandwidth = 1000;
    window.Record(1500);
    EXPECT_EQ(compressor->CompressFrame(info, &quality), nullptr);
    EXPECT_EQ(compressor->frameCounter(), 0);
    now += 1000;
    EncodedVideoMessage* next = compressor->CompressFrame(info, &quality);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->bytes[11], 0x12);
    delete next;
    compressor->Release();
}

// A key frame asked for goes out next, and the interval counts from it; ffmpeg decodes the stream
// from that frame on alone as our decoder does the whole stream.
TEST(SorensonCompressorTest, ARequestedKeyFrameComesNextAndStartsTheInterval) {
    TestHost host;
    BandwidthWindow window([] { return int64_t{0}; });
    auto* compressor = new SorensonCompressor(&host, &window);
    EXPECT_TRUE(compressor->keyFrameRequested());
    CameraFrameInfo info;
    info.keyFrameInterval = 4;
    info.quality = 80;
    info.width = 160, info.height = 120;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> types;
    for (int i = 0; i < 9; ++i) {
        if (i == 2) compressor->RequestKeyframe();
        const std::vector<uint8_t> source = Bgra(160, 120, i);
        info.pixels = source.data();
        int32_t quality = 0;
        EncodedVideoMessage* message = compressor->CompressFrame(info, &quality);
        ASSERT_NE(message, nullptr) << i;
        types.push_back(message->bytes[11]);
        packets.emplace_back(message->bytes.begin() + 12, message->bytes.end());
        delete message;
        EXPECT_FALSE(compressor->keyFrameRequested()) << i;
    }
    EXPECT_EQ(types, (std::vector<uint8_t>{0x12, 0x22, 0x12, 0x22, 0x22, 0x22, 0x12, 0x22, 0x22}));
    SorensonCodec codec(nullptr, &host, 0);
    codec.AddRef();
    VideoObject object;
    std::vector<std::string> ours;
    for (const auto& packet : packets) {
        ASSERT_TRUE(codec.DecodeData(&object, packet.data(), static_cast<int32_t>(packet.size())));
        ours.push_back(PictureMd5(CodecPicture(codec)));
    }
    object.SetVideoCodec(nullptr);
    const std::vector<std::vector<uint8_t>> fromKey(packets.begin() + 2, packets.end());
    std::vector<bool> keys(fromKey.size(), false);
    keys[0] = keys[4] = true;
    TempFolder folder;
    const std::string path = folder.path() + "/from_key.nut";
    ASSERT_TRUE(WritePackets(path, AV_CODEC_ID_FLV1, 160, 120, fromKey, keys));
    EXPECT_EQ(FfmpegFrameMd5(path), std::vector<std::string>(ours.begin() + 2, ours.end()));
    compressor->Release();
}

TEST(SorensonStreamTest, SizeChangeMakesTheDecoderAgainInTheSameCall) {
    TestHost host;
    BandwidthWindow window([] { return int64_t{0}; });
    SorensonCompressor* compressor = new SorensonCompressor(&host, &window);
    CameraFrameInfo info;
    info.quality = 60;
    std::vector<std::vector<uint8_t>> frames;
    for (const auto& size : {std::pair{320, 240}, std::pair{640, 480}}) {
        const auto pixels = Bgra(size.first, size.second, 0);
        info.width = size.first, info.height = size.second, info.pixels = pixels.data();
        int32_t quality = 0;
        EncodedVideoMessage* m = compressor->CompressFrame(info, &quality);
        ASSERT_NE(m, nullptr);
        frames.push_back(m->bytes);
        delete m;
    }
    compressor->Release();
    VideoObject object;
    auto* codec = new SorensonCodec(nullptr, &host, 0);
    object.SetVideoCodec(codec);
    ASSERT_TRUE(codec->DecodeMessage(&object, frames[0].data(), static_cast<int32_t>(frames[0].size()), false, false));
    EXPECT_EQ(codec->kitCreations(), 1);
    ASSERT_TRUE(codec->DecodeMessage(&object, frames[1].data(), static_cast<int32_t>(frames[1].size()), false, false));
    EXPECT_EQ(codec->kitCreations(), 2);
    EXPECT_EQ(object.bitmap.GetWidth(), 640);
    EXPECT_EQ(object.bitmap.GetHeight(), 480);

    // A 480-row bitmap converts in bands on the pool's threads, to the same pixels.
    BackgroundThreadPool pool(nullptr);
    SBitmap single, banded;
    single.AllocBits(SBitmap::kFormat32Bit, 640, 480);
    banded.AllocBits(SBitmap::kFormat32Bit, 640, 480);
    ASSERT_TRUE(codec->ConvertToBitmap32(&single));
    host.pool = &pool;
    ASSERT_TRUE(codec->ConvertToBitmap32(&banded));
    EXPECT_EQ(0, std::memcmp(single.GetBits(), banded.GetBits(), 640 * 480 * 4));
}

// The alpha frame's picture: the colour picture with a pattern of the frame's number as luma.
std::vector<uint8_t> AlphaPicture(const std::vector<uint8_t>& picture, int width, int height, int frame) {
    std::vector<uint8_t> alpha = picture;
    for (int k = 0; k < width * height; ++k) alpha[k] = static_cast<uint8_t>((k * 7 + frame * 11) & 0xff);
    std::fill(alpha.begin() + width * height, alpha.end(), 128);
    return alpha;
}

// A VP6 frame with alpha: the 24-bit offset of the alpha frame, the colour frame, the alpha frame.
std::vector<uint8_t> AlphaPacket(const std::vector<uint8_t>& frame, const std::vector<uint8_t>& alphaFrame) {
    const size_t offset = frame.size();
    std::vector<uint8_t> packet = {static_cast<uint8_t>(offset >> 16), static_cast<uint8_t>(offset >> 8),
                                   static_cast<uint8_t>(offset)};
    packet.insert(packet.end(), frame.begin(), frame.end());
    packet.insert(packet.end(), alphaFrame.begin(), alphaFrame.end());
    return packet;
}

struct VideoCase {
    const char* name;
    bool alpha;
    uint8_t crop;
};

class Vp6StreamTest : public ::testing::TestWithParam<VideoCase> {};

// Our VP6 encoder's frames into a file; ffmpeg decodes it, and so does the VP6 codec.
TEST_P(Vp6StreamTest, FramesEqualFfmpegFrameMd5) {
    const VideoCase& c = GetParam();
    constexpr int kWidth = 64, kHeight = 48, kFrames = 6;
    Vp6TestEncoder encoder(kWidth, kHeight, 300);
    Vp6TestEncoder alphaEncoder(kWidth, kHeight, 300);
    ASSERT_TRUE(encoder.ok());
    ASSERT_TRUE(alphaEncoder.ok());
    std::vector<std::vector<uint8_t>> packets;
    std::vector<bool> keys;
    for (int i = 0; i < kFrames; ++i) {
        const auto picture = TestPicture(kWidth, kHeight, i);
        std::vector<uint8_t> frame;
        bool key = false;
        ASSERT_TRUE(encoder.Encode(picture, false, &frame, &key));
        std::vector<uint8_t> packet;
        if (c.alpha) {
            std::vector<uint8_t> alphaFrame;
            bool alphaKey = false;
            ASSERT_TRUE(alphaEncoder.Encode(AlphaPicture(picture, kWidth, kHeight, i), key, &alphaFrame, &alphaKey));
            packet = AlphaPacket(frame, alphaFrame);
        } else {
            packet = frame;
        }
        packets.push_back(packet);
        keys.push_back(key);
    }
    TempFolder folder;
    const std::string path = folder.path() + "/ours.nut";
    // ffmpeg takes the crop from the codec's one byte of extra data; without it, none.
    ASSERT_TRUE(WritePackets(path, c.alpha ? AV_CODEC_ID_VP6A : AV_CODEC_ID_VP6F, kWidth, kHeight, packets, keys));
    std::vector<std::string> expected;
    if (c.crop == 0) {
        expected = FfmpegFrameMd5(path);
        ASSERT_EQ(expected.size(), packets.size());
    }

    TestHost host;
    host.cores = 2;
    VideoObject object;
    auto* codec = new Vp6Codec(nullptr, &host, 0);
    object.SetVideoCodec(codec);
    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> payload = {static_cast<uint8_t>((keys[i] ? 0x10 : 0x20) | (c.alpha ? 5 : 4)), c.crop};
        payload.insert(payload.end(), packets[i].begin(), packets[i].end());
        const auto message = VideoMessage(payload);
        object.codecId = c.alpha ? 5 : 4;
        EXPECT_EQ(codec->IsKeyFrame(&object, packets[i].data(), static_cast<int32_t>(packets[i].size())), keys[i]);
        object.changed = false;
        ASSERT_TRUE(codec->DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false))
            << i;
        EXPECT_TRUE(object.frameReady && object.changed) << i;
        // Frames with an alpha plane keep their transparency.
        EXPECT_EQ(object.bitmap.m_allOpaque, !c.alpha) << i;
        if (!expected.empty()) {
            // ffmpeg's alpha variant gives the alpha plane as the picture's fourth plane.
            EXPECT_EQ(PictureMd5(CodecPicture(*codec)), expected[i]) << i;
        }
    }
    EXPECT_EQ(codec->threadMode(), 1);  // two cores: the kit may use threads
    const int32_t croppedWidth = kWidth - (c.crop >> 4), croppedHeight = kHeight - (c.crop & 0x0f);
    EXPECT_EQ(object.bitmap.GetWidth(), croppedWidth);
    EXPECT_EQ(object.bitmap.GetHeight(), croppedHeight);
    EXPECT_EQ(codec->hasAlphaDecoder(), c.alpha);
}

INSTANTIATE_TEST_SUITE_P(Streams, Vp6StreamTest,
                         ::testing::Values(VideoCase{"plain", false, 0}, VideoCase{"alpha", true, 0},
                                           VideoCase{"cropped", false, 0x42}),
                         [](const auto& info) { return std::string(info.param.name); });

// The frames of an embedded video: each, asked for in any order, shows as ffmpeg decodes the
// stream in order (a jump back or ahead decodes from the key frame before it).
constexpr uint8_t kSorensonId = 2, kVp6Id = 4, kVp6AlphaId = 5;

struct EmbeddedCase {
    const char* name;
    uint8_t codecId;
};

class EmbeddedVideoTest : public ::testing::TestWithParam<EmbeddedCase> {};

// Our VP6 encoder's frames, key frames at 0 and 4, and what ffmpeg decodes of them.
void OurVp6Frames(bool alpha, int width, int height, std::vector<std::vector<uint8_t>>* packets,
                  std::vector<std::string>* expected) {
    Vp6TestEncoder encoder(width, height, 300);
    Vp6TestEncoder alphaEncoder(width, height, 300);
    ASSERT_TRUE(encoder.ok() && alphaEncoder.ok());
    std::vector<bool> keys;
    for (int i = 0; i < 8; ++i) {
        const auto picture = TestPicture(width, height, i);
        std::vector<uint8_t> frame, alphaFrame;
        bool key = false, alphaKey = false;
        ASSERT_TRUE(encoder.Encode(picture, i % 4 == 0, &frame, &key));
        ASSERT_EQ(key, i % 4 == 0);
        std::vector<uint8_t> packet = frame;
        if (alpha) {
            ASSERT_TRUE(alphaEncoder.Encode(AlphaPicture(picture, width, height, i), key, &alphaFrame, &alphaKey));
            packet = AlphaPacket(frame, alphaFrame);
        }
        packets->push_back(packet);
        keys.push_back(key);
    }
    TempFolder folder;
    const std::string path = folder.path() + "/embedded.nut";
    ASSERT_TRUE(WritePackets(path, alpha ? AV_CODEC_ID_VP6A : AV_CODEC_ID_VP6F, width, height, *packets, keys));
    *expected = FfmpegFrameMd5(path);
}

TEST_P(EmbeddedVideoTest, FramesByNumberShowAsFfmpegDecodesTheStream) {
    const EmbeddedCase& c = GetParam();
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::string> expected;
    int width = 64, height = 48;
    if (c.codecId == kSorensonId) {
        const std::string data = QUENTH_VIDEOCODEC_TEST_DATA;
        packets = ReadPackets(data + "/spark.nut");
        expected = FrameMd5Column(ReadFile(data + "/spark.framemd5"));
        width = 176, height = 144;
    } else {
        OurVp6Frames(c.codecId == kVp6AlphaId, width, height, &packets, &expected);
    }
    ASSERT_EQ(packets.size(), 8u);
    ASSERT_EQ(expected.size(), 8u);

    SCharacter character;
    character.type = SCharacter::kVideo;
    character.videoCodecId = c.codecId;
    character.bounds = SRECT{0, width * 20, 0, height * 20};
    for (const auto& packet : packets) character.videoFrames.push_back({packet.data(), int32_t(packet.size())});
    EmbeddedVideo video(character);
    VideoObject& display = video.display();
    ASSERT_NE(display.videoCodec(), nullptr);
    EXPECT_EQ(display.videoCodec()->GetCodecId(c.codecId == kVp6AlphaId), c.codecId);
    EXPECT_EQ(video.shownFrame(), -1);
    // On in order, back to a key frame and past it, ahead over a key frame, the same again.
    for (int32_t frame : {0, 1, 2, 3, 7, 2, 5, 5, 4, 0, 6}) {
        display.changed = false;
        ASSERT_TRUE(video.ShowFrame(character, frame)) << "frame " << frame;
        EXPECT_EQ(video.shownFrame(), frame);
        EXPECT_EQ(PictureMd5(CodecPicture(*display.videoCodec())), expected[size_t(frame)]) << "frame " << frame;
        // With alpha the bitmap holds the picture for the display list to draw; without, the
        // bitmap has no pixels and the rasterizer reads the picture through the source: every
        // pixel read alone, and a row, as the whole picture converts.
        const bool alpha = c.codecId == kVp6AlphaId;
        ASSERT_EQ(display.bitmap.GetFormat(), alpha ? SBitmap::kFormat32Bit : SBitmap::kFormatSurface);
        EXPECT_EQ(display.bitmap.GetWidth(), width);
        EXPECT_TRUE(display.frameReady);
        EXPECT_EQ(display.source, alpha ? nullptr : display.videoCodec()->videoSource());
        std::vector<uint8_t> row(size_t(width) * 4);
        ASSERT_TRUE(display.videoCodec()->FetchPixels32(0, height / 2, width, row.data()));
        if (alpha) {
            EXPECT_EQ(0, std::memcmp(row.data(), display.bitmap.GetBits() + (height / 2) * display.bitmap.GetRowBytes(),
                                     row.size()))
                << "frame " << frame;
            continue;
        }
        std::vector<uint8_t> whole(size_t(width) * height * 4);
        YuvToBgraRows(CodecPicture(*display.videoCodec()), 0, height, width, whole.data(), width * 4);
        EXPECT_EQ(0, std::memcmp(row.data(), whole.data() + size_t(height / 2) * width * 4, row.size()))
            << "frame " << frame;
        int32_t wrong = 0;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                uint32_t pixel = 0;
                ASSERT_TRUE(display.source->ReadPixel(x, y, &pixel));
                wrong += std::memcmp(&pixel, whole.data() + (size_t(y) * width + x) * 4, 4) != 0;
            }
        EXPECT_EQ(wrong, 0) << "frame " << frame;
        // From an odd column, and spilling past both sides of the picture: opaque black there.
        std::vector<uint32_t> read(static_cast<size_t>(width) + 6);
        ASSERT_TRUE(display.source->ReadRow(-3 << 16, (height - 1) << 16, width + 6, read.data()));
        EXPECT_EQ(read[0], VideoSource::kOutsidePixel);
        EXPECT_EQ(read[2], VideoSource::kOutsidePixel);
        EXPECT_EQ(read[size_t(width) + 3], VideoSource::kOutsidePixel);
        EXPECT_EQ(0, std::memcmp(read.data() + 3, whole.data() + size_t(height - 1) * width * 4, size_t(width) * 4))
            << "frame " << frame;
        ASSERT_TRUE(display.source->ReadRow(1 << 16, 0, 5, read.data()));
        EXPECT_EQ(0, std::memcmp(read.data(), whole.data() + 4, 5 * 4)) << "frame " << frame;
        ASSERT_TRUE(display.source->ReadRow(0, height << 16, 2, read.data()));
        EXPECT_EQ(read[1], VideoSource::kOutsidePixel);
    }

    // Frames not arrived: the picture shown stays. Beyond the table, or a gap between the frame
    // and its key frame.
    ASSERT_TRUE(video.ShowFrame(character, 4));
    const std::string shown = PictureMd5(CodecPicture(*display.videoCodec()));
    character.videoFrames[5] = {};
    for (int32_t frame : {8, -1, 5, 7}) {
        EXPECT_FALSE(video.ShowFrame(character, frame)) << "frame " << frame;
        EXPECT_EQ(video.shownFrame(), 4);
    }
    EXPECT_EQ(PictureMd5(CodecPicture(*display.videoCodec())), shown);
    ASSERT_TRUE(video.ShowFrame(character, 3));
    EXPECT_EQ(PictureMd5(CodecPicture(*display.videoCodec())), expected[3]);
    // Bytes the codec refuses: nothing more is decoded on from them.
    const std::vector<uint8_t> junk = {0xff, 0x00, 0x01};
    character.videoFrames[5] = {junk.data(), int32_t(junk.size())};
    EXPECT_FALSE(video.ShowFrame(character, 6));
    EXPECT_EQ(video.shownFrame(), -1);
    ASSERT_TRUE(video.ShowFrame(character, 3));
    EXPECT_EQ(PictureMd5(CodecPicture(*display.videoCodec())), expected[3]);
}

INSTANTIATE_TEST_SUITE_P(Codecs, EmbeddedVideoTest,
                         ::testing::Values(EmbeddedCase{"sorenson", kSorensonId}, EmbeddedCase{"vp6", kVp6Id},
                                           EmbeddedCase{"vp6alpha", kVp6AlphaId}),
                         [](const auto& info) { return std::string(info.param.name); });

// A character whose codec the factory does not know shows nothing.
TEST(EmbeddedVideoCodecs, UnknownCodecsShowNothing) {
    const std::vector<uint8_t> bytes(64, 0);
    for (uint8_t codecId : {0, 1, 6, 7, 9}) {
        SCharacter character;
        character.type = SCharacter::kVideo;
        character.videoCodecId = codecId;
        character.videoFrames.push_back({bytes.data(), int32_t(bytes.size())});
        EmbeddedVideo video(character);
        EXPECT_EQ(video.display().videoCodec(), nullptr) << int(codecId);
        EXPECT_FALSE(video.ShowFrame(character, 0)) << int(codecId);
    }
}

TEST(Vp6CodecTest, RefusedPayloadsAndAlphaSwitch) {
    TestHost host;
    VideoObject object;
    Vp6Codec codec(nullptr, &host, 0);
    codec.AddRef();
    const auto low = VideoMessage({0x04, 0x00, 0x00});
    EXPECT_FALSE(codec.DecodeMessage(&object, low.data(), static_cast<int32_t>(low.size()), false, false));
    EXPECT_EQ(codec.threadMode(), Vp6Codec::kThreadModeUndecided);
    // An offset beyond the payload minus its three bytes.
    const auto alpha = VideoMessage({0x15, 0x00, 0x00, 0x00, 0x05, 1, 2, 3, 4});
    EXPECT_FALSE(codec.DecodeMessage(&object, alpha.data(), static_cast<int32_t>(alpha.size()), false, false));
    EXPECT_EQ(codec.threadMode(), 0);  // one core: no kit threads
    // A 320 x 240 key frame header with crop 0x42 gives 316 x 238 (the frame itself is garbage).
    const std::vector<uint8_t> header = {0x00, 0x46, 0x0f, 0x14, 0x0f, 0x14};
    int32_t w = 0, h = 0;
    ASSERT_TRUE(Vp6ReadKeyFrameSize(header.data(), static_cast<int32_t>(header.size()), &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    std::vector<uint8_t> payload = {0x14, 0x42};
    payload.insert(payload.end(), header.begin(), header.end());
    const auto message = VideoMessage(payload);
    codec.DecodeMessage(&object, message.data(), static_cast<int32_t>(message.size()), false, false);
    EXPECT_EQ(codec.frameWidth(), 316);
    EXPECT_EQ(codec.frameHeight(), 238);
    EXPECT_FALSE(Vp6ReadKeyFrameSize(header.data(), 3, &w, &h));
    object.SetVideoCodec(nullptr);
}

TEST(Vp6CodecTest, PlainFramesAfterAlphaFramesDropTheAlphaDecoder) {
    Vp6TestEncoder encoder(64, 48, 300);
    ASSERT_TRUE(encoder.ok());
    std::vector<uint8_t> first, second;
    bool key = false;
    ASSERT_TRUE(encoder.Encode(TestPicture(64, 48, 0), false, &first, &key));
    ASSERT_TRUE(encoder.Encode(TestPicture(64, 48, 1), false, &second, &key));
    // The alpha frame is the colour frame again: its luma serves as the alpha plane.
    std::vector<uint8_t> alpha = {0x15, 0x00, static_cast<uint8_t>(first.size() >> 16),
                                  static_cast<uint8_t>(first.size() >> 8), static_cast<uint8_t>(first.size())};
    alpha.insert(alpha.end(), first.begin(), first.end());
    alpha.insert(alpha.end(), first.begin(), first.end());
    std::vector<uint8_t> plain = {0x24, 0x00};
    plain.insert(plain.end(), second.begin(), second.end());
    TestHost host;
    VideoObject object;
    auto* codec = new Vp6Codec(nullptr, &host, 0);
    object.SetVideoCodec(codec);
    const auto a = VideoMessage(alpha), b = VideoMessage(plain);
    ASSERT_TRUE(codec->DecodeMessage(&object, a.data(), static_cast<int32_t>(a.size()), false, false));
    EXPECT_TRUE(codec->hasAlphaDecoder());
    KitPlanes picture;
    ASSERT_TRUE(codec->CurrentPicture(&picture));
    EXPECT_NE(picture.a, nullptr);
    ASSERT_TRUE(codec->DecodeMessage(&object, b.data(), static_cast<int32_t>(b.size()), false, false));
    EXPECT_FALSE(codec->hasAlphaDecoder());
    ASSERT_TRUE(codec->CurrentPicture(&picture));
    EXPECT_EQ(picture.a, nullptr);
}

// Random planes (odd sizes too) converted by us, by libswscale and by libyuv.
TEST(YuvToBgraTest, WithinTwoLevelsOfLibswscaleAndLibyuv) {
    std::mt19937 random(7);
    for (const auto& size : {std::pair{64, 48}, std::pair{33, 17}}) {
        const int w = size.first, h = size.second, cw = (w + 1) / 2, ch = (h + 1) / 2;
        std::vector<uint8_t> y(static_cast<size_t>(w) * h), u(static_cast<size_t>(cw) * ch), v(u.size());
        for (auto* plane : {&y, &u, &v})
            for (auto& b : *plane) b = static_cast<uint8_t>(16 + random() % 225);
        KitPlanes p{y.data(), u.data(), v.data(), nullptr, w, cw, cw, 0, w, h};
        std::vector<uint8_t> ours(static_cast<size_t>(w) * h * 4), yuv(ours.size()), sws(ours.size());
        YuvToBgraRows(p, 0, h, w, ours.data(), w * 4);
        libyuv::I420ToARGB(y.data(), w, u.data(), cw, v.data(), cw, yuv.data(), w * 4, w, h);
        SwsContext* context =
            sws_getContext(w, h, AV_PIX_FMT_YUV420P, w, h, AV_PIX_FMT_BGRA,
                           SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
        ASSERT_NE(context, nullptr);
        const uint8_t* src[3] = {y.data(), u.data(), v.data()};
        const int srcStride[3] = {w, cw, cw};
        uint8_t* dst[1] = {sws.data()};
        const int dstStride[1] = {w * 4};
        sws_scale(context, src, srcStride, 0, h, dst, dstStride);
        sws_freeContext(context);
        int worstYuv = 0, worstSws = 0;
        for (size_t i = 0; i < ours.size(); ++i) {
            if (i % 4 == 3) {
                EXPECT_EQ(ours[i], 255);
                continue;
            }
            worstYuv = std::max(worstYuv, std::abs(ours[i] - yuv[i]));
            // libswscale rounds the chroma of an odd last column and row its own way: even sizes only.
            if (w % 2 == 0 && h % 2 == 0) worstSws = std::max(worstSws, std::abs(ours[i] - sws[i]));
        }
        EXPECT_LE(worstYuv, 2) << w << "x" << h;
        EXPECT_LE(worstSws, 2) << w << "x" << h;
    }
    // With alpha: premultiplied, as libyuv's attenuation gives it.
    const int w = 16, h = 2;
    std::vector<uint8_t> y(w * h), u(8), v(8), a(w * h);
    for (int i = 0; i < w * h; ++i) y[i] = static_cast<uint8_t>(40 + i * 5), a[i] = static_cast<uint8_t>(i * 8);
    std::fill(u.begin(), u.end(), 90), std::fill(v.begin(), v.end(), 170);
    KitPlanes p{y.data(), u.data(), v.data(), a.data(), w, 8, 8, w, w, h};
    std::vector<uint8_t> ours(w * h * 4), yuv(w * h * 4);
    YuvToBgraRows(p, 0, h, w, ours.data(), w * 4);
    libyuv::I420AlphaToARGB(y.data(), w, u.data(), 8, v.data(), 8, a.data(), w, yuv.data(), w * 4, w, h, 1);
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_NEAR(ours[i], yuv[i], 2) << i;
}

}  // namespace

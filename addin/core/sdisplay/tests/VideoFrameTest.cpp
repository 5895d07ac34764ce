// Decoded video frames drawn by the render update: a committed Sorenson stream through its codec,
// each frame as the video object shows it, and the same stream embedded in a movie that places
// its frames, beside ffmpeg decoding the stream to BGRA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/CorePlayer/CorePlayer.h"
#include "core/SorensonCodec/SorensonCodec.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/raster/MemoryCanvas.h"
#include "core/sdisplay/DisplayRenderer.h"
#include "core/sdisplay/SObjectAuxiliaryData.h"
#include "core/sdisplay/testing/MovieOnCanvas.h"
#include "core/sobject/DisplayList.h"
#include "core/sobject/SCharacter.h"
#include "core/sobject/SObject.h"
#include "core/videocodec/testing/VideoCodecTesting.h"
#include "dwz/DwzWriter.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace {

constexpr int32_t kWidth = 176, kHeight = 144;  // the stream's pictures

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

// The largest difference of one colour lane, and the mean, between the canvas and ffmpeg's frame.
struct Difference {
    int32_t largest = 0;
    double mean = 0;
};

Difference Compare(const MemoryCanvas& canvas, const uint8_t* bgra, int32_t x0, int32_t y0) {
    Difference d;
    int64_t sum = 0;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint32_t p = canvas.Pixel(x0 + x, y0 + y);
            const uint8_t* q = bgra + (static_cast<size_t>(y) * kWidth + x) * 4;
            for (int32_t lane = 0; lane < 3; ++lane) {
                const int32_t diff = std::abs(static_cast<int32_t>((p >> (8 * lane)) & 0xFF) - q[lane]);
                d.largest = std::max(d.largest, diff);
                sum += diff;
            }
        }
    }
    d.mean = static_cast<double>(sum) / (kWidth * kHeight * 3.0);
    return d;
}

// The matrix of the given linear part, shifted so the picture's corners stay right of x = 0.
GeomMatrix Placement(double a, double b, double c, double d) {
    GeomMatrix m;
    m.a = static_cast<int32_t>(a * 65536), m.b = static_cast<int32_t>(b * 65536);
    m.c = static_cast<int32_t>(c * 65536), m.d = static_cast<int32_t>(d * 65536);
    m.tx = static_cast<int32_t>(-std::min(c, 0.0) * kHeight * 20);
    return m;
}

// A video object on a stage of its own, fed by a Sorenson codec that decodes either into the
// bitmap's pixels or for the planes, which leaves the bitmap without pixels: the rasterizer then
// reads the decoder's planes through the video source.
class VideoStage {
public:
    static constexpr int32_t kMargin = 8;
    // Room for the picture turned any way.
    static constexpr int32_t kStageW = kWidth + kHeight + 2 * kMargin;
    static constexpr int32_t kStageH = kWidth + kHeight + 2 * kMargin;

    VideoStage(const GeomMatrix& placement, bool planes) : display(&player), renderer(&display), m_planes(planes) {
        display.SetCamera(SRECT{0, kStageW * 20, 0, kStageH * 20}, SRECT{0, kStageW, 0, kStageH}, 2,
                          DisplayList::kShowAll);
        canvas.Allocate(kStageW, kStageH);
        character.type = SCharacter::kVideo;
        character.bounds = SRECT{0, kWidth * 20, 0, kHeight * 20};
        auto* object = new SObject(&player, &display);
        object->m_depth = 1;
        object->m_parent = display.Root();
        display.Root()->m_bottomChild = object;
        object->m_character = &character;
        object->m_matrix = placement;
        object->m_matrix.tx += kMargin * 20;
        object->m_matrix.ty += kMargin * 20;
        codec = new SorensonCodec(nullptr, &host, 0);
        video.SetVideoCodec(codec);
        SObjectAuxiliaryData::SetVideoDisplayData(object, &video);
    }

    bool Decode(const std::vector<uint8_t>& message) {
        return codec->DecodeMessage(&video, message.data(), static_cast<int32_t>(message.size()), m_planes, false);
    }

    CorePlayer player;
    DisplayList display;
    DisplayRenderer renderer;
    MemoryCanvas canvas;
    SCharacter character;
    TestHost host;
    VideoObject video;
    SorensonCodec* codec = nullptr;

private:
    bool m_planes;
};

// The largest lane difference between two canvases of one size.
int32_t LargestDifference(const MemoryCanvas& a, const MemoryCanvas& b) {
    int32_t largest = 0;
    for (int32_t y = 0; y < VideoStage::kStageH; ++y)
        for (int32_t x = 0; x < VideoStage::kStageW; ++x) {
            const uint32_t p = a.Pixel(x, y), q = b.Pixel(x, y);
            for (int32_t lane = 0; lane < 4; ++lane)
                largest = std::max(largest, std::abs(static_cast<int32_t>((p >> (8 * lane)) & 0xFF) -
                                                     static_cast<int32_t>((q >> (8 * lane)) & 0xFF)));
        }
    return largest;
}

// ffmpeg's pictures of the committed stream, one after the other.
std::string FfmpegPictures(const std::string& path) {
    return RunCommand("ffmpeg -v error -nostdin -i '" + path + "' -f rawvideo -pix_fmt bgra - 2>/dev/null");
}

// A movie embedding the stream's frames in a video character that its timeline places, one frame
// of the stream a frame of the movie (the placement's ratio), plays and seeks back as ffmpeg
// decodes the stream.
TEST(VideoFrameTest, EmbeddedFramesPlayAndSeekAsFfmpegDecodesThem) {
    const std::string data = QUENTH_SDISPLAY_VIDEO_DATA;
    const auto packets = ReadPackets(data + "/spark.nut");
    const std::string expected = FfmpegPictures(data + "/spark.nut");
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    ASSERT_EQ(packets.size(), 8u);
    ASSERT_EQ(expected.size(), packets.size() * frameBytes);

    constexpr int32_t kMargin = 8;
    const int32_t stageW = kWidth + 2 * kMargin, stageH = kHeight + 2 * kMargin;
    DwzWriter movie(8, SRECT{0, stageW * 20, 0, stageH * 20}, 10 << 8);
    movie.DefineVideoStream(1, static_cast<uint16_t>(packets.size()), kWidth, kHeight, 0, 2);
    for (size_t i = 0; i < packets.size(); ++i) {
        movie.VideoFrame(1, static_cast<uint16_t>(i), packets[i]);
        DwzPlacement place;
        place.depth = 1;
        place.ratio = static_cast<int32_t>(i);
        if (i == 0) {
            place.id = 1;
            GeomMatrix at;
            at.a = at.d = 0x10000;
            at.tx = at.ty = kMargin * 20;
            place.matrix = at;
        } else {
            place.move = true;
        }
        movie.PlaceObject2(place);
        movie.ShowFrame();
    }
    TestCollector collector;
    RenderingPlayer player(collector.gc());
    ASSERT_TRUE(LoadMovieOnCanvas(&player, &player.canvas, movie.Finish(false), stageW, stageH, 2));
    ScriptPlayer* root = player.RootMovie();
    // On through the movie, back to frames before and after the second key frame, on again.
    for (int32_t frame : {0, 1, 2, 3, 4, 5, 6, 7, 2, 5, 6}) {
        if (frame > 0) root->GotoFrame(frame);
        ASSERT_EQ(root->CurrentFrame(), frame);
        ASSERT_TRUE(player.renderer.UpdateScreen(&player.canvas, 0x000000)) << "frame " << frame;
        const auto* picture = reinterpret_cast<const uint8_t*>(expected.data()) + size_t(frame) * frameBytes;
        const Difference d = Compare(player.canvas, picture, kMargin, kMargin);
        EXPECT_LE(d.largest, 4) << "frame " << frame;
        EXPECT_LT(d.mean, 1.0) << "frame " << frame;
        EXPECT_EQ(player.canvas.Pixel(kMargin - 1, kMargin + 20), 0xFF000000u) << "frame " << frame;
        EXPECT_EQ(player.canvas.Pixel(kMargin + kWidth, kMargin + 20), 0xFF000000u) << "frame " << frame;
    }
}

TEST(VideoFrameTest, DecodedFramesDrawAsFfmpegDecodesThem) {
    const std::string data = QUENTH_SDISPLAY_VIDEO_DATA;
    const auto packets = ReadPackets(data + "/spark.nut");
    const std::string expected = FfmpegPictures(data + "/spark.nut");
    ASSERT_EQ(packets.size(), 8u);
    const size_t frameBytes = static_cast<size_t>(kWidth) * kHeight * 4;
    ASSERT_EQ(expected.size(), packets.size() * frameBytes);

    VideoStage stage(Placement(1, 0, 0, 1), false);
    constexpr int32_t kMargin = VideoStage::kMargin;
    VideoObject& video = stage.video;
    SorensonCodec* codec = stage.codec;
    DisplayRenderer& renderer = stage.renderer;
    MemoryCanvas& canvas = stage.canvas;

    // Before a frame is ready nothing is drawn over the background.
    ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0x000000));
    EXPECT_EQ(canvas.Pixel(kMargin + 10, kMargin + 10), 0xFF000000u);

    for (size_t i = 0; i < packets.size(); ++i) {
        std::vector<uint8_t> payload = {static_cast<uint8_t>(i % 4 == 0 ? 0x12 : 0x22)};
        payload.insert(payload.end(), packets[i].begin(), packets[i].end());
        const auto message = VideoMessage(payload, static_cast<uint32_t>(i * 100));
        ASSERT_TRUE(codec->DecodeMessage(&video, message.data(), static_cast<int32_t>(message.size()), false, false));
        // The decode alone brings the node into the next update, nothing else on the stage changing.
        SRECT drawn;
        ASSERT_TRUE(renderer.UpdateScreen(&canvas, 0x000000, &drawn)) << "frame " << i;
        EXPECT_TRUE(drawn.xmin <= kMargin && drawn.ymin <= kMargin && drawn.xmax >= kMargin + kWidth &&
                    drawn.ymax >= kMargin + kHeight)
            << "frame " << i;
        EXPECT_FALSE(video.changed) << "frame " << i;
        const auto* frame = reinterpret_cast<const uint8_t*>(expected.data()) + i * frameBytes;
        const Difference d = Compare(canvas, frame, kMargin, kMargin);
        // Our colour conversion and libswscale's round differently; the picture itself is the same.
        EXPECT_LE(d.largest, 4) << "frame " << i;
        EXPECT_LT(d.mean, 1.0) << "frame " << i;
        // Nothing outside the video's bounds.
        EXPECT_EQ(canvas.Pixel(kMargin - 1, kMargin + 20), 0xFF000000u) << "frame " << i;
        EXPECT_EQ(canvas.Pixel(kMargin + kWidth, kMargin + 20), 0xFF000000u) << "frame " << i;
        EXPECT_EQ(canvas.Pixel(kMargin + 20, kMargin + kHeight), 0xFF000000u) << "frame " << i;
        // With no new picture the next update draws nothing.
        EXPECT_FALSE(renderer.UpdateScreen(&canvas, 0x000000)) << "frame " << i;
    }
}

}  // namespace

namespace {

std::vector<uint8_t> SparkMessage(const std::vector<uint8_t>& packet, size_t index) {
    std::vector<uint8_t> payload = {static_cast<uint8_t>(index % 4 == 0 ? 0x12 : 0x22)};
    payload.insert(payload.end(), packet.begin(), packet.end());
    return VideoMessage(payload, static_cast<uint32_t>(index * 100));
}

struct PlacementCase {
    const char* name;
    double a, b, c, d;
};

}  // namespace

// Frames drawn from the decoder's planes equal, bit for bit, the frames converted into the bitmap
// first: whole pixels, and a rotation (nearest pixels either way). The bitmap path is within a few
// levels of ffmpeg's decode (DecodedFramesDrawAsFfmpegDecodesThem).
TEST(VideoFrameTest, FramesReadFromTheDecodersPlanesDrawAsTheConvertedBitmap) {
    const std::string data = QUENTH_SDISPLAY_VIDEO_DATA;
    const auto packets = ReadPackets(data + "/spark.nut");
    ASSERT_EQ(packets.size(), 8u);
    const PlacementCase cases[] = {
        {"unscaled", 1, 0, 0, 1},
        {"rotated", 0.8, 0.6, -0.6, 0.8},
    };
    for (const PlacementCase& c : cases) {
        const GeomMatrix placement = Placement(c.a, c.b, c.c, c.d);
        VideoStage bitmap(placement, false), planes(placement, true);
        for (size_t i = 0; i < packets.size(); ++i) {
            const auto message = SparkMessage(packets[i], i);
            ASSERT_TRUE(bitmap.Decode(message) && planes.Decode(message)) << c.name << " frame " << i;
            ASSERT_EQ(bitmap.video.bitmap.GetFormat(), SBitmap::kFormat32Bit);
            ASSERT_EQ(planes.video.bitmap.GetFormat(), SBitmap::kFormatSurface);
            ASSERT_EQ(planes.video.source, planes.codec->videoSource());
            EXPECT_TRUE(planes.video.frameReady && planes.video.changed) << c.name << " frame " << i;
            ASSERT_TRUE(bitmap.renderer.UpdateScreen(&bitmap.canvas, 0x000000)) << c.name << " frame " << i;
            ASSERT_TRUE(planes.renderer.UpdateScreen(&planes.canvas, 0x000000)) << c.name << " frame " << i;
            EXPECT_FALSE(planes.video.changed);
            EXPECT_EQ(LargestDifference(bitmap.canvas, planes.canvas), 0) << c.name << " frame " << i;
            // The picture is there, not the background.
            uint32_t ink = 0;
            for (int32_t x = 0; x < VideoStage::kStageW; ++x)
                ink |= planes.canvas.Pixel(x, VideoStage::kMargin + kHeight / 2) & 0xFFFFFFu;
            EXPECT_NE(ink, 0u) << c.name << " frame " << i;
        }
    }
}

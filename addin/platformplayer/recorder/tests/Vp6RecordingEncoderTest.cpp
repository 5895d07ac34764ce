#include "platformplayer/recorder/Vp6RecordingEncoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/filestream/FileDataSource.h"
#include "core/filestream/ZLVReader.h"
#include "platformplayer/recorder/ZlvRecordingWriter.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;
using Bytes = std::vector<uint8_t>;

// The recorder's side: VP6 frames as ZLV video tags.
class ZlvClient : public Vp6EncoderClient {
public:
    explicit ZlvClient(ZlvRecordingWriter* writer) : m_writer(writer) {}
    void OnVp6Frame(const uint8_t* bytes, int32_t length, bool isInterFrame, int64_t timestamp) override {
        m_writer->WriteVideoFrame(bytes, uint32_t(length), isInterFrame, uint32_t(timestamp));
        ++frames;
    }
    int frames = 0;

private:
    ZlvRecordingWriter* m_writer;
};

// Top row first, as the ZLV kind captures the stage.
Bytes Pattern(int width, int height, int index) {
    Bytes frame(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &frame[(size_t(y) * size_t(width) + size_t(x)) * 4];
            p[0] = uint8_t(128 + 90 * std::sin((x + 3 * index) / 11.0));
            p[1] = uint8_t(128 + 90 * std::cos((y + index) / 9.0));
            p[2] = uint8_t((x + y) * 255 / (width + height));
            p[3] = 255;
        }
    }
    return frame;
}

std::string PeerCopy(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!bytes.empty()) bytes[0] = 'F';  // ffmpeg's signature in place of the runtime's
    const std::string copy = path + ".peer";
    std::ofstream(copy, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return copy;
}

// The video bytes of every video tag.
std::vector<uint8_t> VideoBytes(const std::string& path) {
    FileDataSource source(PosixPlatformFileAccess(), path.c_str());
    EXPECT_TRUE(source.Open());
    ZLVReader reader(&source);
    std::vector<uint8_t> first;
    if (reader.ReadHeader() != ZLVReader::kTag) return first;
    ZLVTagHeader header;
    const uint8_t* body = nullptr;
    while (reader.ReadTag(&header, &body) == ZLVReader::kTag) {
        if (header.MessageType() == kZLVVideo) first.push_back(body[0]);
    }
    return first;
}

TEST(Vp6RecordingEncoder, FfmpegDecodesEveryFrame) {
    constexpr int kWidth = 96;
    constexpr int kHeight = 64;
    constexpr int kFrames = 12;
    TempDirectory dir("vp6rec");
    const std::string path = (dir.Path() / "video.zlv").string();
    std::vector<Bytes> kept;
    {
        ZlvRecordingWriter writer(path);
        ZlvClient client(&writer);
        Vp6RecordingEncoder encoder(&client);
        Vp6RecordingSettings settings;
        settings.width = kWidth;
        settings.height = kHeight;
        settings.frameRate = 20;
        settings.keyFrameInterval = 5;
        settings.bandwidth = 200000;
        ASSERT_TRUE(encoder.Configure(settings));
        EXPECT_FALSE(encoder.IsBusy());
        for (int i = 0; i < kFrames; ++i) {
            kept.push_back(Pattern(kWidth, kHeight, i));
            Bytes frame = kept.back();
            encoder.Encode(std::move(frame), i * 50);
        }
        ASSERT_EQ(client.frames, kFrames);
    }
    const Bytes types = VideoBytes(path);
    ASSERT_EQ(types.size(), size_t(kFrames));
    EXPECT_EQ(types[0], 0x14);
    for (uint8_t t : types) EXPECT_TRUE(t == 0x14 || t == 0x24) << int(t);

    const std::string raw = (dir.Path() / "video.bgra").string();
    const auto decode = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", PeerCopy(path),
                                    "-f", "rawvideo", "-pix_fmt", "bgra", raw},
                                   std::chrono::seconds(60));
    ASSERT_EQ(decode.exit_code, 0) << decode.Describe();
    std::ifstream in(raw, std::ios::binary);
    const Bytes decoded((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t frameBytes = size_t(kWidth) * kHeight * 4;
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        double error = 0;
        for (size_t p = 0; p < frameBytes; ++p) {
            if (p % 4 == 3) continue;
            const double d = double(kept[size_t(i)][p]) - decoded[frameBytes * size_t(i) + p];
            error += d * d;
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (error / (double(frameBytes) * 3 / 4)));
        EXPECT_GE(psnr, 30.0) << i;
    }
}

TEST(Vp6RecordingEncoder, FramesTheCompressorRefusesLeaveNoTags) {
    TempDirectory dir("vp6rec");
    struct Case {
        int32_t bandwidth;
        int32_t quality;
        int32_t secondQuality;
    };
    for (const Case& c : {Case{0, 90, 90}, Case{125000, 101, 90}, Case{125000, 90, 101}}) {
        const std::string path = (dir.Path() / ("r" + std::to_string(c.bandwidth) + std::to_string(c.quality) +
                                                std::to_string(c.secondQuality) + ".zlv"))
                                     .string();
        {
            ZlvRecordingWriter writer(path);
            const uint8_t config[] = {0xA0, 0x00, 0x12, 0x08};
            ASSERT_TRUE(writer.WriteAudio(config, sizeof config, 0));
            ZlvClient client(&writer);
            Vp6RecordingEncoder encoder(&client);
            Vp6RecordingSettings settings;
            settings.width = 32;
            settings.height = 32;
            settings.frameRate = 20;
            settings.bandwidth = c.bandwidth;
            settings.quality = c.quality;
            settings.vp6Param7 = c.secondQuality;
            ASSERT_TRUE(encoder.Configure(settings));
            for (int i = 0; i < 3; ++i) encoder.Encode(Pattern(32, 32, i), i * 50);
            EXPECT_EQ(client.frames, 0) << c.bandwidth << " " << c.quality;
        }
        EXPECT_TRUE(VideoBytes(path).empty()) << c.bandwidth << " " << c.quality;
    }
}

}  // namespace

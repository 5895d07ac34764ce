#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/camera/testing/CameraTesting.h"
#include "core/capture/AvcCompressor.h"
#include "core/capture/tests/ScreenCodecPeer.h"
#include "core/video/TCMessage.h"
#include "core/videocodec/AvcParameterSets.h"

namespace {

using screencodec::Bytes;

// A screen device whose frames are the picture the test sets, stored as the screen camera stores
// them: top row first, red, green, blue.
class PictureScreen : public PlatformCamera {
public:
    PictureScreen(int32_t width, int32_t height) : m_width(width), m_height(height) { SetKind(kKindScreen); }
    std::string GetName() override { return "Picture screen"; }
    void StartCapture() override {}
    void StopCapture(bool) override {}
    void AddCaptureMode(const CaptureMode& request) override {
        coreCamera()->modes().assign(1, CaptureMode{request.width, request.height, 30, 1, 0});
    }
    void GetFrameSize(int32_t* width, int32_t* height, bool /*refresh*/) override {
        *width = m_width;
        *height = m_height;
    }
    void CopyFrame(CameraFrameBuffer* buffer, int32_t) override {
        const int32_t row = coreCamera()->RowBytes();
        for (int32_t y = 0; y < m_height; ++y)
            for (int32_t x = 0; x < m_width; ++x)
                for (int32_t c = 0; c < 3; ++c)
                    buffer->data[size_t(y) * row + size_t(x) * 3 + c] = picture[(size_t(y) * m_width + x) * 3 + 2 - c];
    }
    Bytes picture;  // blue, green, red rows, top first

private:
    int32_t m_width, m_height;
};

// The NAL unit types of a picture message, from its 4-byte lengths.
std::vector<int> NalTypes(const Bytes& payload) {
    std::vector<int> types;
    size_t at = 5;
    while (at + 4 <= payload.size()) {
        const size_t length =
            size_t{payload[at]} << 24 | size_t{payload[at + 1]} << 16 | size_t{payload[at + 2]} << 8 | payload[at + 3];
        if (length == 0 || at + 4 + length > payload.size()) return {-1};
        types.push_back(payload[at + 4] & 0x1F);
        at += 4 + length;
    }
    return at == payload.size() ? types : std::vector<int>{-1};
}

Bytes PayloadOf(TCMessage* message) {
    Bytes payload(message->Payload(), message->Payload() + message->Length());
    message->Delete();
    return payload;
}

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
        pclose(pipe);
    }
    return text;
}

TEST(AvcRateControl, QualityAndBandwidthMapOntoTheEncoder) {
    struct Row {
        const char* name;
        bool screen;
        int32_t bandwidth, quality;
        int32_t mode, quantiser, minQuantiser, maxQuantiser, bitRate;
    };
    constexpr int32_t kCbr = AvcRateControl::kConstantBitRate, kCqp = AvcRateControl::kConstantQuantiser;
    const Row rows[] = {
        {"screen quality first", true, 0, 80, kCqp, 25, 15, 35, 0},
        {"screen keeps its bandwidth as the rate", true, 10000, 100, kCqp, 20, 10, 30, 80000},
        {"screen bandwidth alone", true, 20000, 0, kCbr, 0, 0, 0, 160000},
        {"screen neither", true, 0, 0, kCbr, 0, 0, 0, 4915200},
        {"camera bandwidth first, capped", false, 600000, 90, kCbr, 0, 0, 0, 4000000},
        {"camera quality alone", false, 0, 80, kCqp, 30, 30, 30, 0},
        {"camera neither", false, 0, 0, kCbr, 0, 0, 0, 4915200},
    };
    for (const Row& row : rows) {
        AvcEncodeParams params;
        params.bandwidth = row.bandwidth;
        params.quality = row.quality;
        const AvcRateControl rc = AvcCompressor::RateControlFor(params, row.screen);
        EXPECT_EQ(rc.mode, row.mode) << row.name;
        EXPECT_EQ(rc.bitRate, row.bitRate) << row.name;
        if (row.mode == kCqp) {
            EXPECT_EQ(rc.quantiser, row.quantiser) << row.name;
            EXPECT_EQ(rc.minQuantiser, row.minQuantiser) << row.name;
            EXPECT_EQ(rc.maxQuantiser, row.maxQuantiser) << row.name;
        }
    }
}

TEST(AvcPacketiser, NalUnitsBecomeSequenceHeadersAndPictures) {
    const Bytes sps = {0x67, 0x4D, 0x40, 0x1F, 0xAA, 0xBB};
    const Bytes pps = {0x68, 0xCE, 0x3C, 0x80};
    const Bytes idr = {0x65, 0x88, 0x84};
    const Bytes slice = {0x41, 0x9A, 0x02};
    const Bytes sei = {0x06, 0x05, 0x01};
    auto unit = [](const Bytes& b) { return AvcNalUnit{b.data(), static_cast<int32_t>(b.size())}; };
    struct Row {
        const char* name;
        std::vector<AvcNalUnit> units;
        std::vector<std::vector<uint8_t>> heads;  // the first two bytes of each message
        std::vector<std::vector<int>> types;      // the NAL types of each picture message
    };
    const Row rows[] = {
        {"key picture", {unit(sps), unit(pps), unit(idr)}, {{0x17, 0x00}, {0x17, 0x01}}, {{}, {5}}},
        {"inter picture", {unit(slice)}, {{0x27, 0x01}}, {{1}}},
        {"SEI travels with its slice", {unit(sei), unit(slice)}, {{0x27, 0x01}}, {{6, 1}}},
        {"slices of one picture in one message", {unit(idr), unit(idr), unit(idr)}, {{0x17, 0x01}}, {{5, 5, 5}}},
        {"no slice, no picture", {unit(sei)}, {}, {}},
        {"PPS without SPS: the header alone", {unit(pps)}, {{0x17, 0x00}}, {{}}},
    };
    for (const Row& row : rows) {
        std::vector<TCMessage*> messages = AvcCompressor::Packetise(row.units, 1234);
        ASSERT_EQ(messages.size(), row.heads.size()) << row.name;
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i]->Type(), TCMessage::kTypeVideo) << row.name;
            EXPECT_EQ(messages[i]->Timestamp(), 1234u) << row.name;
            const Bytes payload = PayloadOf(messages[i]);
            ASSERT_GE(payload.size(), 5u) << row.name;
            EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 2), row.heads[i]) << row.name;
            EXPECT_EQ(Bytes(payload.begin() + 2, payload.begin() + 5), Bytes(3, 0)) << row.name;
            if (payload[1] == 0x01) EXPECT_EQ(NalTypes(payload), row.types[i]) << row.name;
            if (payload[1] == 0x00 && std::string(row.name) == "key picture") {
                const Bytes record = {0x01, 0x4D, 0x00, 0x1F, 0xFF, 0xE1, 0x00, 0x06, 0x67, 0x4D, 0x40,
                                      0x1F, 0xAA, 0xBB, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
                EXPECT_EQ(Bytes(payload.begin() + 5, payload.end()), record);
            }
            if (payload[1] == 0x00 && std::string(row.name) != "key picture") EXPECT_EQ(payload.size(), 5u);
        }
    }
}

class AvcCompressorTest : public CameraTestHeap {
protected:
    static constexpr int32_t kWidth = 320, kHeight = 240;

    void SetUp() override {
        CameraTestHeap::SetUp();
        m_device = std::make_unique<PictureScreen>(kWidth, kHeight);
        m_core = new CoreCamera("screen");
        m_device->SetCoreCamera(m_core);
        m_core->AttachDevice(m_device.get());
        m_core->settings().codec = kCodecH264;
        m_core->SetMode(kWidth, kHeight, true, 30);
        m_core->AddUsers(1);
        m_info.Init(kWidth, kHeight, &m_core->settings(), 30);
    }
    void TearDown() override {
        while (m_core->users() > 0) m_core->AddUsers(-1);
        m_device.reset();
        CameraTestHeap::TearDown();
    }

    // Puts each picture into the ring, waits for the worker to encode it and takes every message
    // (a frame is counted once its messages are queued).
    std::vector<Bytes> Run(AvcCompressor& avc, const std::vector<Bytes>& pictures) {
        std::vector<Bytes> out;
        int32_t activity = 0;
        const int32_t encodedBefore = avc.framesEncoded();
        auto drain = [&] {
            while (TCMessage* message = avc.CreateVideoMessage(&m_info, &activity, true)) {
                EXPECT_EQ(activity, 0);
                out.push_back(PayloadOf(message));
            }
            EXPECT_EQ(activity, 100);
        };
        drain();
        for (size_t i = 0; i < pictures.size(); ++i) {
            m_device->picture = pictures[i];
            m_clock.Advance(34);
            if (!m_core->OnFrame(1)) {
                ADD_FAILURE() << "frame " << i << " not taken";
                break;
            }
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (avc.framesEncoded() < encodedBefore + static_cast<int32_t>(i + 1) &&
                   std::chrono::steady_clock::now() < deadline) {
                drain();
                std::this_thread::yield();
            }
            EXPECT_EQ(avc.framesEncoded(), encodedBefore + static_cast<int32_t>(i + 1));
        }
        drain();
        return out;
    }

    FakeTickClock m_clock;
    std::unique_ptr<PictureScreen> m_device;
    CoreCamera* m_core = nullptr;
    VideoFrameInfo m_info;
};

TEST_F(AvcCompressorTest, FfmpegDecodesSlicedPicturesAtTheAskedProfileLevelAndInterval) {
    constexpr int kFrames = 24, kInterval = 8, kSlices = 4;
    CameraSettings& s = m_core->settings();
    s.quality = 100;  // constant quantiser 20
    s.bandwidth = 0;
    s.keyFrameInterval = kInterval;
    s.streamPair[0] = 1;  // main
    s.streamPair[1] = 31;
    auto* avc = new AvcCompressor(1, m_core);
    // The encoder holds the camera it reads until it goes.
    EXPECT_EQ(m_core->holders(), 1);
    avc->SetSliceCount(kSlices);
    std::vector<Bytes> pictures;
    for (int i = 0; i < kFrames; ++i) pictures.push_back(screencodec::Scene(kWidth, kHeight, i));
    std::vector<Bytes> messages = Run(*avc, pictures);
    EXPECT_EQ(avc->state(), AvcCompressor::kSteady);
    avc->Release();
    EXPECT_EQ(m_core->holders(), 0);
    // The caller's settings read back the encoder's.
    EXPECT_EQ(s.keyFrameInterval, kInterval);
    EXPECT_EQ(s.quality, 100);
    EXPECT_EQ(s.streamPair[1], 31);

    ASSERT_FALSE(messages.empty());
    ASSERT_EQ(messages[0][1], 0x00) << "the sequence header comes first";
    AvcSps sps;
    ASSERT_TRUE(ParseAvcConfigSps(messages[0].data() + 5, static_cast<int32_t>(messages[0].size() - 5), &sps));
    int32_t width = 0, height = 0;
    GetSpsFrameSize(sps, &width, &height);
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_EQ(sps.profileIdc, 77);
    EXPECT_EQ(sps.levelIdc, 31);
    int pictureCount = 0;
    for (const Bytes& m : messages) {
        if (m[1] != 0x01) continue;
        int slices = 0;
        for (int type : NalTypes(m)) {
            ASSERT_NE(type, -1) << "message " << pictureCount << " is not a run of whole NAL units";
            slices += type == 1 || type == 5;
        }
        EXPECT_EQ(slices, kSlices) << "picture " << pictureCount;
        EXPECT_EQ(m[0], pictureCount % kInterval == 0 ? 0x17 : 0x27) << "picture " << pictureCount;
        ++pictureCount;
    }
    EXPECT_EQ(pictureCount, kFrames);

    screencodec::TempFolder folder;
    const std::string movie = folder / "avc.flv", raw = folder / "avc.bgr";
    screencodec::WriteAll(movie, screencodec::WriteVideoTags(messages));
    const std::string probe =
        Output("ffprobe -v error -select_streams v:0 -show_entries stream=profile,level -of default=nw=1 " + movie);
    EXPECT_NE(probe.find("profile=Main"), std::string::npos) << probe;
    EXPECT_NE(probe.find("level=31"), std::string::npos) << probe;
    const std::string frames =
        Output("ffprobe -v error -select_streams v:0 -show_entries frame=key_frame -of default=nw=1 " + movie);
    std::istringstream lines(frames);
    std::string line;
    int index = 0;
    while (std::getline(lines, line)) {
        if (line.rfind("key_frame=", 0) != 0) continue;
        EXPECT_EQ(line, index % kInterval == 0 ? "key_frame=1" : "key_frame=0") << "frame " << index;
        ++index;
    }
    EXPECT_EQ(index, kFrames);

    // Measured in the encoder's own colour space: the source converted to 4:2:0 by ffmpeg beside
    // ffmpeg's decode, so that only the coding loss counts.
    const std::string source = folder / "source.bgr", reference = folder / "reference.yuv";
    Bytes all;
    for (const Bytes& p : pictures) all.insert(all.end(), p.begin(), p.end());
    screencodec::WriteAll(source, all);
    ASSERT_TRUE(screencodec::Ffmpeg("-f rawvideo -pix_fmt bgr24 -s 320x240 -i " + source +
                                    " -f rawvideo -pix_fmt yuv420p " + reference));
    ASSERT_TRUE(screencodec::Ffmpeg("-i " + movie + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + raw));
    const Bytes decoded = screencodec::ReadAll(raw), expected = screencodec::ReadAll(reference);
    const size_t frameBytes = size_t(kWidth) * kHeight * 3 / 2;
    ASSERT_EQ(expected.size(), frameBytes * kFrames);
    ASSERT_EQ(decoded.size(), frameBytes * kFrames);
    for (int i = 0; i < kFrames; ++i) {
        double squares = 0;
        for (size_t k = 0; k < frameBytes; ++k) {
            const double d = double(decoded[i * frameBytes + k]) - expected[i * frameBytes + k];
            squares += d * d;
        }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / frameBytes, 1e-9));
        EXPECT_GE(psnr, 38.0) << "frame " << i;
    }
}

TEST_F(AvcCompressorTest, ABandwidthChangeRebuildsTheEncoderAndReadsBackTheRate) {
    CameraSettings& s = m_core->settings();
    s.quality = 0;
    s.bandwidth = 50000;
    s.keyFrameInterval = 15;
    auto* avc = new AvcCompressor(1, m_core);
    std::vector<Bytes> pictures;
    for (int i = 0; i < 3; ++i) pictures.push_back(screencodec::Scene(kWidth, kHeight, i));
    std::vector<Bytes> first = Run(*avc, pictures);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(s.bandwidth, 50000);
    s.bandwidth = 600000;  // capped at 4,000,000 bits a second
    std::vector<Bytes> second = Run(*avc, pictures);
    avc->Release();
    EXPECT_EQ(s.bandwidth, 500000);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second[0][1], 0x00) << "the new encoder starts with its sequence header";
    EXPECT_EQ(second[1][0], 0x17) << "and a key picture";
}

}  // namespace

// The asynchronous decoder on its own threads: the committed H.264 stream decoded ahead into the
// frame queue equals ffmpeg's framemd5 (straight onto the software adapter, and after two
// platform decoders that fail on the sequence header); the choice of the adapter row; PCM through
// the audio thread and a seek; the queues' limits and the unknown sample type.
#include <gtest/gtest.h>

#include "H264TestStream.h"
#include "TestSamples.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/video/DecoderClient.h"
#include "core/video/adapters/AsyncAVDecoder.h"
#include "core/videocodec/testing/VideoCodecTesting.h"
#include "platform/testing/TraceRecorder.h"

namespace {

constexpr auto kGuard = std::chrono::seconds(60);  // only ends a broken test

// Polls a condition the decoder's threads make true, yielding between polls.
template <typename Condition>
bool Eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kGuard;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

// The platform's decoder as a client may give one: named, and failing every sequence header.
class PlatformDecoder : public AVDecoder {
public:
    explicit PlatformDecoder(const char* name) : m_name(name) {}
    bool Open(StreamDescription* description, AudioFormat* output, int32_t) override {
        m_listener = description->listener;
        if (output != nullptr) {
            std::snprintf(output->decoderName, sizeof(output->decoderName), "%s", m_name);
            output->videoDecoderKind = kDecoderKindHardware;
        }
        return true;
    }
    bool QueueSample(MediaSample* sample, bool) override {
        if (sample->length > 1 && sample->payload[1] == 0 && m_listener != nullptr)
            m_listener->OnDecodeError(kSampleVideo, kDecodeErrorFailed);
        return false;
    }

private:
    const char* m_name;
    DecoderListener* m_listener = nullptr;
};

// Keeps each picture's digest (the decode thread fills, the test reads).
class Client : public DecoderClient {
public:
    explicit Client(const char* platformName = nullptr) : m_platformName(platformName) {}
    // The platform's decoder, for the hardware adapter (row 1), and whole for row 0.
    AVDecoder* CreateDecoderForCodec(int32_t codecId) override {
        return m_platformName != nullptr && codecId == 7 ? new PlatformDecoder(m_platformName) : nullptr;
    }
    AVDecoder* CreateHardwareVideoDecoder(int32_t codecId, int32_t audioCodec) override {
        return m_platformName != nullptr && codecId == 7 && audioCodec == 2048 ? new PlatformDecoder(m_platformName)
                                                                               : nullptr;
    }
    bool FillFrameFromPicture(FrameRecord* frame, const KitPlanes& picture, int32_t, int32_t, bool) override {
        std::lock_guard<std::mutex> lock(m_lock);
        digests.push_back(PictureMd5(picture));
        frame->bitmap = this;
        return true;
    }
    void ReleaseFrameRecord(FrameRecord* frame) override { frame->bitmap = nullptr; }
    std::vector<std::string> Digests() {
        std::lock_guard<std::mutex> lock(m_lock);
        return digests;
    }

private:
    const char* m_platformName;
    std::mutex m_lock;
    std::vector<std::string> digests;
};

StreamDescription VideoFormat(int32_t codec, DecoderClient* client, DecoderListener* listener) {
    StreamDescription format;
    format.videoCodec = codec;
    format.audioCodec = int32_t(kNoCodec);
    format.client = client;
    format.listener = listener;
    format.queueLimitMs = 0;
    return format;
}

TEST(AsyncAVDecoderTest, H264DecodedAheadEqualsFfmpegFrameMd5) {
    const std::string data = QUENTH_ADAPTERS_TEST_DATA;
    const Stream stream = ReadStream(data + "/h264.mp4");
    const auto expected = FrameMd5Column(ReadFile(data + "/h264.framemd5"));
    ASSERT_EQ(expected.size(), 10u);
    for (const char* platform : {static_cast<const char*>(nullptr), "Platform H.264"}) {
        SCOPED_TRACE(platform != nullptr ? platform : "no platform decoder");
        TraceRecorder trace;
        Client client(platform);
        DecoderListener listener;
        StreamDescription format = VideoFormat(7, &client, &listener);
        auto* decoder = new AsyncAVDecoder(nullptr);
        AudioFormat output;
        ASSERT_TRUE(decoder->Open(&format, &output, 0));
        EXPECT_EQ(decoder->videoRow(), platform != nullptr ? 0 : 2);
        ASSERT_TRUE(decoder->QueueSample(NewSample(stream.header, 0), true));
        for (size_t i = 0; i < stream.samples.size(); ++i)
            ASSERT_TRUE(decoder->QueueSample(NewSample(stream.samples[i], stream.times[i]), true));
        decoder->EndOfData();
        std::vector<int32_t> times;
        ASSERT_TRUE(Eventually([&] {
            FrameRecord frame;
            if (decoder->GetFrame(AsyncAVDecoder::kLatestTime, &frame, false)) {
                EXPECT_NE(frame.producer, nullptr);
                times.push_back(frame.time);
                decoder->ReleaseFrame(&frame);
                EXPECT_EQ(frame.bitmap, nullptr);  // given back to the client
            }
            return times.size() == expected.size();
        }));
        EXPECT_EQ(client.Digests(), expected);
        for (size_t i = 1; i < times.size(); ++i) EXPECT_LT(times[i - 1], times[i]);
        // The adapter's own mark on the frames it hands out is no fault.
        for (const std::string& line : trace.lines()) EXPECT_NE(line.rfind("Assert failed", 0), 0u) << line;
        EXPECT_EQ(decoder->videoRow(), 2);
        char text[64];
        ASSERT_TRUE(decoder->GetCodecInfo(text, sizeof(text)));
        EXPECT_STREQ(text, "Software,H264,MainConcept,,");
        if (platform != nullptr) {
            // Row 0 (the client's decoder) and row 1 (the hardware adapter over another one) failed.
            const auto lines = trace.lines();
            EXPECT_EQ(std::count(lines.begin(), lines.end(),
                                 "AsyncAVDecoder: HW Video decoder failed: Switching to Software.\n"),
                      2);
            EXPECT_TRUE(listener.replayGop);
        }
        decoder->Release();
    }
}

// A platform decoder that refuses the stream's last message once, after the end of the stream
// was announced: the end reaches it only after that message (pictures held back for reordering
// come out at the end, so an end before the last message would lose them).
class LastRefusedDecoder : public AVDecoder {
public:
    static constexpr int32_t kLastTime = 900;
    bool Open(StreamDescription*, AudioFormat* output, int32_t) override {
        if (output != nullptr) output->videoDecoderKind = kDecoderKindHardware;
        return true;
    }
    bool QueueSample(MediaSample* sample, bool) override {
        if (sample->timestamp == kLastTime && !m_refused) {
            std::unique_lock<std::mutex> lock(m_lock);
            m_endAnnounced.wait(lock, [this] { return m_announced; });
            m_refused = true;
            return false;
        }
        std::lock_guard<std::mutex> lock(m_lock);
        if (sample->timestamp == kLastTime) m_lastTaken = true;
        sample->Release();
        return true;
    }
    void EndOfData() override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_endAfterLast = m_lastTaken;
        m_ended = true;
    }
    void Announce() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_announced = true;
        m_endAnnounced.notify_all();
    }
    bool Ended(bool* afterLast) {
        std::lock_guard<std::mutex> lock(m_lock);
        *afterLast = m_endAfterLast;
        return m_ended;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_endAnnounced;
    bool m_announced = false, m_refused = false, m_lastTaken = false, m_ended = false, m_endAfterLast = false;
};

class LastRefusedClient : public Client {
public:
    // The first video row asks the client for a whole hardware video decoder of the codec.
    AVDecoder* CreateHardwareVideoDecoder(int32_t codecId, int32_t /*audioCodec*/) override {
        if (codecId != 7 || made != nullptr) return nullptr;
        made = new LastRefusedDecoder();
        made->AddRef();  // kept for the test's look after the decoder let it go
        return made;
    }
    LastRefusedDecoder* made = nullptr;
};

TEST(AsyncAVDecoderTest, TheEndOfTheStreamFollowsAMessageTheAdapterRefused) {
    LastRefusedClient client;
    StreamDescription format = VideoFormat(7, &client, nullptr);
    auto* decoder = new AsyncAVDecoder(nullptr);
    ASSERT_TRUE(decoder->Open(&format, nullptr, 0));
    ASSERT_EQ(decoder->videoRow(), 0);
    for (int32_t time = 0; time <= LastRefusedDecoder::kLastTime; time += 100)
        ASSERT_TRUE(decoder->QueueSample(NewSample({0x27, 1, 0, 0, 0, 0}, time), true));
    decoder->EndOfData();
    client.made->Announce();
    bool afterLast = false;
    EXPECT_TRUE(Eventually([&] { return client.made->Ended(&afterLast); }));
    EXPECT_TRUE(afterLast) << "the end reached the adapter before the stream's last message";
    decoder->Release();
    client.made->Release();
}

TEST(AsyncAVDecoderTest, TheRowOfTheVideoAdapter) {
    struct Case {
        const char* platform;
        bool refuseBroadcom;
        bool softwareOnly;
        int32_t codec;
        int32_t row;
    };
    const Case cases[] = {
        {nullptr, false, false, 7, 2},  // no platform decoder: the software H.264 adapter
        {"Broadcom Crystal HD", false, false, 7, 0},
        {"Broadcom Crystal HD", true, false, 7, 2},  // refused by name, as is the adapter over it
        {"Platform H.264", false, true, 7, 2},       // hardware off in the settings
        {nullptr, false, false, 4, 3},
        {nullptr, false, false, 5, 4},
        {nullptr, false, false, 2, 5},
        {nullptr, false, false, 3, 6},
        {nullptr, false, false, 6, 7},
        {nullptr, false, false, int32_t(kNoCodec), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.codec << " " << (c.platform ? c.platform : "-"));
        Client client(c.platform);
        StreamDescription format = VideoFormat(c.codec, &client, nullptr);
        format.optionFlags = c.refuseBroadcom ? StreamDescription::kOptionRefuseBroadcom : 0;
        format.softwareOnly = c.softwareOnly;
        auto* decoder = new AsyncAVDecoder(nullptr);
        ASSERT_TRUE(decoder->Open(&format, nullptr, 0));
        EXPECT_EQ(decoder->videoRow(), c.row);
        decoder->Release();
    }
    auto* decoder = new AsyncAVDecoder(nullptr);
    StreamDescription format = VideoFormat(9, nullptr, nullptr);  // no adapter takes codec 9
    EXPECT_FALSE(decoder->Open(&format, nullptr, 0));
    format = VideoFormat(4, nullptr, nullptr);
    format.decodePath = StreamDescription::kPathSurface;
    EXPECT_FALSE(decoder->Open(&format, nullptr, 0));
    decoder->Release();
}

std::vector<uint8_t> Pcm(int32_t bytes, int32_t seed) {
    std::vector<uint8_t> payload = {0x3f};  // 16-bit stereo 44.1 kHz
    for (int32_t i = 0; i < bytes; ++i) payload.push_back(static_cast<uint8_t>(i * 7 + seed));
    return payload;
}

std::vector<uint8_t> ReadPcm(AsyncAVDecoder* decoder, size_t bytes, int32_t* firstTime) {
    std::vector<uint8_t> all;
    *firstTime = -1;
    EXPECT_TRUE(Eventually([&] {
        uint8_t buffer[512];
        AudioReadRequest request{buffer, sizeof(buffer), 0, -1};
        decoder->ReadAudio(&request);
        if (request.delivered > 0 && all.empty()) *firstTime = request.timeMs;
        all.insert(all.end(), buffer, buffer + request.delivered);
        return all.size() >= bytes;
    }));
    return all;
}

TEST(AsyncAVDecoderTest, AnAudioOnlyStreamAndASeek) {
    DecoderListener listener;
    StreamDescription format = VideoFormat(int32_t(kNoCodec), nullptr, &listener);
    format.audioCodec = 0x3f;
    auto* decoder = new AsyncAVDecoder(nullptr);
    AudioFormat output;
    ASSERT_TRUE(decoder->Open(&format, &output, 0));
    EXPECT_EQ(output.rate, 44100u);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(decoder->videoRow(), -1);
    FrameRecord frame;
    EXPECT_FALSE(decoder->GetFrame(0, &frame, true));
    const auto first = Pcm(4000, 0), second = Pcm(4000, 3);
    ASSERT_TRUE(decoder->QueueSample(NewSample(first, 1000, kSampleAudio), true));
    ASSERT_TRUE(decoder->QueueSample(NewSample(second, 1023, kSampleAudio), true));
    int32_t time = 0;
    std::vector<uint8_t> expected(first.begin() + 1, first.end());
    expected.insert(expected.end(), second.begin() + 1, second.end());
    EXPECT_EQ(ReadPcm(decoder, expected.size(), &time), expected);
    EXPECT_EQ(time, 1000);

    decoder->Seek(5000);
    const auto later = Pcm(2000, 5);
    ASSERT_TRUE(decoder->QueueSample(NewSample(later, 5000, kSampleAudio), true));
    EXPECT_EQ(ReadPcm(decoder, later.size() - 1, &time), std::vector<uint8_t>(later.begin() + 1, later.end()));
    EXPECT_EQ(time, 5000);
    decoder->Release();
}

TEST(AsyncAVDecoderTest, QueueLimitsAndUnknownSamples) {
    StreamDescription format = VideoFormat(int32_t(kNoCodec), nullptr, nullptr);
    format.audioCodec = 0x3f;
    format.queueLimitMs = 100;
    auto* decoder = new AsyncAVDecoder(nullptr);
    ASSERT_TRUE(decoder->Open(&format, nullptr, 0));
    decoder->Suspend(false);  // no threads: what is queued stays queued
    const std::vector<uint8_t> audio = {0x3f, 0, 0, 0, 0};
    const std::vector<uint8_t> video = {0x24, 0};
    EXPECT_TRUE(Offer(*decoder, audio, 0, kSampleAudio));
    EXPECT_TRUE(Offer(*decoder, audio, 100, kSampleAudio));
    EXPECT_FALSE(Offer(*decoder, audio, 200, kSampleAudio));  // a span of 100 ms is the limit
    EXPECT_TRUE(Offer(*decoder, video, 0));
    EXPECT_TRUE(Offer(*decoder, video, 100));
    EXPECT_FALSE(Offer(*decoder, video, 200));
    EXPECT_TRUE(Offer(*decoder, video, 0));  // not later than the playback time: always taken
    {
        TraceRecorder trace;
        EXPECT_TRUE(Offer(*decoder, audio, 0, 13));
        EXPECT_TRUE(trace.contains("AsyncAVDecoder Unknown payload, dropped to the floor.\n"));
    }
    decoder->SetBufferTime(0);
    EXPECT_TRUE(Offer(*decoder, audio, 5000, kSampleAudio));  // no limit
    DecoderStatus status;
    status.droppedFrames = 4;
    decoder->GetStatus(&status);
    EXPECT_EQ(status.audioBytes, 15);
    EXPECT_EQ(status.videoBytes, 6);
    EXPECT_EQ(status.droppedFrames, 4);  // added to
    decoder->Release();
}

}  // namespace

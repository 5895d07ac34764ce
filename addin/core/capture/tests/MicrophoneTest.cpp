// The microphone's formats, encoders, capture rules and its end when the device goes, on a
// scripted provider or the scripted device system and a frozen clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audiodevices/testing/ScriptedAudioDevices.h"
#include "codecs/g711/G711.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MacAudioInput.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneAacEncoder.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/SoundFormatByte.h"
#include "core/capture/tests/RecorderGlobals.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/TCMessage.h"
#include "platform/PlatformClock.h"
#include "platform/PlayerTrace.h"

namespace {

constexpr int32_t kPublishing = 1;

struct Sent {
    uint32_t time;
    std::vector<uint8_t> payload;
};

class RecordingHost : public NetStreamHost {
public:
    uint32_t StreamClock() override { return 1000; }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override {
        sent.push_back(Sent{message->Timestamp(),
                            std::vector<uint8_t>(message->Payload(), message->Payload() + message->Length())});
        DeleteMessage(message);
    }
    std::vector<Sent> sent;
};

// Frames the test queues; once they are used up the provider says so and waits for the stop.
class ScriptedProvider final : public MicrophoneProvider {
public:
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::deque<std::vector<int16_t>> frames;
        bool drained = false;
        bool failOpen = false;
        int32_t opened = 0;
    };
    ScriptedProvider(Microphone* microphone, Shared* shared) : MicrophoneProvider(microphone), m_shared(shared) {}
    bool ReadSamples(uint8_t* buffer, bool* gotData, bool* noVoice) override {
        *noVoice = false;
        *gotData = false;
        std::unique_lock<std::mutex> hold(m_shared->lock);
        if (m_shared->frames.empty()) {
            m_shared->drained = true;
            m_shared->changed.notify_all();
            m_shared->changed.wait_for(hold, std::chrono::milliseconds(5));
            return !m_microphone->IsStopRequested();
        }
        std::vector<int16_t> frame = std::move(m_shared->frames.front());
        m_shared->frames.pop_front();
        std::memcpy(buffer, frame.data(), std::min(frame.size() * 2, size_t(m_frameBytes)));
        *gotData = true;
        return true;
    }
    bool OpenImpl(int32_t frameBytes) override {
        m_frameBytes = frameBytes;
        std::lock_guard<std::mutex> hold(m_shared->lock);
        ++m_shared->opened;
        return !m_shared->failOpen;
    }
    void Close() override {}
    int32_t LevelScale() const override { return 16384; }

private:
    Shared* m_shared;
    int32_t m_frameBytes = 0;
};

class ScriptedManager final : public MicrophoneManager {
public:
    int32_t GetDefaultIndex() override { return 0; }
    bool GetDeviceName(int32_t index, std::string* name) override {
        if (index < 0 || size_t(index) >= names.size()) return false;
        *name = names[size_t(index)];
        return true;
    }
    int32_t GetDeviceCount() override { return int32_t(names.size()); }
    MicrophoneProvider* CreateProvider(Microphone* microphone) override {
        return new ScriptedProvider(microphone, &shared);
    }
    std::vector<std::string> names{"first", "second"};
    ScriptedProvider::Shared shared;
};

std::atomic<uint64_t> g_microseconds{5'000'000};
uint64_t FrozenClock() { return g_microseconds; }

class MicrophoneCapture : public ::testing::Test {
protected:
    MicrophoneCapture() {
        SetMonotonicSourceForTesting(&FrozenClock);
        // The loop-back speakers play on a scripted output, never on a sound server of the machine.
        devices->addDevice(CScriptedAudioDevices::output(1, "speakers"));
        devices->changeDefault(TAudioScope::kOutput, 1);
        IAudioDeviceSystem::install(devices);
        manager = new ScriptedManager();
        MicrophoneManager::Install(manager);
        stream.hasConnection = true;
        stream.streamId = 1;
        stream.streamKind = kPublishing;
    }
    ~MicrophoneCapture() override {
        stream.AttachMicrophone(nullptr);
        instances.reset();
        MicrophoneManager::Install(nullptr);
        IAudioDeviceSystem::install(nullptr);
        SetMonotonicSourceForTesting(nullptr);
    }
    // Queues the frames, lets the capture thread take them all, and sends what they made.
    void Capture(const std::vector<std::vector<int16_t>>& frames) {
        {
            std::lock_guard<std::mutex> hold(manager->shared.lock);
            manager->shared.drained = false;
            for (const auto& frame : frames) manager->shared.frames.push_back(frame);
        }
        manager->shared.changed.notify_all();
        std::unique_lock<std::mutex> hold(manager->shared.lock);
        ASSERT_TRUE(manager->shared.changed.wait_for(
            hold, std::chrono::seconds(30), [&] { return manager->shared.drained && manager->shared.frames.empty(); }));
        hold.unlock();
        stream.CaptureDue();
    }
    // The stream publishing an AAC microphone at 44 kHz over the scripted encoder.
    MicrophoneInstance* StartAac();
    MicrophoneInstance* Start() {
        MicrophoneInstance* instance = instances->GetInstance(0);
        stream.AttachMicrophone(instance);
        host.sent.clear();
        return instance;
    }
    std::shared_ptr<CScriptedAudioDevices> devices = std::make_shared<CScriptedAudioDevices>();
    ScriptedManager* manager;
    std::unique_ptr<MicrophoneInstanceManager> instances = std::make_unique<MicrophoneInstanceManager>();
    RecordingHost host;
    NetStream stream{&host};
};

void WaitUntilIdle(Microphone* microphone) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (microphone->IsCapturing() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_FALSE(microphone->IsCapturing());
}

std::vector<int16_t> Constant(size_t n, int16_t value) { return std::vector<int16_t>(n, value); }

// An AAC encoder that holds its first frame back, as real ones do, and then gives for each frame
// two bytes: its first sample's low byte and the count of frames it took.
struct ScriptedAacLog {
    std::mutex lock;
    std::vector<std::vector<int>> opened;  // channels, bits, valueC, valueD, rate
    size_t lastPut = 0;
};
ScriptedAacLog g_aac;

class ScriptedAacEncoder final : public MicrophoneAacEncoder {
public:
    bool PutSamples(const uint8_t* bytes, size_t length) override {
        {
            std::lock_guard<std::mutex> hold(g_aac.lock);
            g_aac.lastPut = length;
        }
        if (m_taken++ > 0) m_out.push_back({m_held, uint8_t(m_taken - 1)});
        m_held = bytes[0];
        return true;
    }
    int Available() const override { return m_out.empty() ? 0 : int(m_out.front().size()); }
    bool Take(uint8_t* buffer, int length) override {
        if (m_out.empty() || length < int(m_out.front().size())) return false;
        std::memcpy(buffer, m_out.front().data(), m_out.front().size());
        m_out.pop_front();
        return true;
    }
    static std::unique_ptr<MicrophoneAacEncoder> Make(int channels, int bits, int valueC, int valueD, int rate,
                                                      uint8_t* config, int* configLength) {
        std::lock_guard<std::mutex> hold(g_aac.lock);
        g_aac.opened.push_back({channels, bits, valueC, valueD, rate});
        config[0] = 0x12;
        config[1] = uint8_t(rate / 1000);
        *configLength = 2;
        return std::make_unique<ScriptedAacEncoder>();
    }

private:
    std::deque<std::vector<uint8_t>> m_out;
    uint8_t m_held = 0;
    int m_taken = 0;
};

std::vector<std::vector<uint8_t>> Payloads(const std::vector<Sent>& sent) {
    std::vector<std::vector<uint8_t>> out;
    for (const Sent& s : sent) out.push_back(s.payload);
    return out;
}

}  // namespace

MicrophoneInstance* MicrophoneCapture::StartAac() {
    MicrophoneAacEncoder::InstallFactory(&ScriptedAacEncoder::Make);
    MicrophoneInstance* instance = instances->GetInstance(0);
    instance->microphone()->SetSilenceLevel(0, 0);
    instance->microphone()->SetCodec("aac");
    instance->microphone()->SetRate(44);
    stream.AttachMicrophone(instance);
    host.sent.clear();
    return instance;
}

TEST(MicrophoneFormat, EachCodecAndRequestedRateGivesItsFormatByte) {
    ScriptedManager manager;
    Microphone microphone(&manager, 0, 50, false);
    struct Row {
        const char* codec;
        int32_t bytes[6];
        int32_t rates[6];
    };
    const int32_t requested[6] = {5, 8, 11, 16, 22, 44};
    // clang-format off
    const Row rows[] = {
        {"nellymoser", {0x62, 0x52, 0x66, 0x42, 0x6A, 0x6E}, {5, 8, 11, 16, 22, 44}},
        {"Speex",      {0xB2, 0xB2, 0xB6, 0xB2, 0xBA, 0xBE}, {16, 16, 16, 16, 16, 16}},
        {"pcma",       {0x72, 0x72, 0x72, 0x72, 0x72, 0x72}, {8, 8, 8, 8, 8, 8}},
        {"PCMU",       {0x82, 0x82, 0x82, 0x82, 0x82, 0x82}, {8, 8, 8, 8, 8, 8}},
        {"aac",        {0xA2, 0xA2, 0xA6, 0xA2, 0xAA, 0xAE}, {5, 8, 11, 16, 22, 44}},
    };
    // clang-format on
    for (const Row& row : rows) {
        EXPECT_FALSE(microphone.SetCodec(row.codec)) << row.codec;
        for (int i = 0; i < 6; ++i) {
            microphone.SetRate(requested[i]);
            EXPECT_EQ(microphone.pendingFormat(), row.bytes[i]) << row.codec << " at " << requested[i];
            EXPECT_EQ(microphone.rate(), row.rates[i]) << row.codec << " at " << requested[i];
        }
    }
    EXPECT_TRUE(microphone.SetCodec("opus"));
    EXPECT_EQ(microphone.codec(), "aac");
}

TEST(MicrophoneFormat, FramesPerPacketQualityAndNoiseApplyOnlyToTheirCodecs) {
    ScriptedManager manager;
    Microphone microphone(&manager, 0, 50, false);
    microphone.SetFramesPerPacket(5);
    EXPECT_EQ(microphone.framesPerPacket(), 2);
    microphone.SetEncodeQuality(1);
    EXPECT_EQ(microphone.encodeQuality(), 6);
    microphone.SetCodec("speex");
    microphone.SetFramesPerPacket(0);
    EXPECT_EQ(microphone.framesPerPacket(), 1);
    microphone.SetFramesPerPacket(12);
    EXPECT_EQ(microphone.framesPerPacket(), 8);
    microphone.SetEncodeQuality(11);
    EXPECT_EQ(microphone.encodeQuality(), 10);
    microphone.SetNoiseSuppressionLevel(5);
    EXPECT_EQ(microphone.noiseSuppressionLevel(), 0);
    microphone.SetCodec("pcmu");
    microphone.SetFramesPerPacket(3);
    EXPECT_EQ(microphone.pendingFormat(), 0x82);
}

TEST(MicrophoneFormat, SamplesPerFrameFollowTheFormat) {
    struct Row {
        int32_t byte;
        int32_t length;
        int32_t frames;
        int32_t rate;
        int32_t samples;
    };
    // clang-format off
    const Row rows[] = {
        {0x52, 0, 2, 8, 256}, {0x42, 0, 2, 16, 768}, {0x62, 0, 2, 5, 256}, {0x66, 0, 2, 11, 512},
        {0x6A, 0, 2, 22, 1024}, {0x6E, 0, 2, 44, 2048}, {0x52, 129, 2, 8, 512},
        {0x72, 0, 2, 8, 160}, {0x82, 0, 3, 8, 240}, {0xB2, 0, 2, 16, 640}, {0xB2, 0, 1, 8, 160},
        {0x0E, 0, 2, 44, 1024}, {0x02, 0, 2, 5, 128}, {0x0E, 400, 2, 44, 200}, {0x1E, 0, 2, 44, 2048},
        {0xA2, 0, 2, 8, 0}, {0x92, 0, 2, 8, 1024},
    };
    // clang-format on
    for (const Row& row : rows) {
        SoundFrameFormat format;
        format.SetFormat(row.byte, row.length, true, row.frames, row.rate);
        EXPECT_EQ(format.samplesPerFrame, row.samples) << std::hex << row.byte << std::dec << " " << row.length;
    }
    EXPECT_EQ(soundformat::TimingRate(0x42), 16000);
    EXPECT_EQ(soundformat::TimingRate(0xB6), 16000);
    EXPECT_EQ(soundformat::TimingRate(0x72), 8000);
    EXPECT_EQ(soundformat::TimingRate(0x6A), 22050);
}

TEST(MicrophoneSettings, GainSilenceAndEchoSettingsKeepTheirRanges) {
    ScriptedManager manager;
    Microphone microphone(&manager, 0, 0, false);
    EXPECT_EQ(microphone.gainFactor(), 0.0f);
    struct Row {
        double gain;
        double stored;
        float factor;
    };
    for (const Row& row : {Row{50, 50, 1.0f}, Row{100, 100, 10.0f}, Row{250, 100, 10.0f}, Row{0.0005, 0, 0.0f},
                           Row{25, 25, 0.31622777f}}) {
        microphone.SetGain(row.gain);
        EXPECT_DOUBLE_EQ(microphone.gain(), row.stored);
        EXPECT_NEAR(microphone.gainFactor(), row.factor, 1e-5);
    }
    microphone.SetSilenceLevel(120, -1);
    EXPECT_EQ(microphone.silenceLevel(), 100);
    EXPECT_EQ(microphone.silenceTimeout(), 2000);
    microphone.SetSilenceLevel(-3, -5);
    EXPECT_EQ(microphone.silenceLevel(), 0);
    EXPECT_EQ(microphone.silenceTimeout(), 0);
    microphone.SetUseEchoSuppression(true, false);
    EXPECT_TRUE(microphone.useEchoSuppression());
    microphone.SetUseEchoSuppression(false, true);
    microphone.SetUseEchoSuppression(true, false);
    EXPECT_FALSE(microphone.useEchoSuppression());
    EXPECT_EQ(microphone.GetActivityLevel(), -1);
}

TEST_F(MicrophoneCapture, EachEncoderWritesItsFormatByteAndFrameSizes) {
    // The device does not open: the capture thread ends at once and the test encodes alone.
    manager->shared.failOpen = true;
    MicrophoneInstance* instance = instances->GetInstance(0);
    Microphone* microphone = instance->microphone();
    struct Row {
        const char* codec;
        int32_t rate;
        int32_t frames;
        uint8_t byte;
        size_t length;
    };
    // clang-format off
    const Row rows[] = {
        {"nellymoser", 8, 2, 0x52, 65}, {"nellymoser", 16, 2, 0x42, 193}, {"nellymoser", 11, 2, 0x66, 129},
        {"nellymoser", 44, 2, 0x6E, 513}, {"pcma", 8, 2, 0x72, 161}, {"pcmu", 8, 1, 0x82, 81},
        {"speex", 8, 2, 0xB2, 0}, {"speex", 11, 3, 0xB6, 0},
    };
    // clang-format on
    std::vector<int16_t> samples(4096);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t(8000 * std::sin(double(i) * 0.3));
    for (const Row& row : rows) {
        // A link of its own for each row; the settings follow once the thread has ended.
        stream.AttachMicrophone(instance);
        WaitUntilIdle(microphone);
        microphone->SetCodec(row.codec);
        microphone->SetFramesPerPacket(row.frames);
        microphone->SetRate(row.rate);
        host.sent.clear();
        microphone->EncodeFrameForTesting(samples.data(), 100);
        stream.CaptureDue();
        ASSERT_EQ(host.sent.size(), 1u) << row.codec << " " << row.rate;
        const Sent& sent = host.sent[0];
        ASSERT_FALSE(sent.payload.empty());
        EXPECT_EQ(sent.payload[0], row.byte) << row.codec << " " << row.rate;
        if (row.length != 0) {
            EXPECT_EQ(sent.payload.size(), row.length) << row.codec << " " << row.rate;
        } else {
            EXPECT_GT(sent.payload.size(), 10u) << row.codec;
        }
        stream.AttachMicrophone(nullptr);
    }
    // Speex at 11 kHz asked: a wideband frame of 320 samples per frame.
    EXPECT_EQ(microphone->soundFormat().samplesPerFrame, 3 * 320);
    EXPECT_EQ(microphone->rate(), 16);
}

// While the offline recorder makes its file or is paused, the microphone sends nothing.
TEST_F(MicrophoneCapture, TheRecordersPauseAndFileWaitHoldTheSoundBack) {
    RecorderGlobals globals;
    manager->shared.failOpen = true;
    MicrophoneInstance* instance = instances->GetInstance(0);
    Microphone* microphone = instance->microphone();
    stream.AttachMicrophone(instance);
    WaitUntilIdle(microphone);
    microphone->SetCodec("pcmu");
    std::vector<int16_t> samples(4096, 1000);
    struct Phase {
        int32_t pending;
        bool active, paused, sent;
    };
    for (const Phase& p : {Phase{1, false, false, false}, Phase{1, true, false, true}, Phase{0, true, true, false},
                           Phase{0, false, false, true}}) {
        globals.offlineRecordingsPending = p.pending;
        globals.offlineRecordingActive = p.active;
        if (p.paused) CoreGlobals::PauseRecording();
        host.sent.clear();
        microphone->EncodeFrameForTesting(samples.data(), 100);
        stream.CaptureDue();
        if (p.paused) CoreGlobals::ResumeRecording();
        EXPECT_EQ(!host.sent.empty(), p.sent) << p.pending << p.active << p.paused;
    }
    stream.AttachMicrophone(nullptr);
}

TEST_F(MicrophoneCapture, AnAacMicrophoneOpensAndSendsItsHeaderThenTheEncodersPayloads) {
    MicrophoneInstance* instance = StartAac();
    Microphone* microphone = instance->microphone();
    // Each frame is a whole AAC frame; the encoder's held-back first frame sends nothing (not an
    // empty message).
    Capture({Constant(1024, 1), Constant(1024, 2), Constant(1024, 3), Constant(1024, 4)});
    EXPECT_EQ(Payloads(host.sent), (std::vector<std::vector<uint8_t>>{
                                       {0xAE, 0, 0x12, 44}, {0xAE, 1, 1, 1}, {0xAE, 1, 2, 2}, {0xAE, 1, 3, 3}}));
    EXPECT_EQ(microphone->soundFormat().samplesPerFrame, 1024);
    EXPECT_EQ(microphone->rate(), 44);
    {
        std::lock_guard<std::mutex> hold(g_aac.lock);
        EXPECT_EQ(g_aac.opened, (std::vector<std::vector<int>>{{1, 16, 0, 14, 44100}}));
        EXPECT_EQ(g_aac.lastPut, 2048u);
    }
    // A new rate is a new encoder and a new header (the first frame goes to the format's open);
    // the lowest rate index is captured at 8 kHz, which AAC carries (5512 Hz it does not).
    microphone->SetRate(8);
    host.sent.clear();
    Capture({Constant(1024, 5), Constant(1024, 6), Constant(1024, 7)});
    EXPECT_EQ(Payloads(host.sent), (std::vector<std::vector<uint8_t>>{{0xA2, 0, 0x12, 8}, {0xA2, 1, 6, 1}}));
    EXPECT_EQ(microphone->GetCaptureSampleRate(), 8000);
    EXPECT_EQ(microphone->rate(), 8);
    {
        std::lock_guard<std::mutex> hold(g_aac.lock);
        ASSERT_EQ(g_aac.opened.size(), 2u);
        EXPECT_EQ(g_aac.opened[1][4], 8000);
        g_aac.opened.clear();
    }
    // Without an encoder installed the microphone still captures but sends nothing.
    MicrophoneAacEncoder::InstallFactory(nullptr);
    microphone->SetRate(22);
    host.sent.clear();
    Capture({Constant(1024, 8), Constant(1024, 9)});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(microphone->IsCapturing());
}

TEST_F(MicrophoneCapture, AStreamThatAttachesLaterStartsWithTheAacHeader) {
    MicrophoneInstance* instance = StartAac();
    Microphone* microphone = instance->microphone();
    Capture({Constant(1024, 1), Constant(1024, 2)});
    ASSERT_EQ(host.sent.size(), 2u);
    // The second stream of the player joins once the header has gone out: it gets that header
    // first, stamped at its own start, and then the payloads both streams share.
    RecordingHost laterHost;
    NetStream later{&laterHost};
    later.hasConnection = true;
    later.streamId = 2;
    later.streamKind = kPublishing;
    later.AttachMicrophone(instance);
    host.sent.clear();
    laterHost.sent.clear();
    Capture({Constant(1024, 3)});
    later.CaptureDue();
    EXPECT_EQ(Payloads(host.sent), (std::vector<std::vector<uint8_t>>{{0xAE, 1, 2, 2}}));
    EXPECT_EQ(Payloads(laterHost.sent), (std::vector<std::vector<uint8_t>>{{0xAE, 0, 0x12, 44}, {0xAE, 1, 2, 2}}));
    ASSERT_EQ(laterHost.sent.size(), 2u);
    EXPECT_LE(laterHost.sent[0].time, laterHost.sent[1].time);
    later.AttachMicrophone(nullptr);
    // Another codec ends the header's use: a stream joining then gets none.
    stream.AttachMicrophone(nullptr);
    WaitUntilIdle(microphone);
    microphone->SetCodec("pcmu");
    stream.AttachMicrophone(instance);
    Capture({Constant(1024, 4)});
    later.AttachMicrophone(instance);
    laterHost.sent.clear();
    Capture({Constant(1024, 5)});
    later.CaptureDue();
    ASSERT_FALSE(laterHost.sent.empty());
    for (const Sent& sent : laterHost.sent) EXPECT_EQ(sent.payload.at(0) >> 4, 8);
    later.AttachMicrophone(nullptr);
    MicrophoneAacEncoder::InstallFactory(nullptr);
}

TEST_F(MicrophoneCapture, SampleDataListenersAloneKeepTheCaptureAndTakeWhatWasNotSilent) {
    MicrophoneInstance* instance = instances->GetInstance(0);
    Microphone* microphone = instance->microphone();
    std::vector<float> samples;
    double position = -1;
    EXPECT_FALSE(microphone->IsCapturing());
    instance->SetSampleDataListeners(true);
    EXPECT_TRUE(microphone->IsCapturing());
    EXPECT_TRUE(microphone->sampleDataWanted());
    // The speech codec's 8 kHz frames: 256 samples.
    const auto loud = Constant(256, 16000);
    const auto quiet = Constant(256, 0);
    Capture({loud, loud});
    ASSERT_TRUE(microphone->TakeSampleData(&samples, &position));
    EXPECT_EQ(samples, std::vector<float>(512, 16000 / 32768.0f));
    EXPECT_EQ(position, 0);
    EXPECT_FALSE(microphone->TakeSampleData(&samples, &position));
    // The second quiet frame turns the microphone silent: it and the next are not kept, but they
    // count in the position.
    microphone->SetSilenceLevel(100, 0);
    Capture({quiet, quiet, quiet, Constant(256, 20000)});
    ASSERT_TRUE(microphone->TakeSampleData(&samples, &position));
    ASSERT_EQ(samples.size(), 512u);
    EXPECT_EQ(samples.front(), 0.0f);
    EXPECT_EQ(samples.back(), 20000 / 32768.0f);
    EXPECT_EQ(position, 6 * 256 - 512);
    // Nobody listens: the capture ends and nothing is kept.
    instance->SetSampleDataListeners(false);
    EXPECT_FALSE(microphone->IsCapturing());
    EXPECT_FALSE(microphone->TakeSampleData(&samples, &position));
}

// An instance's making and end are traced with its microphone, device index and player.
TEST_F(MicrophoneCapture, InstancesTraceTheirMakingAndTheirEnd) {
    std::vector<std::string> lines;
    SetPlayerTraceObserver([&](const char* line) {
        if (std::strstr(line, "microphone instance") != nullptr) lines.emplace_back(line);
    });
    const int player = 0;
    instances->SetPlayer(&player);
    MicrophoneInstance* instance = instances->GetInstance(0);
    char made[160];
    std::snprintf(made, sizeof made, "Created microphone instance: %#lx with Microphone: %#lx, idx: 0, player: %#lx\n",
                  (unsigned long)(uintptr_t)instance, (unsigned long)(uintptr_t)instance->microphone(),
                  (unsigned long)(uintptr_t)&player);
    char gone[80];
    std::snprintf(gone, sizeof gone, "Destroy microphone instance: %#lx\n", (unsigned long)(uintptr_t)instance);
    instances.reset();
    SetPlayerTraceObserver(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{made, gone}));
}

TEST_F(MicrophoneCapture, LoopBackCountsAsAConsumerBesideTheStreams) {
    MicrophoneInstance* instance = instances->GetInstance(0);
    Microphone* microphone = instance->microphone();
    instance->SetLoopBack(true);
    EXPECT_TRUE(instance->loopBack());
    EXPECT_EQ(instance->ConsumerCount(), 1);
    EXPECT_TRUE(microphone->IsCapturing());
    // A stream that comes and goes leaves the local playback running.
    stream.AttachMicrophone(instance);
    EXPECT_EQ(instance->ConsumerCount(), 2);
    stream.AttachMicrophone(nullptr);
    EXPECT_TRUE(microphone->IsCapturing());
    instance->SetLoopBack(false);
    EXPECT_FALSE(instance->loopBack());
    EXPECT_EQ(instance->ConsumerCount(), 0);
    EXPECT_FALSE(microphone->IsCapturing());
}

TEST_F(MicrophoneCapture, LoopBackTogglesWhileTheCaptureThreadPlaysThroughIt) {
    // The capture thread plays each frame through the loop-back speaker while the player's thread
    // turns it off and on; the speaker is let go only once no delivery is using it, so that the
    // player's thread destroys it.
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    microphone->SetCodec("pcmu");
    microphone->SetSilenceLevel(0, 0);
    for (int round = 0; round < 30; ++round) {
        instance->SetLoopBack(true);
        {
            std::lock_guard<std::mutex> hold(manager->shared.lock);
            manager->shared.drained = false;
            for (int i = 0; i < 8; ++i) manager->shared.frames.push_back(Constant(1024, int16_t(100 + round)));
        }
        manager->shared.changed.notify_all();
        instance->SetLoopBack(false);
        // Gone by now, on this thread: its output stream too.
        EXPECT_EQ(devices->startedStreams(TAudioScope::kOutput), 0u) << round;
        stream.CaptureDue();
    }
    Capture({Constant(1024, 7)});
    EXPECT_FALSE(instance->loopBack());
    EXPECT_TRUE(microphone->IsCapturing());
    EXPECT_FALSE(host.sent.empty());
}

TEST_F(MicrophoneCapture, GainClampsTheSamplesAndSetsTheActivity) {
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    microphone->SetCodec("pcmu");
    microphone->SetFramesPerPacket(2);
    microphone->SetSilenceLevel(0, 2000);
    struct Row {
        double gain;
        int16_t in;
        int32_t out;
        int32_t activity;
    };
    for (const Row& row :
         {Row{50, 5000, 5000, 30}, Row{100, 5000, 32767, 100}, Row{100, -5000, -32768, 100}, Row{0, 5000, 0, 0}}) {
        microphone->SetGain(row.gain);
        host.sent.clear();
        // The first frame may be the one the new format opens with.
        Capture({Constant(160, row.in), Constant(160, row.in)});
        ASSERT_FALSE(host.sent.empty()) << row.gain;
        const Sent& last = host.sent.back();
        ASSERT_EQ(last.payload.size(), 161u);
        EXPECT_EQ(last.payload[0], 0x82);
        const int16_t expected = ulawToLinear(linearToUlaw(int16_t(row.out)));
        for (size_t i = 1; i < last.payload.size(); ++i) ASSERT_EQ(ulawToLinear(last.payload[i]), expected) << row.gain;
        EXPECT_EQ(microphone->GetActivityLevel(), row.activity) << row.gain;
    }
}

TEST_F(MicrophoneCapture, TheMicrophoneFallsSilentOnceAfterItsTimeoutAndStampsFollowTheSamples) {
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    microphone->SetCodec("pcma");
    microphone->SetFramesPerPacket(2);
    microphone->SetSilenceLevel(100, 0);
    // Level 100 is a mean of 16384: loud frames sound, quiet ones count towards the timeout.
    const auto loud = Constant(160, 20000);
    const auto quiet = Constant(160, 0);
    Capture({loud, loud, loud, quiet, quiet, quiet, quiet});
    std::vector<size_t> lengths;
    for (const Sent& sent : host.sent) lengths.push_back(sent.payload.size());
    // The first loud frame may go to the format's open; then the second quiet frame turns the
    // microphone silent with one empty message, and nothing follows.
    ASSERT_GE(lengths.size(), 4u);
    EXPECT_EQ(std::vector<size_t>(lengths.end() - 4, lengths.end()), (std::vector<size_t>{161, 161, 161, 0}));
    EXPECT_TRUE(microphone->silent());
    // The clock stands still: stamps advance by the samples, 20 ms a frame.
    const size_t n = host.sent.size();
    EXPECT_EQ(host.sent[n - 3].time - host.sent[n - 4].time, 20u);
    EXPECT_EQ(host.sent[n - 2].time - host.sent[n - 3].time, 20u);

    // With level 0 it never falls silent.
    microphone->SetSilenceLevel(0, 0);
    host.sent.clear();
    Capture({loud, quiet, quiet, quiet});
    EXPECT_FALSE(microphone->silent());
    for (const Sent& sent : host.sent) EXPECT_EQ(sent.payload.size(), 161u);
    EXPECT_EQ(host.sent.size(), 4u);
}

TEST_F(MicrophoneCapture, TheIdleStepReportsActivityOnSoundAndAfterTheSilenceTimeout) {
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    microphone->SetCodec("pcma");
    microphone->SetSilenceLevel(100, 1000);
    std::vector<bool> heard;
    int32_t sampleDataCalls = 0;
    MicrophoneInstanceManager::IdleListeners listeners;
    listeners.activity = [&](MicrophoneInstance& from, bool activating) {
        EXPECT_EQ(&from, instance);
        heard.push_back(activating);
    };
    listeners.sampleData = [&](MicrophoneInstance&) { ++sampleDataCalls; };
    const auto loud = Constant(160, 20000);
    const auto quiet = Constant(160, 0);
    // Sound wakes it once, however many frames follow and however often the player steps.
    Capture({loud, loud});
    instances->DoIdle(listeners);
    instances->DoIdle(listeners);
    EXPECT_EQ(heard, std::vector<bool>{true});
    // Quiet frames within the timeout change nothing; one after it turns the microphone silent.
    Capture({quiet, quiet});
    instances->DoIdle(listeners);
    EXPECT_EQ(heard, std::vector<bool>{true});
    g_microseconds += 1'000'000;
    Capture({quiet});
    instances->DoIdle(listeners);
    EXPECT_EQ(heard, (std::vector<bool>{true, false}));
    Capture({loud});
    instances->DoIdle(listeners);
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true}));
    // Every step offers each instance's samples once.
    EXPECT_EQ(sampleDataCalls, 5);
    // A closed instance is forgotten once nothing uses it.
    stream.AttachMicrophone(nullptr);
    instances->CloseAll();
    instances->DoIdle(listeners);
    sampleDataCalls = 0;
    instances->DoIdle(listeners);
    EXPECT_EQ(sampleDataCalls, 0);
}

TEST_F(MicrophoneCapture, TheThreadRunsOnlyWhileAStreamPublishesTheMicrophone) {
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    EXPECT_TRUE(microphone->IsCapturing());
    NetStream second(&host);
    second.hasConnection = true;
    second.streamKind = kPublishing;
    second.AttachMicrophone(instance);
    EXPECT_EQ(instance->ConsumerCount(), 2);
    stream.AttachMicrophone(nullptr);
    EXPECT_TRUE(microphone->IsCapturing());
    second.AttachMicrophone(nullptr);
    EXPECT_FALSE(microphone->IsCapturing());
    EXPECT_EQ(microphone->GetActivityLevel(), -1);
    // The same device looked up again is the same instance; the default is another one.
    EXPECT_EQ(instances->GetInstance(0), instance);
    EXPECT_NE(instances->GetInstance(-1), instance);
    EXPECT_EQ(instances->GetInstance(2), nullptr);
    EXPECT_EQ(instances->Names(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(MicrophoneCapture, ARefreshKeepsMicrophonesByNameAndDetachesTheOnesWhoseDeviceWent) {
    MicrophoneInstance* first = instances->GetInstance(0);
    MicrophoneInstance* second = instances->GetInstance(1);
    Microphone* firstDevice = first->microphone();
    Microphone* secondDevice = second->microphone();
    manager->names = {"second", "third"};
    EXPECT_EQ(instances->Refresh(), 2);
    EXPECT_EQ(secondDevice->index(), 0);
    EXPECT_EQ(firstDevice->index(), Microphone::kDetachedIndex);
    EXPECT_EQ(manager->FindMicrophone(0), secondDevice);
    EXPECT_NE(manager->FindMicrophone(1), nullptr);
    EXPECT_EQ(manager->FindMicrophone(Microphone::kDetachedIndex), firstDevice);
}

namespace {

std::atomic<int32_t> g_lostLines{0};

}  // namespace

// The device of a running capture goes: the capture thread ends through its logged failure and
// the player's thread keeps going.
TEST(MicrophoneDevice, ALostDeviceEndsTheCaptureWithoutStallingThePlayer) {
    auto devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
    devices->addDevice(CScriptedAudioDevices::input(2, "Headset"));
    devices->changeDefault(TAudioScope::kInput, 2);
    devices->setSource(2, [](uint64_t frame, unsigned) { return 0.5 * std::sin(double(frame) * 0.1); });
    IAudioDeviceSystem::install(devices);
    MicrophoneManager::Install(new MacMicrophoneManager());
    SetPlayerTraceObserver([](const char* line) {
        if (std::strstr(line, "Capture problem") != nullptr) ++g_lostLines;
    });
    {
        MicrophoneInstanceManager instances;
        EXPECT_EQ(instances.Names(), std::vector<std::string>{"Headset"});
        RecordingHost host;
        NetStream stream(&host);
        stream.hasConnection = true;
        stream.streamKind = kPublishing;
        MicrophoneInstance* instance = instances.GetInstance(-1);
        ASSERT_NE(instance, nullptr);
        stream.AttachMicrophone(instance);
        host.sent.clear();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (host.sent.size() < 3 && std::chrono::steady_clock::now() < deadline) {
            devices->advance(std::chrono::milliseconds(50));
            stream.CaptureDue();
        }
        ASSERT_GE(host.sent.size(), 3u);
        EXPECT_EQ(host.sent[0].payload[0], 0x52);
        EXPECT_EQ(host.sent[0].payload.size(), 65u);
        EXPECT_GT(instance->microphone()->GetActivityLevel(), 0);

        devices->endInputStreams(2, kAudioErrServer);
        devices->advance(std::chrono::milliseconds(50));
        while (instance->microphone()->IsCapturing() && std::chrono::steady_clock::now() < deadline) {
            stream.CaptureDue();
            std::this_thread::yield();
        }
        EXPECT_FALSE(instance->microphone()->IsCapturing());
        EXPECT_EQ(g_lostLines, 1);
        EXPECT_EQ(instance->microphone()->GetActivityLevel(), -1);
        stream.AttachMicrophone(nullptr);
    }
    SetPlayerTraceObserver(nullptr);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

// A microphone plugged in or taken out is seen at the next request by index: the instances
// follow the device list the system reported, with no names call between.
TEST(MicrophoneDevice, APluggedOrRemovedDeviceIsSeenAtTheNextRequest) {
    auto devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::input(2, "Headset"));
    IAudioDeviceSystem::install(devices);
    MicrophoneManager::Install(new MacMicrophoneManager());
    {
        MicrophoneInstanceManager instances;
        ASSERT_NE(instances.GetInstance(0), nullptr);
        EXPECT_EQ(instances.GetInstance(1), nullptr);
        devices->addDevice(CScriptedAudioDevices::input(3, "Webcam"));
        MicrophoneInstance* webcam = instances.GetInstance(1);
        ASSERT_NE(webcam, nullptr);
        EXPECT_EQ(webcam->microphone()->name(), "Webcam");
        devices->removeDevice(2);
        MicrophoneInstance* first = instances.GetInstance(0);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->microphone()->name(), "Webcam");
        EXPECT_EQ(instances.GetInstance(1), nullptr);
    }
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

// With enhanced audio on, a second microphone that starts capturing takes the enhanced provider:
// the first one's instances are closed and its capture ends.
TEST(MicrophoneDevice, ASecondMicrophoneTakesTheEnhancedProviderFromTheFirst) {
    auto devices = std::make_shared<CScriptedAudioDevices>();
    devices->addDevice(CScriptedAudioDevices::output(1, "Speakers"));
    devices->addDevice(CScriptedAudioDevices::input(2, "Headset"));
    devices->addDevice(CScriptedAudioDevices::input(3, "Webcam"));
    devices->changeDefault(TAudioScope::kInput, 2);
    IAudioDeviceSystem::install(devices);
    MicrophoneManager::Install(new MacMicrophoneManager());
    EnhancedMicrophoneManager& enhanced = EnhancedMicrophoneManager::Get();
    enhanced.SetUseEnhanced(true);
    {
        MicrophoneInstanceManager instances;
        RecordingHost host;
        NetStream first(&host);
        NetStream second(&host);
        for (NetStream* stream : {&first, &second}) {
            stream->hasConnection = true;
            stream->streamKind = kPublishing;
        }
        MicrophoneInstance* headset = instances.GetInstance(0);
        MicrophoneInstance* webcam = instances.GetInstance(1);
        ASSERT_NE(headset, nullptr);
        ASSERT_NE(webcam, nullptr);
        constexpr std::chrono::seconds kHandOver{30};
        first.AttachMicrophone(headset);
        EXPECT_TRUE(enhanced.WaitForEnhancedMicrophone(headset->microphone(), kHandOver));
        second.AttachMicrophone(webcam);
        EXPECT_TRUE(enhanced.WaitForEnhancedMicrophone(webcam->microphone(), kHandOver));
        // The webcam's thread stopped the headset's capture before it took the provider.
        EXPECT_TRUE(headset->closed());
        EXPECT_FALSE(headset->microphone()->IsCapturing());
        EXPECT_TRUE(webcam->microphone()->IsCapturing());
        second.AttachMicrophone(nullptr);
        first.AttachMicrophone(nullptr);
    }
    enhanced.SetUseEnhanced(false);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

// While the player refuses the microphone its streams, local playback and sample-data listeners
// count as no consumers (the device does not capture) and its activity reaches no one; a grant
// at the next idle step starts the capture and the activity is told.
TEST_F(MicrophoneCapture, ARefusedMicrophoneCountsNoConsumersAndTellsNothing) {
    bool denied = true;
    instances->SetAccessCheck([&] { return denied; });
    MicrophoneInstance* instance = Start();
    Microphone* microphone = instance->microphone();
    microphone->SetSilenceLevel(0, 0);
    instance->SetLoopBack(true);
    instance->SetSampleDataListeners(true);
    EXPECT_TRUE(instance->refused());
    EXPECT_EQ(instance->ConsumerCount(), 0);
    EXPECT_FALSE(microphone->IsCapturing());
    std::vector<bool> heard;
    int32_t sampleDataCalls = 0;
    MicrophoneInstanceManager::IdleListeners listeners;
    listeners.activity = [&](MicrophoneInstance&, bool activating) { heard.push_back(activating); };
    listeners.sampleData = [&](MicrophoneInstance&) { ++sampleDataCalls; };
    instance->MarkActivityPending();
    instances->DoIdle(listeners);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(sampleDataCalls, 0);

    denied = false;
    instances->DoIdle(listeners);
    EXPECT_FALSE(instance->refused());
    EXPECT_EQ(instance->ConsumerCount(), 2);
    EXPECT_TRUE(microphone->IsCapturing());
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(sampleDataCalls, 1);
    // The first frame may go to the format's open.
    Capture({Constant(160, 20000), Constant(160, 20000), Constant(160, 20000)});
    EXPECT_FALSE(host.sent.empty());

    // Refused again: the capture stops at the next step, and nothing more is sent.
    denied = true;
    instances->DoIdle(listeners);
    WaitUntilIdle(microphone);
    const size_t sent = host.sent.size();
    stream.CaptureDue();
    EXPECT_EQ(host.sent.size(), sent);
    // A refused instance that is closed stays while streams still hold it.
    instances->CloseAll();
    instances->DoIdle(listeners);
    EXPECT_TRUE(instance->IsLinkedTo(&stream));
    stream.AttachMicrophone(nullptr);
    instance->SetLoopBack(false);
}

// Through a privacy change that refuses the microphone, the stream that was hearing it goes on
// receiving what is captured until the change has been applied (the scripts told); an instance
// with no consumers is not held, nor is a refused one when access comes back. Once the change is
// applied nothing more is sent and the capture stops.
TEST_F(MicrophoneCapture, APrivacyChangeHoldsDeliveryToTheConsumersUntilItIsApplied) {
    bool denied = false;
    instances->SetAccessCheck([&] { return denied; });
    MicrophoneInstance* instance = Start();
    MicrophoneInstance* unused = instances->GetInstance(-1);
    ASSERT_NE(unused, nullptr);
    ASSERT_NE(unused, instance);
    Microphone* microphone = instance->microphone();
    microphone->SetCodec("pcma");
    microphone->SetSilenceLevel(0, 0);
    // The first frame may go to the format's open.
    Capture({Constant(160, 20000), Constant(160, 20000), Constant(160, 20000)});
    ASSERT_FALSE(host.sent.empty());

    denied = true;
    instances->HoldDelivery(true);
    EXPECT_TRUE(instance->holdsDelivery());
    EXPECT_FALSE(unused->holdsDelivery());
    instances->UpdateAccess();
    EXPECT_TRUE(instance->refused());
    EXPECT_EQ(instance->ConsumerCount(), 0);
    EXPECT_TRUE(microphone->IsCapturing());
    host.sent.clear();
    Capture({Constant(160, 20000), Constant(160, 20000)});
    EXPECT_FALSE(host.sent.empty());
    for (const Sent& sent : host.sent) EXPECT_EQ(sent.payload.size(), 161u);

    instances->HoldDelivery(false);
    EXPECT_FALSE(instance->holdsDelivery());
    WaitUntilIdle(microphone);
    host.sent.clear();
    stream.CaptureDue();
    EXPECT_TRUE(host.sent.empty());

    // Granted again: nothing was consuming when the change began, so nothing is held; the grant
    // starts the capture by itself.
    denied = false;
    instances->HoldDelivery(true);
    EXPECT_FALSE(instance->holdsDelivery());
    instances->UpdateAccess();
    EXPECT_TRUE(microphone->IsCapturing());
    instances->HoldDelivery(false);
    EXPECT_TRUE(microphone->IsCapturing());
    Capture({Constant(160, 20000), Constant(160, 20000)});
    EXPECT_FALSE(host.sent.empty());
}

// Closing (enhanced audio switched) ends the stream's sound with one empty message, sends no more
// captured audio, and tells "unavailable" once, at the next idle step; a lookup then gives a new
// instance. While refused nothing is told until access comes back; an unused one just goes.
TEST_F(MicrophoneCapture, AClosedInstanceEndsItsSoundAndIsUnavailableOnce) {
    bool denied = false;
    instances->SetAccessCheck([&] { return denied; });
    MicrophoneInstance* instance = Start();
    ASSERT_NE(instances->GetInstance(1), nullptr);
    instance->microphone()->SetCodec("pcma");
    instance->microphone()->SetSilenceLevel(0, 0);
    // The first frame may go to the format's open.
    Capture({Constant(160, 20000), Constant(160, 20000), Constant(160, 20000)});
    ASSERT_FALSE(host.sent.empty());
    std::vector<MicrophoneInstance*> told;
    MicrophoneInstanceManager::IdleListeners listeners;
    listeners.unavailable = [&](MicrophoneInstance& from) { told.push_back(&from); };
    instances->DoIdle(listeners);
    EXPECT_TRUE(told.empty());

    denied = true;
    instances->CloseAll();
    host.sent.clear();
    stream.CaptureDue();
    ASSERT_EQ(host.sent.size(), 1u);
    EXPECT_TRUE(host.sent[0].payload.empty());
    instances->DoIdle(listeners);
    EXPECT_TRUE(told.empty());
    denied = false;
    instances->DoIdle(listeners);
    instances->DoIdle(listeners);
    // The stream still holds the closed instance; device 1's, unused, went at the refused step
    // untold.
    EXPECT_EQ(told, std::vector<MicrophoneInstance*>{instance});
    host.sent.clear();
    Capture({Constant(160, 20000)});
    EXPECT_TRUE(host.sent.empty());
    EXPECT_NE(instances->GetInstance(0), instance);
    stream.AttachMicrophone(nullptr);
}

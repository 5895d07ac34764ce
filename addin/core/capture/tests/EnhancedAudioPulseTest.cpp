// Enhanced audio on a private PulseAudio daemon whose speakers play into the microphone's feed:
// speech and a tone that a speaker plays through the enhanced-audio engine come back as echo into
// what the platform's capture hears, and are taken out of what the enhanced microphone hears;
// near-end sound with nothing playing passes the engine at its level.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "codecs/g711/G711.h"
#include "core/capture/EnhancedAudioEngine.h"
#include "core/capture/EnhancedMicrophoneManager.h"
#include "core/capture/MacAudioInput.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneManager.h"
#include "core/capture/MicrophoneProvider.h"
#include "core/capture/Speaker.h"
#include "core/video/TCMessage.h"

namespace {

constexpr int kRate = 8000;
constexpr int32_t kFrameBytes = 512;

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
    double squares = 0;
    for (size_t i = from; i < to; ++i) squares += double(s[i]) * s[i];
    return std::sqrt(squares / double(std::max<size_t>(1, to - from)));
}

// Reads both providers until each has `seconds` of 8 kHz samples.
void Capture(MicrophoneProvider* plain, MicrophoneProvider* enhanced, double seconds, std::vector<int16_t>* heard,
             std::vector<int16_t>* cleaned) {
    const size_t wanted = size_t(seconds * kRate);
    std::vector<uint8_t> frame(kFrameBytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while ((heard->size() < wanted || cleaned->size() < wanted) && std::chrono::steady_clock::now() < deadline) {
        bool got = false;
        bool noVoice = false;
        for (auto [provider, into] : {std::pair{plain, heard}, std::pair{enhanced, cleaned}}) {
            if (into->size() >= wanted) continue;
            ASSERT_TRUE(provider->ReadSamples(frame.data(), &got, &noVoice));
            if (got) {
                const auto* samples = reinterpret_cast<const int16_t*>(frame.data());
                into->insert(into->end(), samples, samples + kFrameBytes / 2);
            }
        }
    }
    ASSERT_GE(heard->size(), wanted);
    ASSERT_GE(cleaned->size(), wanted);
}

// What the far end says, sample by sample at 8 kHz.
using Voice = int16_t (*)(int64_t i, std::mt19937& random);

// Speech-like sound: noise and a 140 Hz pitch through a vowel-like resonance, its level following
// a syllable rate.
int16_t SpeechSample(int64_t i, std::mt19937& random) {
    static thread_local double a = 0;
    static thread_local double b = 0;
    std::normal_distribution<double> noise(0, 1);
    const double t = double(i) / kRate;
    const double excitation = std::sin(2 * std::numbers::pi * 140 * t) + 0.3 * noise(random);
    const double y = excitation + 1.0 * a - 0.5 * b;
    b = a;
    a = y;
    const double envelope = 0.55 + 0.45 * std::sin(2 * std::numbers::pi * 3.5 * t);
    return int16_t(std::clamp(3000 * y * envelope, -32768.0, 32767.0));
}

int16_t ToneSample(int64_t i, std::mt19937&) {
    return int16_t(8000 * std::sin(2 * std::numbers::pi * 1000 * double(i) / kRate));
}

class Feed {
public:
    // 10 ms µ-law packets of the voice, at the pace of real time.
    Feed(Speaker* speaker, Voice voice)
        : m_thread([this, speaker, voice] {
              uint32_t stamp = 0;
              std::mt19937 random(7);
              auto next = std::chrono::steady_clock::now();
              for (int64_t n = 0; m_playing; n += 80) {
                  std::vector<uint8_t> payload(81);
                  payload[0] = 0x82;
                  for (int i = 0; i < 80; ++i) payload[size_t(1 + i)] = linearToUlaw(voice(n + i, random));
                  speaker->PlayMessage(TCMessage::Create(TCMessage::kTypeAudio, stamp, 1, payload.data(), 81));
                  stamp += 10;
                  next += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(next);
              }
          }) {}
    ~Feed() {
        m_playing = false;
        m_thread.join();
    }

private:
    std::atomic<bool> m_playing{true};
    std::thread m_thread;
};

}  // namespace

TEST(EnhancedAudioOnPulseAudio, TheSpeakersEchoIsTakenOutOfTheMicrophoneAndNearSpeechPasses) {
    CPulseDaemon daemon({"module-null-sink sink_name=micfeed", "module-remap-sink sink_name=speakers master=micfeed",
                         "module-remap-source master=micfeed.monitor source_name=mic"});
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    ASSERT_EQ(daemon.pactl({"set-default-sink", "speakers"}).exit_code, 0);
    ASSERT_EQ(daemon.pactl({"set-default-source", "mic"}).exit_code, 0);
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    MicrophoneManager::Install(new MacMicrophoneManager());
    EnhancedMicrophoneManager& enhanced = EnhancedMicrophoneManager::Get();
    // A steady tone is what the denoiser takes for noise: without it, what is left of the echo
    // is the canceller's work. The daemon's round trip from the speakers to the microphone is
    // close to the short echo path's 200 ms: the long one covers it.
    EchoCancellingEngine::Options options;
    options.noiseSuppression = false;
    options.echoPath = EchoCancellingEngine::kLongEchoPath;
    enhanced.SetEngineOptions(options);
    enhanced.SetUseEnhanced(true);
    ASSERT_TRUE(enhanced.IsEngineRunning());
    {
        std::string name;
        ASSERT_TRUE(MicrophoneManager::Get()->GetDeviceName(0, &name));
        Microphone microphone(MicrophoneManager::Get(), 0, 50, false);
        ASSERT_EQ(microphone.GetCaptureSampleRate(), kRate);
        MicrophoneProvider* cleanedSide = enhanced.CreateMicrophoneProvider(&microphone);
        ASSERT_TRUE(cleanedSide->IsEnhanced());
        EXPECT_EQ(cleanedSide->LevelScale(), 4096);
        ASSERT_TRUE(cleanedSide->OpenImpl(kFrameBytes));
        EXPECT_EQ(enhanced.engine()->GetInputDeviceName(), name);
        MacMicrophoneProvider heardSide(&microphone);
        ASSERT_TRUE(heardSide.OpenImpl(kFrameBytes));

        // Near-end sound alone: a 440 Hz tone into the microphone's feed.
        {
            const auto tone = daemon.directory() / "near.raw";
            {
                std::vector<int16_t> samples(48000 * 30);
                for (size_t i = 0; i < samples.size(); ++i) {
                    samples[i] = int16_t(6000 * std::sin(2 * std::numbers::pi * 440 * double(i) / 48000));
                }
                std::ofstream out(tone, std::ios::binary);
                out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
            }
            const pid_t feed = daemon.startTool({"pacat", "--device=micfeed", "--format=s16le", "--rate=48000",
                                                 "--channels=1", "--raw", "--latency-msec=20"},
                                                tone, daemon.directory() / "pacat.log");
            ASSERT_GT(feed, 0);
            std::vector<int16_t> heard;
            std::vector<int16_t> cleaned;
            Capture(cleanedSide, &heardSide, 3, &cleaned, &heard);
            daemon.endTool(feed);
            const double heardRms = Rms(heard, heard.size() / 2, heard.size());
            const double cleanedRms = Rms(cleaned, cleaned.size() / 2, cleaned.size());
            ASSERT_GT(heardRms, 1000);
            EXPECT_NEAR(20 * std::log10(cleanedRms / heardRms), 0, 3) << heardRms << " " << cleanedRms;
        }

        // The far end alone: what the speaker plays comes back as echo.
        // The least reduction held to: speech measured 20-37 dB here (19 dB on the slowest
        // builds, where the daemon's buffering puts more of the echo late in the tail); the tone is
        // taken out entirely once residual suppression has it, 29-40 dB, 29 on a machine loaded two
        // and a half times over, where late buffers leave some of it in.
        struct Row {
            const char* what;
            Voice voice;
            double leastDb;
        };
        const Row voices[] = {{"speech", SpeechSample, 15}, {"1 kHz tone", ToneSample, 24}};
        for (const auto& [what, voice, leastDb] : voices) {
            SCOPED_TRACE(what);
            Speaker speaker;
            std::vector<int16_t> heard;
            std::vector<int16_t> cleaned;
            {
                Feed feed(&speaker, voice);
                Capture(&heardSide, cleanedSide, 10, &heard, &cleaned);
            }
            // Once the canceller has had six seconds to learn the echo path.
            const size_t from = size_t(6 * kRate);
            const double heardRms = Rms(heard, from, heard.size());
            const double cleanedRms = Rms(cleaned, from, cleaned.size());
            EXPECT_GT(heardRms, 1000) << "the echo reaches the microphone";
            const double reductionDb = 20 * std::log10(heardRms / std::max(cleanedRms, 1.0));
            EXPECT_GE(reductionDb, leastDb) << heardRms << " " << cleanedRms;
        }
        heardSide.Close();
        MicrophoneProvider* gone = cleanedSide;
        enhanced.DestroyMicrophoneProvider(&gone);
        EXPECT_EQ(gone, nullptr);
    }
    enhanced.SetUseEnhanced(false);
    EXPECT_FALSE(enhanced.IsEngineRunning());
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

// A 1 kHz tone played into a private PulseAudio daemon's source is captured by the microphone,
// encoded by each codec and recorded by a publishing stream into a file; ffmpeg decodes the
// recording as the tone, at its pitch and level, in packets of each format's frame size and time
// step.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "audiodevices/PulseAudioDeviceSystem.h"
#include "audiodevices/testing/PulseDaemon.h"
#include "core/capture/MacAudioInput.h"
#include "core/capture/Microphone.h"
#include "core/capture/MicrophoneInstance.h"
#include "core/capture/MicrophoneManager.h"
#include "core/filestream/PlatformFileHandles.h"
#include "core/video/NetStream.h"
#include "core/video/NetStreamHost.h"
#include "core/video/StreamController.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

namespace {

constexpr int kFeedRate = 48000;
constexpr double kToneHz = 1000;
constexpr double kToneAmplitude = 0.3 * 32767;
constexpr int kFeedSeconds = 120;
// What is recorded of each codec, and what the analysis leaves out at either end.
constexpr int32_t kRecordedMs = 1600;
constexpr double kSkipStartSeconds = 0.3;
constexpr double kSkipEndSeconds = 0.1;

class FileHost : public NetStreamHost {
public:
    uint32_t StreamClock() override {
        return uint32_t(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count());
    }
    bool DeliverStatus(NetStream*, const char*, const char*, const char*, const char*, bool, bool*) override {
        return false;
    }
    void PostMessage(NetStream*, int32_t, TCMessage* message, bool) override { DeleteMessage(message); }
    bool ConnectedToNull() override { return true; }
    bool FileReferenceUrl(NetStream*, const StreamValue& value, std::string* url) override {
        if (!value || value->marker != SolValue::kString) return false;
        *url = value->text;
        return true;
    }
    PlatformFileAccess* FileAccess() override { return PosixPlatformFileAccess(); }
};

void WriteTone(const std::filesystem::path& path) {
    std::vector<int16_t> samples(size_t(kFeedRate) * kFeedSeconds);
    for (size_t i = 0; i < samples.size(); ++i) {
        samples[i] =
            int16_t(std::lround(kToneAmplitude * std::sin(2 * std::numbers::pi * kToneHz * double(i) / kFeedRate)));
    }
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
}

// The frequency from the zero crossings (interpolated between samples) and the RMS level.
void Measure(const std::vector<int16_t>& s, int rate, double* hz, double* rms) {
    double first = -1;
    double last = -1;
    int crossings = 0;
    double squares = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        squares += double(s[i]) * s[i];
        if (s[i - 1] < 0 && s[i] >= 0) {
            const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
            if (first < 0)
                first = at;
            else
                ++crossings;
            last = at;
        }
    }
    *hz = crossings > 0 ? crossings * rate / (last - first) : 0;
    *rms = std::sqrt(squares / double(s.size()));
}

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

// ffmpeg's decoding of a recording (with `decoder`: libspeex reads every frame of a packet, its
// own Speex decoder only the first): the middle of its tone measured.
bool DecodedTone(const std::string& file, const std::string& decoder, int rate, double* hz, double* rms) {
    const std::string raw = file + ".s16";
    std::vector<std::string> command{kFfmpeg, "-hide_banner", "-loglevel", "error", "-y"};
    if (decoder == "libspeex") command.insert(command.end(), {"-c:a", decoder});
    command.insert(command.end(), {"-i", file, "-f", "s16le", "-ac", "1", "-ar", std::to_string(rate), raw});
    const auto decoded = quenth::testpeers::RunProgram(command, std::chrono::seconds(60));
    EXPECT_EQ(decoded.exit_code, 0) << decoded.Describe();
    std::ifstream in(raw, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    const size_t skip = size_t(kSkipStartSeconds * rate);
    const size_t tail = size_t(kSkipEndSeconds * rate);
    EXPECT_GT(samples.size(), skip + tail + size_t(rate));
    if (samples.size() <= skip + tail + size_t(rate)) return false;
    Measure(std::vector<int16_t>(samples.begin() + ptrdiff_t(skip), samples.end() - ptrdiff_t(tail)), rate, hz, rms);
    return true;
}

struct Row {
    const char* codec;
    int32_t rate;
    int32_t frames;
    int32_t quality;
    uint8_t byte;
    int decodedRate;
    // The frame's duration in ms and its payload bytes after the format byte (0: any).
    double frameMs;
    int packetBytes;
    const char* reference;
};

std::vector<std::string> ReferenceEncoder(const Row& row) {
    std::vector<std::string> options{"-c:a", row.reference};
    if (std::string(row.reference) == "libspeex") {
        options.insert(options.end(),
                       {"-cbr_quality", std::to_string(row.quality), "-frames_per_packet", std::to_string(row.frames)});
    }
    options.insert(options.end(), {"-f", "flv"});
    return options;
}

}  // namespace

TEST(MicrophoneOnPulseAudio, EachEncoderCarriesTheCapturedToneToFfmpeg) {
    CPulseDaemon daemon({"module-null-sink sink_name=speakers", "module-null-sink sink_name=micfeed",
                         "module-remap-source master=micfeed.monitor source_name=mic"});
    std::string error;
    ASSERT_TRUE(daemon.start(&error)) << error;
    IAudioDeviceSystem::install(std::make_shared<CPulseAudioDeviceSystem>());
    MicrophoneManager::Install(new MacMicrophoneManager());
    const auto tone = daemon.directory() / "tone.raw";
    WriteTone(tone);
    const pid_t feed = daemon.startTool(
        {"pacat", "--device=micfeed", "--format=s16le", "--rate=48000", "--channels=1", "--raw", "--latency-msec=20"},
        tone, daemon.directory() / "pacat.log");
    ASSERT_GT(feed, 0);
    {
        MicrophoneInstanceManager instances;
        const std::vector<std::string> names = instances.Names();
        ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
        MicrophoneInstance* instance = instances.GetInstance(0);
        ASSERT_NE(instance, nullptr);
        Microphone* microphone = instance->microphone();
        microphone->SetSilenceLevel(0, -1);
        // clang-format off
        const Row rows[] = {
            {"nellymoser", 8, 2, 6, 0x52, 8000, 32, 64, "nellymoser"},
            {"nellymoser", 16, 2, 6, 0x42, 16000, 48, 192, "nellymoser"},
            {"nellymoser", 11, 2, 6, 0x66, 11025, 512 * 1000.0 / 11025, 128, "nellymoser"},
            {"nellymoser", 22, 2, 6, 0x6A, 22050, 1024 * 1000.0 / 22050, 256, "nellymoser"},
            {"nellymoser", 44, 2, 6, 0x6E, 44100, 2048 * 1000.0 / 44100, 512, "nellymoser"},
            {"speex", 16, 2, 0, 0xB2, 16000, 40, 0, "libspeex"},
            {"speex", 16, 2, 5, 0xB2, 16000, 40, 0, "libspeex"},
            {"speex", 16, 1, 10, 0xB2, 16000, 20, 0, "libspeex"},
            {"pcma", 8, 2, 6, 0x72, 8000, 20, 160, "pcm_alaw"},
            {"pcmu", 8, 4, 6, 0x82, 8000, 40, 320, "pcm_mulaw"},
        };
        // clang-format on
        quenth::testpeers::TempDirectory folder("microphone-codecs");
        int n = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.codec) + " " + std::to_string(row.rate) + " q" + std::to_string(row.quality));
            microphone->SetCodec(row.codec);
            microphone->SetFramesPerPacket(row.frames);
            microphone->SetEncodeQuality(row.quality);
            // The preprocessor's denoiser would take a steady tone for noise.
            microphone->SetNoiseSuppressionLevel(0);
            // Voice activity detection would send a steady tone as comfort noise.
            microphone->SetEnableVAD(false);
            microphone->SetRate(row.rate);
            const std::string path = (folder.Path() / ("mic" + std::to_string(n++) + ".zlv")).string();
            double recordingMs = 0;
            {
                FileHost host;
                NetStream stream(&host);
                stream.hasConnection = true;
                stream.EnsureController();
                StreamCall publish;
                publish.values = {nullptr, SolValue::String("publish"), SolValue::Of(SolValue::kUndefined),
                                  SolValue::String("file://" + path)};
                stream.Call(&publish);
                ASSERT_TRUE(publish.result);
                stream.AttachMicrophone(instance);
                // Frames counted from the first one in the row's format: the time stamps run ahead of
                // the samples while the capture thread is late.
                const int64_t wanted = int64_t(kRecordedMs) * row.decodedRate / 1000;
                int64_t firstSample = -1;
                const auto recordingStarted = std::chrono::steady_clock::now();
                const bool recorded = pollUntil(
                    [&] {
                        stream.CaptureDue();
                        if (firstSample < 0 && microphone->soundFormat().formatByte == row.byte) {
                            firstSample = microphone->samplesEncoded();
                        }
                        return firstSample >= 0 && microphone->samplesEncoded() - firstSample >= wanted;
                    },
                    std::chrono::seconds(60));
                ASSERT_TRUE(recorded);
                recordingMs =
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - recordingStarted)
                        .count();
                stream.CaptureDue();
                stream.AttachMicrophone(nullptr);
                stream.Close(false);
            }
            // The runtime's files begin with their own signature letter; ffmpeg reads them under the
            // container's usual one.
            const std::string readable = path + ".flv";
            std::filesystem::copy_file(path, readable);
            {
                std::fstream file(readable, std::ios::in | std::ios::out | std::ios::binary);
                file.put('F');
            }
            const auto packets =
                quenth::testpeers::RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a",
                                               "-show_entries", "packet=pts_time,size", "-of", "csv=p=0", readable},
                                              std::chrono::seconds(60));
            ASSERT_EQ(packets.exit_code, 0) << packets.Describe();
            std::istringstream lines(packets.output);
            std::string line;
            std::vector<double> times;
            std::vector<int> sizes;
            while (std::getline(lines, line)) {
                double t = 0;
                int size = 0;
                if (std::sscanf(line.c_str(), "%lf,%d", &t, &size) == 2) {
                    times.push_back(t);
                    sizes.push_back(size);
                }
            }
            ASSERT_GT(times.size(), 10u);
            // Whole-millisecond stamps that follow the samples once capture has settled: no step is
            // shorter than a frame, and on average they are the frame's duration.
            constexpr size_t kSettling = 4;
            for (size_t i = kSettling + 1; i + 1 < times.size(); ++i) {
                EXPECT_GE((times[i] - times[i - 1]) * 1000, row.frameMs - 1.01) << "packet " << i;
                if (row.packetBytes > 0) EXPECT_EQ(sizes[i], row.packetBytes) << "packet " << i;
            }
            const double steps = double(times.size() - 2 - kSettling);
            const double meanStep = (times[times.size() - 2] - times[kSettling]) * 1000 / steps;
            // While the samples keep up with the clock the stamps step by the frame's duration; a
            // capture that falls behind it (a loaded machine starves the daemon's feed) is stamped
            // by the clock instead, so the stamps then span no more than the recording took.
            EXPECT_GE(meanStep, row.frameMs * 0.98);
            EXPECT_LE(meanStep, std::max(row.frameMs * 1.02, (recordingMs + 2 * row.frameMs) / steps))
                << "recorded in " << recordingMs << " ms";
            double hz = 0;
            double rms = 0;
            ASSERT_TRUE(DecodedTone(readable, row.reference, row.decodedRate, &hz, &rms));
            // The level against ffmpeg's own encoder of the format on the same tone: the codecs do
            // not all keep a tone's level, and the speech codec's depends on where its blocks fall
            // on the tone, so it is held to the range ffmpeg's gives over a block's starting points.
            double lowest = 1e9;
            double referenceTone = kToneHz;
            double highest = 0;
            const bool blocks = std::string(row.reference) == "nellymoser";
            for (int offset = 0; offset < (blocks ? 256 : 1); offset += 32) {
                const std::string reference =
                    (folder.Path() / ("ref" + std::to_string(n) + "-" + std::to_string(offset) + ".flv")).string();
                std::vector<std::string> encode{kFfmpeg,
                                                "-hide_banner",
                                                "-loglevel",
                                                "error",
                                                "-y",
                                                "-f",
                                                "lavfi",
                                                "-i",
                                                "aevalsrc=" + std::to_string(kToneAmplitude / 32768) +
                                                    "*sin(2*PI*1000*(t+" + std::to_string(offset) + "/" +
                                                    std::to_string(row.decodedRate) +
                                                    ")):s=" + std::to_string(row.decodedRate) + ":d=2"};
                for (const std::string& option : ReferenceEncoder(row)) encode.push_back(option);
                encode.push_back(reference);
                const auto encoded = quenth::testpeers::RunProgram(encode, std::chrono::seconds(60));
                ASSERT_EQ(encoded.exit_code, 0) << encoded.Describe();
                double referenceHz = 0;
                double referenceRms = 0;
                ASSERT_TRUE(DecodedTone(reference, row.reference, row.decodedRate, &referenceHz, &referenceRms));
                if (offset == 0) referenceTone = referenceHz;
                lowest = std::min(lowest, referenceRms);
                highest = std::max(highest, referenceRms);
            }
            // The pitch is the tone's; Speex at its lowest quality does not keep a pure tone's pitch,
            // not from ffmpeg's encoder either, and is held to what ffmpeg's gives.
            if (std::fabs(referenceTone - kToneHz) <= kToneHz * 0.01) {
                EXPECT_NEAR(hz, kToneHz, kToneHz * 0.01);
            } else {
                EXPECT_NEAR(hz, referenceTone, kToneHz * 0.05) << "ffmpeg's own: " << referenceTone;
            }
            const double below = 20 * std::log10(rms / lowest);
            const double above = 20 * std::log10(rms / highest);
            // The speech codec's 8 and 16 kHz modes do not keep this tone's level, ffmpeg's own
            // encoder's round trip neither (13 dB low, and several dB more or less with the block
            // alignment and the codec's noise fill): their pitch and framing are what is checked.
            const int codecNibble = row.byte >> 4;
            if (codecNibble == 4 || codecNibble == 5) continue;
            EXPECT_TRUE(below >= -1.0 && above <= 1.0) << "level " << rms << ", ffmpeg's " << lowest << " to "
                                                       << highest << ", the tone's " << kToneAmplitude / std::sqrt(2.0);
        }
    }
    daemon.endTool(feed);
    MicrophoneManager::Install(nullptr);
    IAudioDeviceSystem::install(nullptr);
}

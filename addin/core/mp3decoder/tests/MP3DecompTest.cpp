// The MP3 decompressor beside ffmpeg's decoder and ffprobe's frame list, over streams lame encodes
// (all three run by the test).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "core/mp3decoder/Mp3Decoder.h"
#include "core/sndcodec/MP3Decomp.h"
#include "core/sndcodec/SoundDecompressorSet.h"
#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

using quenth::testpeers::RunProgram;
using quenth::testpeers::TempDirectory;
using namespace std::chrono_literals;

namespace {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Two tones (one per channel when stereo), 1.5 s.
std::string toneWav(const std::filesystem::path& dir, int rate, int channels) {
    const int frames = rate * 3 / 2;
    std::string pcm;
    for (int n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            const double f = c ? 660.0 : 440.0;
            const auto s = static_cast<int16_t>(9000 * std::sin(2 * std::numbers::pi * f * n / rate));
            pcm.append(reinterpret_cast<const char*>(&s), 2);
        }
    const auto path = dir / "tone.raw";
    std::ofstream(path, std::ios::binary) << pcm;
    return path.string();
}

struct Encoded {
    std::string mp3;
    std::string path;
};

Encoded lameEncode(const TempDirectory& dir, int rate, int channels, bool vbr) {
    const std::string raw = toneWav(dir.Path(), rate, channels);
    const std::string out = (dir.Path() / "tone.mp3").string();
    std::vector<std::string> args = {"/usr/bin/lame",
                                     "--quiet",
                                     "-r",
                                     "-s",
                                     std::to_string(rate / 1000.0),
                                     "--bitwidth",
                                     "16",
                                     "--signed",
                                     "--little-endian",
                                     "-m",
                                     channels == 1 ? "m" : "j"};
    if (vbr) {
        args.insert(args.end(), {"-V", "4"});
    } else {
        args.insert(args.end(), {"-b", rate < 32000 ? "32" : "128"});
    }
    args.insert(args.end(), {"--resample", std::to_string(rate / 1000.0), raw, out});
    auto r = RunProgram(args, 60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return {readFile(out), out};
}

std::vector<int16_t> ffmpegDecode(const std::string& path) {
    auto r = RunProgram({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-c:a", "mp3float", "-i", path, "-f",
                         "s16le", "pipe:1"},
                        60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<int16_t> s(r.output.size() / 2);
    std::memcpy(s.data(), r.output.data(), s.size() * 2);
    return s;
}

// Frame sizes in bytes as ffprobe lists the packets.
std::vector<int> ffprobeFrameSizes(const std::string& path) {
    auto r = RunProgram({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "packet=size",
                         "-of", "csv=p=0", path},
                        60s);
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<int> sizes;
    std::istringstream in(r.output);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) sizes.push_back(std::atoi(line.c_str()));  // "288" or "288," with side data
    return sizes;
}

uint32_t formatFor(int rate, int channels) {
    int index = 3;
    for (int i = 0; i < 4; ++i)
        if (kSoundRates[i] == rate) index = i;
    return 0x20 | static_cast<uint32_t>(index << 2) | 0x02 | (channels == 2 ? 1u : 0u);
}

std::vector<int16_t> ourDecode(const std::string& mp3, uint32_t format, int* sampleCount = nullptr) {
    CompressedSoundData block;
    block.format = format;
    block.SetData(reinterpret_cast<const uint8_t*>(mp3.data()));
    block.length = static_cast<int32_t>(mp3.size());
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x20, nullptr));
    d->Setup(&block, true, true);
    if (sampleCount) *sampleCount = block.sampleCount;
    const int channels = (format & 1) ? 2 : 1;
    std::vector<int16_t> out, piece(static_cast<size_t>(1000 * channels));
    for (int got; (got = d->Decompress(piece.data(), 1000)) > 0;)
        out.insert(out.end(), piece.begin(), piece.begin() + got * channels);
    return out;
}

// The largest difference at the best alignment of `theirs` inside `ours` (ours runs ahead by the
// decoder delay ffmpeg trims).
int bestMaxDifference(const std::vector<int16_t>& ours, const std::vector<int16_t>& theirs, int channels, int* lagOut) {
    int best = 1 << 30;
    for (int lag = 0; lag <= 4000 && lag * channels < static_cast<int>(ours.size()); ++lag) {
        int worst = 0;
        const size_t n = std::min(theirs.size(), ours.size() - lag * channels);
        if (n < theirs.size() / 2) break;
        for (size_t i = 0; i < n && worst < best; ++i)
            worst = std::max(worst, std::abs(ours[i + lag * channels] - theirs[i]));
        if (worst < best) {
            best = worst;
            *lagOut = lag;
        }
    }
    return best;
}

}  // namespace

TEST(MP3Decomp, DecodesWithinTwoStepsOfFfmpegAtEveryBlockRate) {
    struct Case {
        int rate, channels;
        bool vbr;
    };
    for (Case c : {Case{44100, 2, false}, Case{44100, 1, true}, Case{22050, 2, true}, Case{22050, 1, false},
                   Case{11025, 1, false}, Case{11025, 2, true}}) {
        TempDirectory dir("mp3decomp");
        const Encoded e = lameEncode(dir, c.rate, c.channels, c.vbr);
        const auto theirs = ffmpegDecode(e.path);
        const auto ours = ourDecode(e.mp3, formatFor(c.rate, c.channels));
        int lag = 0;
        EXPECT_LE(bestMaxDifference(ours, theirs, c.channels, &lag), 2)
            << c.rate << " Hz, " << c.channels << " channels, vbr " << c.vbr << ", lag " << lag;
        EXPECT_GE(ours.size(), theirs.size());
    }
}

TEST(MP3Decomp, FrameHeadersMatchFfprobeFrom8To48kHz) {
    for (int rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000})
        for (bool vbr : {false, true}) {
            TempDirectory dir("mp3headers");
            const Encoded e = lameEncode(dir, rate, 2, vbr);
            const auto sizes = ffprobeFrameSizes(e.path);
            std::vector<int> ours;
            const auto* bytes = reinterpret_cast<const uint8_t*>(e.mp3.data());
            for (size_t at = 0; at + 4 <= e.mp3.size();) {
                int bits, samples, frameRate, channels;
                if (!ParseMP3FrameHeader(bytes + at, &bits, &samples, &frameRate, &channels)) {
                    ++at;
                    continue;
                }
                EXPECT_EQ(frameRate, rate);
                EXPECT_EQ(samples, rate >= 32000 ? 1152 : 576);
                ours.push_back(bits / 8);
                at += bits / 8;
            }
            // lame's first frame carries its info tag, which ffprobe takes as the stream's header
            // rather than a packet when it reads it.
            const size_t info = ours.size() - sizes.size();
            ASSERT_LE(info, 1u) << rate << " vbr " << vbr;
            EXPECT_TRUE(std::equal(sizes.begin(), sizes.end(), ours.begin() + info)) << rate << " vbr " << vbr;
        }
}

TEST(MP3Decomp, ResamplesToTheBlockRateAndMapsChannels) {
    TempDirectory dir("mp3resample");
    const Encoded e = lameEncode(dir, 22050, 1, false);
    // A mono 22050 Hz stream in a stereo 44100 Hz block: twice the frames, equal channels, the
    // tone where it was.
    int counted = 0;
    const auto ours = ourDecode(e.mp3, formatFor(44100, 2), &counted);
    const auto direct = ourDecode(e.mp3, formatFor(22050, 1));
    EXPECT_NEAR(double(ours.size() / 2), 2.0 * direct.size(), 64.0);
    EXPECT_NEAR(counted, double(ours.size() / 2), 64.0);
    int crossings = 0;
    for (size_t i = 2; i < ours.size(); i += 2) {
        ASSERT_EQ(ours[i], ours[i + 1]) << i;
        crossings += (ours[i - 2] < 0) != (ours[i] < 0);
    }
    const double seconds = ours.size() / 2 / 44100.0;
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 10.0);

    // A stereo stream in a mono block gives its left channel.
    TempDirectory dir2("mp3left");
    const Encoded s = lameEncode(dir2, 44100, 2, false);
    const auto left = ourDecode(s.mp3, formatFor(44100, 1));
    const auto both = ourDecode(s.mp3, formatFor(44100, 2));
    ASSERT_EQ(left.size() * 2, both.size());
    for (size_t i = 0; i < left.size(); ++i) ASSERT_EQ(left[i], both[2 * i]) << i;
}

TEST(MP3Decomp, CountingPassesGarbageAndStopsAtAnotherRate) {
    TempDirectory dir("mp3count");
    const Encoded a = lameEncode(dir, 44100, 1, false);
    int clean = 0;
    ourDecode(a.mp3, formatFor(44100, 1), &clean);
    std::string garbled = a.mp3;
    garbled.insert(garbled.size() / 2, std::string("\xFF\x00garbage\xFF\xFF", 11));
    int counted = 0;
    const auto decoded = ourDecode(garbled, formatFor(44100, 1), &counted);
    EXPECT_EQ(counted, clean);
    EXPECT_GT(decoded.size(), static_cast<size_t>(clean) * 9 / 10);

    TempDirectory dir2("mp3other");
    const Encoded b = lameEncode(dir2, 22050, 1, false);
    int first = 0;
    const std::string joined = a.mp3 + b.mp3;
    ourDecode(joined, formatFor(44100, 1), &first);
    EXPECT_EQ(first, clean);
}

TEST(MP3Decomp, SkippingLandsWhereDecodingWould) {
    TempDirectory dir("mp3skip");
    const Encoded e = lameEncode(dir, 44100, 1, false);
    const auto all = ourDecode(e.mp3, formatFor(44100, 1));
    CompressedSoundData block;
    block.format = formatFor(44100, 1);
    block.SetData(reinterpret_cast<const uint8_t*>(e.mp3.data()));
    block.length = static_cast<int32_t>(e.mp3.size());
    std::unique_ptr<CoreSoundDecompressor> d(CreateCoreSoundDecompressor(0x20, nullptr));
    d->Setup(&block, true, false);
    const int skip = 30000;
    EXPECT_EQ(d->Decompress(nullptr, skip), skip);
    std::vector<int16_t> after(2000);
    ASSERT_EQ(d->Decompress(after.data(), 2000), 2000);
    // The frames passed by their headers leave the decoder without their bit reservoir, which
    // the warm-up frames rebuild: the samples match once it has decoded some frames.
    int worst = 0;
    for (int i = 0; i < 2000; ++i) worst = std::max(worst, std::abs(after[i] - all[skip + i]));
    EXPECT_LE(worst, 2);
}

// The movie of a sound-file load over an MP3 file that ffmpeg wrote: its frames, their length and
// the file's duration are what ffprobe finds, however the bytes arrive, and a streaming start
// goes to the frame its offset names.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/splay/SoundFileMovie.h"

namespace {

const std::string kTone = std::string(SPLAY_TEST_DATA) + "/sound/tone660-22k.mp3";
constexpr double kFrameMs = 576 * 1000.0 / 22050;  // MPEG-2 layer III at 22050 Hz

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Where the frames start: after the version 2 tag (its size is syncsafe).
size_t FirstFrame(const std::vector<uint8_t>& file) {
    if (file.size() < 10 || file[0] != 'I' || file[1] != 'D' || file[2] != '3') return 0;
    return 10 + (size_t{file[6]} << 21 | size_t{file[7]} << 14 | size_t{file[8]} << 7 | file[9]);
}

// ffprobe's count of the file's audio packets and its duration in milliseconds.
bool Probe(const std::string& path, int* packets, double* ms) {
    const std::string command = "ffprobe -v error -count_packets -show_entries stream=nb_read_packets,duration "
                                "-of default=noprint_wrappers=1:nokey=1 '" +
                                path + "'";
    FILE* out = popen(command.c_str(), "r");
    if (out == nullptr) return false;
    double seconds = 0;
    const bool read = fscanf(out, "%lf %d", &seconds, packets) == 2;
    *ms = seconds * 1000;
    return pclose(out) == 0 && read;
}

TEST(SoundFileMovie, FramesAndDurationAreFfprobesHoweverTheBytesArrive) {
    const std::vector<uint8_t> file = ReadFile(kTone);
    ASSERT_GT(file.size(), 100u);
    int packets = 0;
    double probedMs = 0;
    ASSERT_TRUE(Probe(kTone, &packets, &probedMs));
    for (size_t piece : {file.size(), size_t{1}, size_t{7}, size_t{100}, size_t{1000}}) {
        SCOPED_TRACE(piece);
        SoundFileMovie movie(true);
        EXPECT_EQ(movie.ContentKind(), SoundFileMovie::kContentStreamingSound);
        SoundFileMovie::Seek seek;
        EXPECT_FALSE(movie.SeekTo(1, &seek));
        std::vector<uint8_t> soFar;
        for (size_t at = 0; at < file.size(); at += piece) {
            soFar.insert(soFar.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                         file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + piece)));
            // A copy each time, as a growing buffer moves.
            const std::vector<uint8_t> bytes = soFar;
            movie.Arrived(bytes.data(), bytes.size(), FirstFrame(file));
            EXPECT_LE(movie.DecodedBytes(), movie.ReceivedBytes());
            EXPECT_NEAR(movie.DurationMs(), movie.FrameCount() * kFrameMs, 1e-6);
        }
        EXPECT_EQ(movie.ReceivedBytes(), static_cast<int64_t>(file.size()));
        EXPECT_EQ(movie.DecodedBytes(), static_cast<int64_t>(file.size()));
        EXPECT_EQ(movie.FrameCount(), packets);
        EXPECT_NEAR(movie.MsPerFrame(), kFrameMs, 1e-9);
        EXPECT_NEAR(movie.DurationMs(), probedMs, 0.5);
    }
}

TEST(SoundFileMovie, AStreamingStartGoesToTheFrameBeforeTheOneItsOffsetFalls) {
    const std::vector<uint8_t> file = ReadFile(kTone);
    SoundFileMovie movie(true);
    movie.Arrived(file.data(), file.size(), FirstFrame(file));
    ASSERT_EQ(movie.FrameCount(), 25);
    const int32_t samplesPerFrame = 1152;  // in 44100-Hz frames
    struct Case {
        double seconds;
        int32_t frame;
        int64_t position;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{-3, 0, 0}, Case{0.03, 0, 0}, Case{0.06, 1, 2 * samplesPerFrame},
                          Case{0.1, 2, 3 * samplesPerFrame}, Case{0.5, 18, 19 * samplesPerFrame},
                          Case{10, 24, 25 * samplesPerFrame}, Case{NAN, 0, 0}}) {
        SCOPED_TRACE(c.seconds);
        SoundFileMovie::Seek seek;
        ASSERT_TRUE(movie.SeekTo(c.seconds, &seek));
        EXPECT_EQ(seek.frame, c.frame);
        EXPECT_NEAR(static_cast<double>(seek.samplePosition), static_cast<double>(c.position), 1);
    }
}

// Bytes that hold no frame count none; a frame cut by the data's end is not counted until it is
// whole.
TEST(SoundFileMovie, OnlyWholeFramesCount) {
    const std::vector<uint8_t> noise(4000, 0x55);
    SoundFileMovie movie(false);
    EXPECT_EQ(movie.ContentKind(), SoundFileMovie::kContentSound);
    movie.Arrived(noise.data(), noise.size(), 0);
    EXPECT_EQ(movie.FrameCount(), 0);
    EXPECT_EQ(movie.DecodedBytes(), 0);
    const std::vector<uint8_t> file = ReadFile(kTone);
    SoundFileMovie cut(false);
    const size_t first = FirstFrame(file);
    cut.Arrived(file.data(), first + 3, first);
    EXPECT_EQ(cut.FrameCount(), 0);
    cut.Arrived(file.data(), file.size() - 1, first);
    EXPECT_EQ(cut.FrameCount(), 24);
    cut.Arrived(file.data(), file.size(), first);
    EXPECT_EQ(cut.FrameCount(), 25);
    // A first frame past the data waits for it.
    SoundFileMovie early(false);
    early.Arrived(file.data(), 20, first);
    early.Arrived(file.data(), file.size(), first);
    EXPECT_EQ(early.FrameCount(), 25);
}

}  // namespace

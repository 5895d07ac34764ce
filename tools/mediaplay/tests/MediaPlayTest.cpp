// mediaplay against ffmpeg: what it prints for each shown picture is what ffmpeg's framemd5
// prints for the same stream, the summary counts what was played, and its exit status says
// whether an error was reported. Streams are the playback peers' and some made here by ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "testpeers/loopbackports.h"
#include "testpeers/runprogram.h"

using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::ProgramResult;
using quenth::testpeers::RunProgram;

namespace {

using namespace std::chrono_literals;

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
// Bounds a run that hangs; mediaplay's own limit is shorter, so that it reports instead.
constexpr auto kRunLimit = 300s;
constexpr const char* kPlayLimitSeconds = "120";
constexpr int kExitError = 1;
constexpr const char* kSeconds = "4";

// The lines both print: the header lines mediaplay writes and the frames, whose times count
// from the first picture. (ffmpeg counts from the earliest stream: where the sound starts a part
// of a frame before the picture, its first picture may stand at 1.)
std::vector<std::string> comparable(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool first = true;
    long long origin = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#software", 0) == 0 || line.rfind("#sar", 0) == 0) continue;
        if (line.empty() || line[0] == '#') {
            lines.push_back(line);
            continue;
        }
        std::vector<std::string> cells;
        std::istringstream row(line);
        for (std::string cell; std::getline(row, cell, ',');) cells.push_back(cell);
        if (cells.size() != 6) {
            lines.push_back(line);
            continue;
        }
        const long long dts = std::stoll(cells[1]);
        const long long pts = std::stoll(cells[2]);
        if (first) origin = pts;
        first = false;
        char text[160];
        std::snprintf(text, sizeof text, "0, %10lld, %10lld,%s,%s,%s", dts - origin, pts - origin, cells[3].c_str(),
                      cells[4].c_str(), cells[5].c_str());
        lines.push_back(text);
    }
    return lines;
}

std::vector<std::string> frameLines(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : comparable(text))
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

ProgramResult play(const std::string& url, const char* limitSeconds = kPlayLimitSeconds) {
    return RunProgram({MEDIAPLAY_PROGRAM, "--timeout", limitSeconds, url}, kRunLimit);
}

ProgramResult framemd5(const std::string& url) {
    return RunProgram({kFfmpeg, "-v", "error", "-i", url, "-map", "0:v:0", "-pix_fmt", "yuv420p", "-f", "framemd5", "-"},
                      kRunLimit);
}

// The value of a summary line ("audio: 6.000 s") on standard error.
double summary(const ProgramResult& r, const std::string& key) {
    std::istringstream in(r.errors);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key + ": ", 0) == 0) return std::stod(line.substr(key.size() + 2));
    ADD_FAILURE() << "no " << key << " in the summary:\n" << r.errors;
    return -1;
}

std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class MediaPlayTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_peers = new PlaybackPeers(); }
    static void TearDownTestSuite() {
        delete s_peers;
        s_peers = nullptr;
    }
    void SetUp() override { QUENTH_START_PEER(s_peers->Start()); }

    // Writes a stream with ffmpeg into the served folder: the sources of the peers (testsrc2, a
    // sine at 48 kHz, or the sound input given), four seconds, with the given codec options and muxer.
    static std::string make(const std::string& folder, const std::vector<std::string>& options,
                            const std::string& playlist, const std::vector<std::string>& sound = kSine,
                            const char* seconds = kSeconds) {
        const std::filesystem::path dir = s_peers->Root() / folder;
        std::filesystem::create_directories(dir);
        std::vector<std::string> a = {kFfmpeg, "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25"};
        a.insert(a.end(), sound.begin(), sound.end());
        a.push_back("-t");
        a.push_back(seconds);
        // "{dir}/name" names a file in the stream's folder.
        for (const std::string& o : options) a.push_back(o.rfind("{dir}/", 0) == 0 ? (dir / o.substr(6)).string() : o);
        a.push_back((dir / playlist).string());
        const ProgramResult r = RunProgram(a, kRunLimit);
        EXPECT_EQ(r.exit_code, 0) << r.Describe();
        return s_peers->UrlOf("/" + folder + "/" + playlist);
    }

    static PlaybackPeers* s_peers;
    static const std::vector<std::string> kSine;
};

const std::vector<std::string> MediaPlayTest::kSine = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};

PlaybackPeers* MediaPlayTest::s_peers = nullptr;

struct Presentation {
    const char* name;
    PlaybackPeers::Stream stream;
};

// Every presentation of the peers: standard output equals ffmpeg's framemd5 (less the two header
// lines it cannot know, from the first picture on), the sound lasts as long as the stream, and the status is 0.
TEST_F(MediaPlayTest, PrintsWhatFfmpegsFramemd5PrintsForEveryPresentation) {
    for (const Presentation& p : {Presentation{"vodTs", PlaybackPeers::kVodTs},
                                  Presentation{"vodFmp4", PlaybackPeers::kVodFmp4},
                                  Presentation{"progressive", PlaybackPeers::kProgressive},
                                  Presentation{"dash", PlaybackPeers::kDash}}) {
        SCOPED_TRACE(p.name);
        const std::string url = s_peers->Url(p.stream);
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(comparable(ours.output), comparable(theirs.output)) << ours.errors;
        EXPECT_EQ(summary(ours, "frames"), double(frameLines(theirs.output).size()));
        EXPECT_EQ(summary(ours, "errors"), 0);
        const double seconds = s_peers->Facts(p.stream).duration;
        EXPECT_NEAR(summary(ours, "audio"), seconds, 0.05 * seconds);
    }
}

// A presentation that cannot load, and a file that is not media: reported in one line that names
// the failure and what failed (never a server's page), status 1.
TEST_F(MediaPlayTest, AReportedErrorEndsWithStatusOne) {
    const std::filesystem::path junk = s_peers->Root() / "junk.mp4";
    {
        std::ofstream out(junk);
        for (int i = 0; i < 100; ++i) out << "this is not a movie\n";
    }
    const std::string missingPlaylist = s_peers->UrlOf("/missing/index.m3u8");
    const std::string missingMovie = s_peers->UrlOf("/missing.mp4");
    const std::string missingFile = (s_peers->Root() / "nothing-here.mp4").string();
    const std::string closed = "http://127.0.0.1:" + std::to_string(quenth::testpeers::PickFreeLoopbackPort()) + "/a.mp4";
    struct Case {
        std::string target;
        std::string error;
    };
    const Case cases[] = {
        {missingPlaylist, "error: load failed: HTTP status 404: " + missingPlaylist + "\n"},
        {missingMovie, "error: load failed: HTTP status 404: " + missingMovie + "\n"},
        {missingFile, "error: file not found: " + missingFile + "\n"},
        {s_peers->Root().string(), "error: " + s_peers->Root().string() + " is a folder, not a media file\n"},
        {closed, "error: load failed: no connection to the server (code 33): " + closed + "\n"},
        {junk.string(), "error: not a presentation the player can read (code 12): url::=" + junk.string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const ProgramResult r = play(c.target);
        EXPECT_EQ(r.exit_code, kExitError) << r.Describe();
        EXPECT_NE(r.errors.find(c.error), std::string::npos) << r.errors;
        EXPECT_EQ(r.errors.find('<'), std::string::npos) << "a page in the errors: " << r.errors;
        EXPECT_GE(summary(r, "errors"), 1);
    }
}

// A local MP4 file plays like its URL.
TEST_F(MediaPlayTest, AnMp4FilePlaysFromTheDisk) {
    const std::string file = (s_peers->Root() / "progressive" / "video.mp4").string();
    const ProgramResult ours = play(file);
    const ProgramResult theirs = framemd5(file);
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    EXPECT_EQ(comparable(ours.output), comparable(theirs.output)) << ours.errors;
}

// HLS segments of two seconds with the given codecs, in TS or fragmented MP4.
std::vector<std::string> hls(std::vector<std::string> codecs, bool fmp4) {
    for (const char* s : {"-g", "25", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod"}) codecs.push_back(s);
    if (fmp4)
        for (const char* s : {"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4"}) codecs.push_back(s);
    codecs.push_back("-hls_segment_filename");
    codecs.push_back(fmp4 ? "{dir}/s%d.m4s" : "{dir}/s%d.ts");
    return codecs;
}

const std::vector<std::string> kH264Aac = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac"};

// HEVC has no decoder here: the presentation loads, then the presenter reports the video profile
// as not supported (35, fatal) and the run ends with it, instead of waiting for a first picture
// for ever with the sound held back; pictures without sound (DASH) are no decoding failure either.
TEST_F(MediaPlayTest, HevcIsReportedAsAnUnsupportedProfileAndTheRunEnds) {
    const std::vector<std::string> hevc = {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error",
                                           "-tag:v", "hvc1", "-g", "25"};
    std::vector<std::string> withSound = hevc;
    for (const char* o : {"-c:a", "aac"}) withSound.push_back(o);
    std::vector<std::string> silent = hevc;
    for (const char* o : {"-map", "0:v", "-f", "dash", "-seg_duration", "2"}) silent.push_back(o);
    const std::pair<std::string, std::string> cases[] = {
        {"hevc_ts", make("hevc_ts", hls(withSound, false), "index.m3u8")},
        {"hevc_fmp4", make("hevc_fmp4", hls(withSound, true), "index.m3u8")},
        {"hevc_dash_silent", make("hevc_dash_silent", silent, "manifest.mpd")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        const ProgramResult r = play(url);
        EXPECT_EQ(r.exit_code, kExitError) << r.Describe();
        EXPECT_NE(r.errors.find("error: profile not supported (presenter notification 35) (fatal)"), std::string::npos)
            << r.errors;
    }
}

// A master playlist with an HEVC variant first and an H.264 one: the variant without a decoder
// is left out, and the H.264 pictures play as ffmpeg decodes them.
TEST_F(MediaPlayTest, MasterWithHevcAndH264VariantsPlaysTheH264One) {
    make("codec_ladder/hevc",
         hls({"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "log-level=error", "-tag:v", "hvc1", "-c:a",
              "aac"},
             true),
         "index.m3u8");
    const std::string h264 = make("codec_ladder/avc", hls(kH264Aac, false), "index.m3u8");
    std::ofstream(s_peers->Root() / "codec_ladder" / "master.m3u8")
        << "#EXTM3U\n#EXT-X-VERSION:7\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=160x90,CODECS=\"hvc1.1.6.L63.90,mp4a.40.2\"\nhevc/index.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x90,CODECS=\"avc1.42c00d,mp4a.40.2\"\navc/index.m3u8\n";
    const ProgramResult ours = play(s_peers->UrlOf("/codec_ladder/master.m3u8"));
    const ProgramResult theirs = framemd5(h264);
    ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
}

// MPEG audio in TS (stream type 3) plays through the MP3 decoder object beside the pictures.
TEST_F(MediaPlayTest, Mp3AudioInTsPlaysBesideThePictures) {
    const std::string url =
        make("mp3_ts", hls({"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "libmp3lame", "-b:a", "96k"}, false),
             "index.m3u8");
    const ProgramResult ours = play(url);
    const ProgramResult theirs = framemd5(url);
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    EXPECT_EQ(comparable(ours.output), comparable(theirs.output)) << ours.errors;
    const double seconds = std::stod(kSeconds);
    EXPECT_NEAR(summary(ours, "audio"), seconds, 0.05 * seconds) << ours.errors;
}

}  // namespace

namespace {

std::vector<std::string> mp4(std::vector<std::string> codecs) {
    codecs.push_back("-movflags");
    codecs.push_back("+faststart");
    return codecs;
}

struct SoundCase {
    const char* name;
    std::vector<std::string> sound;  // the sound input, before the output options
    bool hls;
};

// Sound that ends two seconds before the pictures, and sound that starts after them (by 2 s in
// an MP4's audio track; by 2.5 s in HLS, whose first segment then has no sound at all): every
// picture ffmpeg shows is shown, and the run ends with status 0.
TEST_F(MediaPlayTest, PicturesBeyondTheSoundArePlayedAndTheRunEnds) {
    const std::string sine = "sine=frequency=440:sample_rate=48000";
    const SoundCase cases[] = {
        {"short_mp4", {"-f", "lavfi", "-i", sine + ":duration=2"}, false},
        {"short_ts", {"-f", "lavfi", "-i", sine + ":duration=2"}, true},
        {"late_mp4", {"-itsoffset", "2", "-f", "lavfi", "-i", sine}, false},
        {"late_ts", {"-itsoffset", "2.5", "-f", "lavfi", "-i", sine}, true},
    };
    for (const SoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = c.hls ? make(c.name, hls(kH264Aac, false), "index.m3u8", c.sound)
                                      : make(c.name, mp4(kH264Aac), "stream.mp4", c.sound);
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
        EXPECT_EQ(summary(ours, "errors"), 0);
    }
}

// AC-3 and E-AC-3 have no decoder here: beside H.264 the pictures play as ffmpeg shows them,
// without the sound, and the report says why; status 0.
TEST_F(MediaPlayTest, SoundWithoutADecoderIsLeftOutAndThePicturesPlay) {
    for (const char* codec : {"ac3", "eac3"}) {
        const std::vector<std::string> codecs = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", codec, "-b:a", "96k"};
        for (const bool inHls : {true, false}) {
            const std::string name = std::string(codec) + (inHls ? "_ts" : "_mp4");
            SCOPED_TRACE(name);
            const std::string url =
                inHls ? make(name, hls(codecs, false), "index.m3u8") : make(name, mp4(codecs), "stream.mp4");
            const ProgramResult ours = play(url);
            const ProgramResult theirs = framemd5(url);
            ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
            EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
            EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
            EXPECT_EQ(summary(ours, "audio"), 0);
            EXPECT_NE(ours.errors.find("warning: the audio codec is not supported"), std::string::npos) << ours.errors;
        }
    }
}

// Transport-stream times that wrap past 2^33 ticks of 90 kHz inside the second segment, and at
// its start: every picture ffmpeg shows, at its times, all of the sound, status 0.
TEST_F(MediaPlayTest, TimestampsThatWrapKeepEveryPictureAndTheSound) {
    // 2^33 / 90000 s is 95443.72 s: the times wrap 2.7 s, or 2.0 s, into the presentation.
    for (const char* offset : {"95441", "95441.717"}) {
        SCOPED_TRACE(offset);
        std::vector<std::string> output = hls(kH264Aac, false);
        output.insert(output.begin(), {"-output_ts_offset", offset});
        const std::string url = make(std::string("wrap_") + offset, output, "index.m3u8", kSine, "6");
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
        EXPECT_NEAR(summary(ours, "audio"), 6.0, 0.05 * 6.0) << ours.errors;
    }
}

// A segment missing (404) from HLS renditions of three 2 s segments. With a second, complete
// rendition the playback goes over to it at the missing segment and ends well; with one, the
// pictures before the missing segment are shown, then the run fails naming the segment's URL.
TEST_F(MediaPlayTest, AMissingSegmentFailsOverOrEndsAfterWhatCameBefore) {
    constexpr size_t kSegmentPictures = 50;
    std::vector<std::string> codecs = kH264Aac;
    codecs.insert(codecs.end(), {"-b:v", "300k"});
    const std::string high = make("missing/high", hls(codecs, false), "index.m3u8", kSine, "6");
    codecs.back() = "100k";
    const std::string low = make("missing/low", hls(codecs, false), "index.m3u8", kSine, "6");
    const std::vector<std::string> highLines = frameLines(framemd5(high).output);
    const std::vector<std::string> lowLines = frameLines(framemd5(low).output);
    ASSERT_EQ(highLines.size(), 3 * kSegmentPictures);
    ASSERT_EQ(lowLines.size(), 3 * kSegmentPictures);
    const std::filesystem::path dir = s_peers->Root() / "missing";
    std::filesystem::remove(dir / "high" / "s1.ts");
    std::ofstream(dir / "master.m3u8")
        << "#EXTM3U\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=160x90,CODECS=\"avc1.42c00d,mp4a.40.2\"\nhigh/index.m3u8\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x90,CODECS=\"avc1.42c00d,mp4a.40.2\"\nlow/index.m3u8\n";
    {
        SCOPED_TRACE("two renditions");
        const ProgramResult ours = play(s_peers->UrlOf("/missing/master.m3u8"));
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        std::vector<std::string> expected(highLines.begin(), highLines.begin() + kSegmentPictures);
        expected.insert(expected.end(), lowLines.begin() + kSegmentPictures, lowLines.end());
        EXPECT_EQ(frameLines(ours.output), expected) << ours.errors;
        EXPECT_NE(ours.errors.find("/missing/high/s1.ts"), std::string::npos) << ours.errors;
    }
    {
        SCOPED_TRACE("one rendition");
        const ProgramResult ours = play(high);
        EXPECT_EQ(ours.exit_code, kExitError) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output),
                  std::vector<std::string>(highLines.begin(), highLines.begin() + kSegmentPictures))
            << ours.errors;
        EXPECT_NE(ours.errors.find("error: not found (code 5): url::=" + s_peers->UrlOf("/missing/high/s1.ts")),
                  std::string::npos)
            << ours.errors;
    }
}

// A ladder of four HLS renditions whose segments 3 to 6 come over the slow line, which carries
// the lower two and not the upper two: the player, starting on the third, comes down to one the
// line carries before the slow part ends (which rendition each segment came from is what nginx
// was asked for), and every picture is shown as ffmpeg decodes that rendition's segment.
TEST_F(MediaPlayTest, ASlowLinkSwitchesDownToARenditionItCarries) {
    constexpr int kSegments = 10;
    constexpr size_t kSegmentPictures = 50;
    constexpr int kFirstSlow = 3, kLastSlow = 6;
    struct Rendition {
        const char* bitrate;
        int bandwidth;  // what the master announces: the video's and the sound's
    };
    const Rendition renditions[] = {{"100k", 170000}, {"250k", 320000}, {"600k", 670000}, {"1200k", 1270000}};
    ASSERT_LT(renditions[1].bandwidth * 1.2, PlaybackPeers::kSlowBytesPerSecond * 8);
    ASSERT_GT(renditions[2].bandwidth, PlaybackPeers::kSlowBytesPerSecond * 8);
    std::vector<std::vector<std::string>> pictures;
    std::string master = "#EXTM3U\n";
    for (size_t v = 0; v < std::size(renditions); ++v) {
        const std::string folder = "slow_ladder/v" + std::to_string(v);
        const std::string b = renditions[v].bitrate;
        const std::string url = make(folder,
                                     hls({"-c:v", "libx264", "-preset", "ultrafast", "-b:v", b, "-maxrate", b,
                                          "-bufsize", b, "-c:a", "aac", "-b:a", "64k"},
                                         false),
                                     "index.m3u8", kSine, "20");
        pictures.push_back(frameLines(framemd5(url).output));
        ASSERT_EQ(pictures.back().size(), kSegments * kSegmentPictures);
        const std::filesystem::path dir = s_peers->Root() / folder;
        const std::filesystem::path slow = s_peers->Root() / "slow" / folder;
        std::filesystem::create_directories(slow);
        std::string playlist = readText(dir / "index.m3u8");
        for (int k = kFirstSlow; k <= kLastSlow; ++k) {
            const std::string name = "s" + std::to_string(k) + ".ts";
            std::filesystem::copy_file(dir / name, slow / name);
            const size_t at = playlist.find("\n" + name + "\n");
            ASSERT_NE(at, std::string::npos) << playlist;
            playlist.replace(at + 1, name.size(), "/slow/" + folder + "/" + name);
        }
        std::ofstream(dir / "index.m3u8") << playlist;
        master += "#EXT-X-STREAM-INF:BANDWIDTH=" + std::to_string(renditions[v].bandwidth) +
                  ",RESOLUTION=160x90,CODECS=\"avc1.42c00d,mp4a.40.2\"\nv" + std::to_string(v) + "/index.m3u8\n";
    }
    std::ofstream(s_peers->Root() / "slow_ladder" / "master.m3u8") << master;
    const size_t before = s_peers->RequestedPaths().size();
    const ProgramResult ours = play(s_peers->UrlOf("/slow_ladder/master.m3u8"));
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    // The rendition each segment was last asked from.
    std::vector<int> from(kSegments, -1);
    std::string asked;
    const std::regex segment("/slow_ladder/v([0-9])/s([0-9]+)\\.ts$");
    const std::vector<std::string> requests = s_peers->RequestedPaths();
    for (size_t i = before; i < requests.size(); ++i) {
        std::smatch m;
        if (!std::regex_search(requests[i], m, segment)) continue;
        asked += requests[i] + " ";
        from[size_t(std::stoi(m[2].str()))] = std::stoi(m[1].str());
    }
    ASSERT_EQ(from[kFirstSlow], 2) << asked;
    // The first slow segment is measured; from the next one on the line carries what is asked.
    for (int k = kFirstSlow + 1; k <= kLastSlow; ++k) EXPECT_LE(from[size_t(k)], 1) << k << ": " << asked;
    std::vector<std::string> expected;
    for (int k = 0; k < kSegments; ++k) {
        ASSERT_GE(from[size_t(k)], 0) << "segment " << k << " never asked for: " << asked;
        const std::vector<std::string>& lines = pictures[size_t(from[size_t(k)])];
        expected.insert(expected.end(), lines.begin() + k * kSegmentPictures, lines.begin() + (k + 1) * kSegmentPictures);
    }
    EXPECT_EQ(frameLines(ours.output), expected) << ours.errors << asked;
}

// HLS in fragmented MP4 with B-frames, each segment's pictures ahead of its sound in the file:
// every picture at ffmpeg's times across the segment joins, the last one too, the sound whole,
// and no time jump found.
TEST_F(MediaPlayTest, FragmentedMp4WithBFramesKeepsItsTimesAcrossSegmentJoins) {
    std::vector<std::string> codecs = kH264Aac;
    for (const char* o : {"-bf", "2"}) codecs.push_back(o);
    const std::string url = make("fmp4_bframes", hls(codecs, true), "index.m3u8", kSine, "8");
    const ProgramResult ours = play(url);
    const ProgramResult theirs = framemd5(url);
    ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
    EXPECT_EQ(summary(ours, "warnings"), 0);
    EXPECT_NEAR(summary(ours, "audio"), 8.0, 0.05 * 8.0) << ours.errors;
}

// ffmpeg's single-file fMP4 HLS: byte ranges of one file, each segment beginning with its index
// boxes. Every picture and all the sound are played.
TEST_F(MediaPlayTest, SingleFileFragmentedMp4HlsPlaysFromItsByteRanges) {
    std::vector<std::string> output = hls(kH264Aac, true);
    output.erase(output.end() - 2, output.end());  // one file: no segment names
    for (const char* o : {"-hls_flags", "single_file"}) output.push_back(o);
    const std::string url = make("fmp4_single_file", output, "index.m3u8");
    const ProgramResult ours = play(url);
    const ProgramResult theirs = framemd5(url);
    ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
    EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
    EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
    const double seconds = std::stod(kSeconds);
    EXPECT_NEAR(summary(ours, "audio"), seconds, 0.05 * seconds) << ours.errors;
}

// An MP4 whose sound goes on 2 s after the last picture, and one whose pictures start 2 s after
// the sound: the presentation lasts as long as its longest track, every picture and all the
// sound are played.
TEST_F(MediaPlayTest, AnMp4LastsAsLongAsItsLongestTrack) {
    const std::string sine = "sine=frequency=440:sample_rate=48000";
    const std::string pictures = "testsrc2=size=160x90:rate=25:duration=6";
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // pictures and sound, after make's own source
    };
    const Case cases[] = {
        {"long_sound_mp4", {"-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", sine}},
        {"late_pictures_mp4", {"-itsoffset", "2", "-f", "lavfi", "-i", pictures, "-f", "lavfi", "-i", sine}},
    };
    std::vector<std::string> options = {"-map", "1:v", "-map", "2:a", "-fps_mode:v", "passthrough"};
    options.insert(options.end(), kH264Aac.begin(), kH264Aac.end());
    options = mp4(options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = make(c.name, options, "stream.mp4", c.inputs, "8");
        const double seconds = PlaybackPeers::Probe(url).duration;
        ASSERT_NEAR(seconds, 8.0, 0.1);
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
        EXPECT_NEAR(summary(ours, "audio"), seconds, 0.02 * seconds) << ours.errors;
    }
}

// Pictures with B-frames that end 4.8 s before the sound, in HLS (TS and fMP4) and DASH: the
// pictures the decoder holds back for reordering until its end are all shown, the last two
// among them, as ffmpeg shows them.
TEST_F(MediaPlayTest, ThePicturesBeforeTheLastArePlayedWhenTheSoundOutlastsThem) {
    const std::vector<std::string> inputs = {"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25:duration=7.2",
                                             "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"};
    std::vector<std::string> codecs = {"-map", "1:v", "-map", "2:a", "-bf", "2"};
    codecs.insert(codecs.end(), kH264Aac.begin(), kH264Aac.end());
    std::vector<std::string> dash = codecs;
    for (const char* o : {"-g", "25", "-f", "dash", "-seg_duration", "2"}) dash.push_back(o);
    const std::pair<std::string, std::string> cases[] = {
        {"outlasting_ts", make("outlasting_ts", hls(codecs, false), "index.m3u8", inputs, "12")},
        {"outlasting_fmp4", make("outlasting_fmp4", hls(codecs, true), "index.m3u8", inputs, "12")},
        {"outlasting_dash", make("outlasting_dash", dash, "manifest.mpd", inputs, "12")},
    };
    for (const auto& [name, url] : cases) {
        SCOPED_TRACE(name);
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        ASSERT_EQ(frameLines(theirs.output).size(), 180u);
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
    }
}

}  // namespace

namespace {

// The picture digests alone: a gap closed by the streamer moves the times after it.
std::vector<std::string> digests(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& line : frameLines(text)) out.push_back(line.substr(line.rfind(',') + 1));
    return out;
}

// A segment of 500 random bytes (with or without TS sync bytes) between good ones, first or
// later: the run ends with the segment skipped (status 0, the pictures ffmpeg shows) or reported
// (status 1, naming the segment), never waiting for an end.
TEST_F(MediaPlayTest, ADamagedTsSegmentIsSkippedOrReportedAndTheRunEnds) {
    constexpr int kDamagedBytes = 500;
    constexpr int kTsPacket = 188;
    for (const int segment : {0, 1, 3}) {
        for (const bool sync : {false, true}) {
            const std::string name = "damaged_" + std::to_string(segment) + (sync ? "_sync" : "");
            SCOPED_TRACE(name);
            const std::string url = make(name, hls(kH264Aac, false), "index.m3u8", kSine, "12");
            std::mt19937 random(uint32_t(segment * 2 + int(sync)));
            std::string bytes(kDamagedBytes, '\0');
            for (char& c : bytes) c = char(random() & 0xFF);
            for (int i = 0; i < kDamagedBytes; ++i) {
                if (sync && i % kTsPacket == 0) bytes[size_t(i)] = 0x47;
                if (!sync && bytes[size_t(i)] == 0x47) bytes[size_t(i)] = 0x46;
            }
            const std::string file = "s" + std::to_string(segment) + ".ts";
            std::ofstream(s_peers->Root() / name / file, std::ios::binary) << bytes;
            const ProgramResult ours = play(url);
            ASSERT_TRUE(ours.exit_code == 0 || ours.exit_code == kExitError) << ours.Describe();
            if (ours.exit_code == kExitError) {
                EXPECT_NE(ours.errors.find(file), std::string::npos) << ours.errors;
                continue;
            }
            const ProgramResult theirs = framemd5(url);
            EXPECT_EQ(digests(ours.output), digests(theirs.output)) << ours.errors;
        }
    }
}

// Writes time (90 kHz) as the first PES timestamp of the stream pid in a transport stream.
bool setFirstPesTime(std::string* ts, int pid, int64_t time) {
    constexpr size_t kTsPacket = 188;
    for (size_t at = 0; at + kTsPacket <= ts->size(); at += kTsPacket) {
        const auto byte = [&](size_t i) { return uint8_t((*ts)[at + i]); };
        const bool start = (byte(1) & 0x40) != 0;
        if (!start || ((byte(1) & 0x1F) << 8 | byte(2)) != pid) continue;
        size_t p = 4;
        if ((byte(3) & 0x20) != 0) p += 1 + byte(4);
        if (p + 14 > kTsPacket || byte(p) != 0 || byte(p + 1) != 0 || byte(p + 2) != 1 || (byte(p + 7) & 0x80) == 0)
            return false;
        const uint8_t marker = (byte(p + 7) & 0x40) != 0 ? 0x31 : 0x21;
        const uint64_t t = uint64_t(time) & ((uint64_t(1) << 33) - 1);
        char* h = ts->data() + at + p + 9;
        h[0] = char(marker | (t >> 29 & 0x0E));
        h[1] = char(t >> 22);
        h[2] = char((t >> 14 & 0xFE) | 1);
        h[3] = char(t >> 7);
        h[4] = char((t << 1 & 0xFE) | 1);
        return true;
    }
    return false;
}

enum class Garble {
    kRandomMiddle,
    kRandomPayloads,
    kRandomWhole,
    kCutHalf,
    kCutInAPacket,
    kRandomStart,
    kPicturePayloads,
    kSoundPayloads,
    kBitFlips,
    kFirstPictureTime,
    kFirstSoundTime,
    kNearPictureTime
};

// The first of three TS segments garbled: random bytes over its first tenth or its middle half,
// over every packet's payload (the packet headers kept, so the garbage reaches the streams),
// over the pictures' or the sound's packets alone, 100 bit flips, the whole segment random, or
// the segment cut at its half or inside a packet, or its first picture's time alone garbled. The run ends, never waiting for an end: with
// an error naming the segment, or with the two sound segments after it shown as ffmpeg decodes them.
TEST_F(MediaPlayTest, AGarbledFirstTsSegmentEndsAndTheRestPlays) {
    constexpr size_t kSegmentPictures = 50;
    constexpr size_t kTsPacket = 188;
    constexpr size_t kTsHeader = 4;
    // The programs' streams as ffmpeg numbers them.
    constexpr int kPicturePid = 0x100;
    constexpr int kSoundPid = 0x101;
    constexpr int64_t kTsClock = 90'000;
    // Six seconds of content: a run that has not ended by then has stopped.
    constexpr const char* kLimitSeconds = "40";
    const std::pair<const char*, Garble> cases[] = {{"garbled_middle", Garble::kRandomMiddle},
                                                    {"garbled_payloads", Garble::kRandomPayloads},
                                                    {"garbled_whole", Garble::kRandomWhole},
                                                    {"garbled_cut_half", Garble::kCutHalf},
                                                    {"garbled_cut_in_a_packet", Garble::kCutInAPacket},
                                                    {"garbled_start", Garble::kRandomStart},
                                                    {"garbled_picture_payloads", Garble::kPicturePayloads},
                                                    {"garbled_sound_payloads", Garble::kSoundPayloads},
                                                    {"garbled_bit_flips", Garble::kBitFlips},
                                                    {"garbled_first_picture_time", Garble::kFirstPictureTime},
                                                    {"garbled_first_sound_time", Garble::kFirstSoundTime},
                                                    {"garbled_near_picture_time", Garble::kNearPictureTime}};
    for (const auto& [name, garble] : cases) {
        SCOPED_TRACE(name);
        const std::string url = make(name, hls(kH264Aac, false), "index.m3u8", kSine, "6");
        const std::vector<std::string> whole = digests(framemd5(url).output);
        ASSERT_EQ(whole.size(), 3 * kSegmentPictures);
        const std::filesystem::path first = s_peers->Root() / name / "s0.ts";
        std::string bytes = readText(first);
        ASSERT_GT(bytes.size(), 4 * kTsPacket);
        std::mt19937 random(uint32_t(garble) + 1);
        switch (garble) {
        case Garble::kRandomMiddle:
            for (size_t i = bytes.size() / 4; i < bytes.size() * 3 / 4; ++i) bytes[i] = char(random() & 0xFF);
            break;
        case Garble::kRandomPayloads:
            for (size_t i = 0; i < bytes.size(); ++i)
                if (i % kTsPacket >= kTsHeader) bytes[i] = char(random() & 0xFF);
            break;
        case Garble::kRandomWhole:
            for (char& c : bytes) c = char(random() & 0xFF);
            break;
        case Garble::kCutHalf:
            bytes.resize(bytes.size() / 2 / kTsPacket * kTsPacket);
            break;
        case Garble::kCutInAPacket:
            bytes.resize(bytes.size() / 3 / kTsPacket * kTsPacket + kTsPacket / 2);
            break;
        case Garble::kRandomStart:
            for (size_t i = 0; i < bytes.size() / 10; ++i) bytes[i] = char(random() & 0xFF);
            break;
        case Garble::kPicturePayloads:
        case Garble::kSoundPayloads: {
            const int pid = garble == Garble::kPicturePayloads ? kPicturePid : kSoundPid;
            for (size_t at = 0; at + kTsPacket <= bytes.size(); at += kTsPacket)
                if (((uint8_t(bytes[at + 1]) & 0x1F) << 8 | uint8_t(bytes[at + 2])) == pid)
                    for (size_t i = at + kTsHeader; i < at + kTsPacket; ++i) bytes[i] = char(random() & 0xFF);
            break;
        }
        case Garble::kBitFlips:
            for (int i = 0; i < 100; ++i) bytes[random() % bytes.size()] ^= char(1 << (random() % 8));
            break;
        case Garble::kFirstPictureTime:
            // Past half the 33-bit range from the rest: taken for a wrap, it moved them all.
            ASSERT_TRUE(setFirstPesTime(&bytes, kPicturePid, 60'000 * kTsClock)) << name;
            break;
        case Garble::kFirstSoundTime:
            // The first packet holds several sound frames, which all move with it.
            ASSERT_TRUE(setFirstPesTime(&bytes, kSoundPid, 60'000 * kTsClock)) << name;
            break;
        case Garble::kNearPictureTime:
            // Less than half the range away: no wrap, a plain far time.
            ASSERT_TRUE(setFirstPesTime(&bytes, kPicturePid, 600 * kTsClock)) << name;
            break;
        }
        std::ofstream(first, std::ios::binary | std::ios::trunc) << bytes;
        const ProgramResult ours = play(url, kLimitSeconds);
        if (ours.exit_code != 0 && ours.exit_code != kExitError) {
            ADD_FAILURE() << ours.Describe();
            continue;
        }
        const std::vector<std::string> shown = digests(ours.output);
        if (ours.exit_code == kExitError) {
            EXPECT_NE(ours.errors.find("/" + std::string(name) + "/s0.ts"), std::string::npos) << ours.errors;
            continue;
        }
        ASSERT_GE(shown.size(), 2 * kSegmentPictures) << ours.errors;
        EXPECT_EQ(std::vector<std::string>(shown.end() - 2 * kSegmentPictures, shown.end()),
                  std::vector<std::string>(whole.end() - 2 * kSegmentPictures, whole.end()))
            << ours.errors;
    }
}

enum class Damage { kRepeatedBlock, kRepeatedBlockSized, kRandomHalf, kRandomPictureBlock };

// The last fMP4 segment damaged: a block of its media data copied again into its middle (the
// box sizes told or not), so that every sample after it is read from the wrong bytes, the
// sound's frames among them; or its second half random; or random bytes over a block of its
// pictures alone, the sound whole. The run ends, and the damage is
// reported (a warning, or an error naming the failure), never a wait for an end nor a silent
// loss; what came before the damaged segment is shown as ffmpeg shows it.
TEST_F(MediaPlayTest, ADamagedFmp4SegmentIsReportedAndTheRunEnds) {
    constexpr size_t kSegmentPictures = 50;
    constexpr size_t kBlock = 4096;
    const std::pair<const char*, Damage> cases[] = {{"repeated_block", Damage::kRepeatedBlock},
                                                    {"repeated_block_sized", Damage::kRepeatedBlockSized},
                                                    {"random_half", Damage::kRandomHalf},
                                                    {"random_picture_block", Damage::kRandomPictureBlock}};
    for (const auto& [name, damage] : cases) {
        SCOPED_TRACE(name);
        const std::string url = make(name, hls(kH264Aac, true), "index.m3u8", kSine, "6");
        const std::vector<std::string> whole = frameLines(framemd5(url).output);
        ASSERT_EQ(whole.size(), 3 * kSegmentPictures);
        const std::filesystem::path last = s_peers->Root() / name / "s2.m4s";
        std::string bytes;
        {
            std::ifstream in(last, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (damage == Damage::kRandomHalf) {
            std::mt19937 random(7);
            for (size_t i = bytes.size() / 2; i < bytes.size(); ++i) bytes[i] = char(random() & 0xFF);
        } else if (damage == Damage::kRandomPictureBlock) {
            // The pictures' samples come first in the media data, the sound's (a fifth of it) after.
            const size_t data = bytes.rfind("mdat") + 4;
            const size_t length = bytes.size() - data;
            ASSERT_GT(length, 4 * kBlock);
            std::mt19937 random(11);
            for (size_t i = data + length / 4; i < data + length / 4 + kBlock; ++i) bytes[i] = char(random() & 0xFF);
        } else {
            const size_t mdat = bytes.rfind("mdat");
            ASSERT_NE(mdat, std::string::npos);
            const size_t data = mdat + 4;
            const size_t length = bytes.size() - data;
            ASSERT_GT(length, 3 * kBlock);
            const std::string block = bytes.substr(data + length / 4, kBlock);
            bytes.insert(data + length / 2, block);
            if (damage == Damage::kRepeatedBlockSized) {
                const size_t at = mdat - 4;
                uint32_t size = 0;
                for (size_t i = 0; i < 4; ++i) size = size << 8 | uint8_t(bytes[at + i]);
                size += uint32_t(kBlock);
                for (size_t i = 0; i < 4; ++i) bytes[at + i] = char(size >> (24 - 8 * i));
            }
        }
        std::ofstream(last, std::ios::binary) << bytes;
        const ProgramResult ours = play(url);
        ASSERT_TRUE(ours.exit_code == 0 || ours.exit_code == kExitError) << ours.Describe();
        EXPECT_GE(summary(ours, "warnings") + summary(ours, "errors"), 1) << ours.errors;
        // Only the pictures damaged: the pictures the decoder drops are told, and the run goes on.
        if (damage == Damage::kRandomPictureBlock) {
            EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
            EXPECT_NE(ours.errors.find("warning: decoder failed (presenter notification 3)"), std::string::npos)
                << ours.errors;
            EXPECT_NEAR(summary(ours, "audio"), 6.0, 0.05 * 6.0) << ours.errors;
        }
        const std::vector<std::string> shown = frameLines(ours.output);
        ASSERT_GE(shown.size(), 2 * kSegmentPictures) << ours.errors;
        EXPECT_EQ(std::vector<std::string>(shown.begin(), shown.begin() + 2 * kSegmentPictures),
                  std::vector<std::string>(whole.begin(), whole.begin() + 2 * kSegmentPictures))
            << ours.errors;
    }
}

// Two HLS streams of two 2 s segments joined in one playlist, the second's times 100 s later,
// with a discontinuity tag between them or without (a bare jump): every picture of both in
// order, each one frame after the one before it, the first after the join too.
TEST_F(MediaPlayTest, TheFirstPictureAfterADiscontinuityOrAJumpFollowsTheLastBeforeIt) {
    std::vector<std::string> later = hls(kH264Aac, false);
    later.insert(later.begin(), {"-output_ts_offset", "100"});
    const std::string first = make("join/a", hls(kH264Aac, false), "index.m3u8");
    const std::string second = make("join/b", later, "index.m3u8");
    std::vector<std::string> expected = digests(framemd5(first).output);
    const std::vector<std::string> after = digests(framemd5(second).output);
    ASSERT_EQ(expected.size(), 100u);
    ASSERT_EQ(after.size(), 100u);
    expected.insert(expected.end(), after.begin(), after.end());
    const std::string segments = "#EXTINF:2.0,\n{r}/s0.ts\n#EXTINF:2.0,\n{r}/s1.ts\n";
    const auto of = [&](const std::string& r) { return std::regex_replace(segments, std::regex("\\{r\\}"), r); };
    for (const bool tagged : {true, false}) {
        SCOPED_TRACE(tagged ? "discontinuity" : "jump");
        const std::string name = tagged ? "discontinuity.m3u8" : "jump.m3u8";
        std::ofstream(s_peers->Root() / "join" / name)
            << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n" << of("a")
            << (tagged ? "#EXT-X-DISCONTINUITY\n" : "") << of("b") << "#EXT-X-ENDLIST\n";
        const ProgramResult ours = play(s_peers->UrlOf("/join/" + name));
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(digests(ours.output), expected) << ours.errors;
        std::vector<long long> times, steps;
        for (const std::string& line : frameLines(ours.output)) {
            times.push_back(std::stoll(line.substr(line.find(',', 3) + 1)));
            steps.push_back((long long)steps.size());
        }
        EXPECT_EQ(times, steps) << ours.errors;
    }
}

}  // namespace

namespace {

// The pictures of a DASH folder as one file: the video's initialisation segment and its chunks
// joined (ffmpeg's DASH reader does not read every MPD its muxer writes whole).
std::string joinedVideo(const std::filesystem::path& dir) {
    std::set<std::string> chunks;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("chunk-stream0-", 0) == 0) chunks.insert(name);
    }
    const std::filesystem::path joined = dir / "video.mp4";
    std::ofstream out(joined, std::ios::binary);
    out << std::ifstream(dir / "init-stream0.m4s", std::ios::binary).rdbuf();
    for (const std::string& name : chunks) out << std::ifstream(dir / name, std::ios::binary).rdbuf();
    return joined.string();
}

struct DashCase {
    const char* name;
    std::vector<std::string> sound;
    std::vector<std::string> output;
};

// DASH with sound as ffmpeg's muxer writes it: its defaults (one key frame in the whole picture
// stream, so one video segment beside two of sound) as a segment list and as a timeline; sound
// that ends before the pictures; two-second segments whose sound ends with a segment of a few
// samples; a numbered template that promises more video segments than were written; B-frames in
// a segment list of two representations. Every picture is shown and the run ends with status 0.
TEST_F(MediaPlayTest, DashWithSoundPlaysEveryPictureInEachAddressing) {
    const std::string sine = "sine=frequency=440:sample_rate=48000";
    const std::vector<std::string> shortSound = {"-f", "lavfi", "-i", sine + ":duration=2"};
    const std::vector<std::string> x264 = {"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-f", "dash"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), x264.begin(), x264.end());
        return more;
    };
    const std::vector<std::string> list = {"-use_template", "0", "-use_timeline", "0"};
    const std::vector<std::string> twoSeconds = {"-g", "25", "-seg_duration", "2"};
    std::vector<std::string> shortList = twoSeconds;
    shortList.insert(shortList.end(), list.begin(), list.end());
    const DashCase cases[] = {
        {"dash_default_list", kSine, with(list)},
        {"dash_default_timeline", kSine, with({})},
        {"dash_short_sound_list", shortSound, with(shortList)},
        {"dash_short_sound_timeline", shortSound, with(twoSeconds)},
        {"dash_two_seconds_timeline", kSine, with(twoSeconds)},
        // Numbered segments of two seconds while the pictures have one key frame (x264's default
        // GOP of 250): the MPD promises video segments that were never written, whose times the
        // one written segment covers.
        {"dash_default_gop_template", kSine, with({"-use_template", "1", "-use_timeline", "0", "-seg_duration", "2"})},
        // B-frames in two representations of one adaptation set, as a segment list: the first
        // picture is shown however far the clock has gone while the decoder starts.
        {"dash_bframes_list_ladder", kSine,
         with({"-map", "0:v", "-map", "0:v", "-map", "1:a", "-bf", "2", "-b:v", "200k", "-g", "25", "-seg_duration",
               "2", "-use_template", "0", "-use_timeline", "0", "-adaptation_sets", "id=0,streams=v id=1,streams=a"})},
    };
    for (const DashCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string url = make(c.name, c.output, "manifest.mpd", c.sound, "8");
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(joinedVideo(s_peers->Root() / c.name));
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
    }
}

}  // namespace

namespace {

// Sound alone in DASH, as a timeline and as a segment list: all of it is played, and the run ends
// with status 0 and no picture.
TEST_F(MediaPlayTest, SoundOnlyDashPlaysWhole) {
    for (const bool list : {false, true}) {
        SCOPED_TRACE(list ? "list" : "timeline");
        std::vector<std::string> output = {"-map", "1:a", "-c:a", "aac", "-f", "dash", "-seg_duration", "2"};
        if (list)
            for (const char* o : {"-use_template", "0", "-use_timeline", "0"}) output.push_back(o);
        const std::string url = make(list ? "dash_sound_list" : "dash_sound_timeline", output, "manifest.mpd");
        const ProgramResult ours = play(url);
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(summary(ours, "frames"), 0);
        const double seconds = std::stod(kSeconds);
        EXPECT_NEAR(summary(ours, "audio"), seconds, 0.05 * seconds) << ours.errors;
    }
}

}  // namespace

namespace {

// H.264 High 4:2:2 and High 4:4:4 pictures are shown as ffmpeg converts them to 4:2:0.
TEST_F(MediaPlayTest, H264InOtherChromaLayoutsIsShownAsFfmpegConvertsIt) {
    for (const char* layout : {"yuv422p", "yuv444p"}) {
        SCOPED_TRACE(layout);
        std::vector<std::string> codecs = kH264Aac;
        codecs.push_back("-pix_fmt");
        codecs.push_back(layout);
        const std::string url = make(std::string("chroma_") + layout, mp4(codecs), "stream.mp4");
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5(url);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(comparable(ours.output), comparable(theirs.output)) << ours.errors;
    }
}

}  // namespace

namespace {

// HLS in fragmented MP4 with the sound in its own fMP4 rendition, whose last segment is a few
// samples long, with and without B-frames (whose last pictures come after the segment's latest
// in its file): every picture, the last segment's too, and status 0.
// HLS fMP4 whose sound is a separate rendition: with and without B-frames; sound at 44.1 kHz,
// whose segments are not the pictures' and whose last, a few samples long, begins at the
// pictures' end; sound that ends two seconds before the pictures. The stream whose segments run
// out first leaves the other to play to its end.
TEST_F(MediaPlayTest, FragmentedMp4WithASeparateSoundRenditionPlaysWhole) {
    struct Case {
        const char* name;
        bool bFrames;
        std::vector<std::string> sound;
    };
    const Case cases[] = {
        {"fmp4_renditions", false, kSine},
        {"fmp4_renditions_bframes", true, kSine},
        {"fmp4_renditions_44k", true, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100"}},
        {"fmp4_renditions_short_sound", false, {"-f", "lavfi", "-t", "6", "-i", "sine=frequency=440:sample_rate=48000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> output = {
            "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-bf", c.bFrames ? "2" : "0",
            "-g", "25", "-c:a", "aac", "-f", "hls", "-hls_time", "2", "-hls_playlist_type", "vod",
            "-hls_segment_type", "fmp4", "-master_pl_name", "master.m3u8", "-var_stream_map",
            "v:0,agroup:aud a:0,agroup:aud", "-hls_segment_filename", "{dir}/s%v_%d.m4s", "-hls_fmp4_init_filename",
            "init_%v.mp4"};
        const std::string url = make(c.name, output, "stream_%v.m3u8", c.sound, "8");
        const std::string master = url.substr(0, url.rfind('/')) + "/master.m3u8";
        const ProgramResult ours = play(master);
        const ProgramResult theirs = framemd5(master);
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(digests(ours.output), digests(theirs.output)) << ours.errors;
    }
}

}  // namespace

namespace {

// A SegmentTimeline with a gap: ffmpeg's three video segments addressed by $Time$, the second
// left out and the third named by its S@t. The segment after the gap is asked for by its own
// time (not the time the durations before it add up to) and every picture of the two is shown;
// pictures alone, and with B-frames in two representations beside sound that plays on over the
// gap, where the pictures keep their times as ffmpeg gives them (the gap is no jump to close).
TEST_F(MediaPlayTest, ATimelineGapIsSkippedByTheExplicitStart) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::vector<std::string> maps;
        std::vector<std::string> codecs;
        int representations;
        bool sound;
    };
    const Case cases[] = {
        {"dash_gap", {"-map", "0:v"}, {}, 1, false},
        {"dash_gap_bframes_sound",
         {"-map", "0:v", "-map", "0:v", "-map", "1:a"},
         {"-bf", "2", "-b:v", "200k", "-c:a", "aac", "-adaptation_sets", "id=0,streams=v id=1,streams=a"},
         2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> output = c.maps;
        for (const char* o : {"-c:v", "libx264", "-preset", "ultrafast", "-g", "25"}) output.push_back(o);
        output.insert(output.end(), c.codecs.begin(), c.codecs.end());
        for (const char* o : {"-f", "dash", "-seg_duration", "2", "-use_template", "1", "-use_timeline", "1"})
            output.push_back(o);
        const std::string url = make(c.name, output, "manifest.mpd", kSine, "6");
        const fs::path dir = s_peers->Root() / c.name;
        std::string mpd = readText(dir / "manifest.mpd");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(mpd, found, std::regex("<S t=\"0\" d=\"([0-9]+)\" r=\"2\" />"))) << mpd;
        const long long d = std::stoll(found[1].str());
        const std::string d1 = std::to_string(d), d2 = std::to_string(2 * d);
        // Every video representation's timeline (the sound's has no such line).
        mpd = std::regex_replace(mpd, std::regex(found[0].str()),
                                 "<S t=\"0\" d=\"" + d1 + "\" /><S t=\"" + d2 + "\" d=\"" + d1 + "\" />");
        // The video representations come first; the sound's keeps its numbers.
        for (int r = 0; r < c.representations; ++r) {
            const size_t number = mpd.find("$Number%05d$");
            ASSERT_NE(number, std::string::npos) << mpd;
            mpd.replace(number, std::strlen("$Number%05d$"), "$Time$");
            const std::string chunk = "chunk-stream" + std::to_string(r) + "-";
            fs::rename(dir / (chunk + "00001.m4s"), dir / (chunk + "0.m4s"));
            fs::remove(dir / (chunk + "00002.m4s"));
            fs::rename(dir / (chunk + "00003.m4s"), dir / (chunk + d2 + ".m4s"));
        }
        std::ofstream(dir / "manifest.mpd") << mpd;
        {
            std::ofstream joined(dir / "video.mp4", std::ios::binary);
            for (const std::string& name : {std::string("init-stream0.m4s"), std::string("chunk-stream0-0.m4s"),
                                            "chunk-stream0-" + d2 + ".m4s"})
                joined << std::ifstream(dir / name, std::ios::binary).rdbuf();
        }
        const ProgramResult ours = play(url);
        const ProgramResult theirs = framemd5((dir / "video.mp4").string());
        ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        if (c.sound)
            EXPECT_EQ(frameLines(ours.output), frameLines(theirs.output)) << ours.errors;
        else
            EXPECT_EQ(digests(ours.output), digests(theirs.output)) << ours.errors;
    }
}

}  // namespace

namespace {

// DASH with many Periods as a server splices programmes: two ffmpeg DASH outputs of one period's
// length, their Periods repeated in turn, each starting where the one before ends, every Period's
// media starting at 0. Every picture of every Period is shown, and no time jump is found at
// the Period starts, also where the Periods are shorter than the jump allowance, and where the
// Periods have pictures alone (no sound position to go on from).
TEST_F(MediaPlayTest, DashWithManyPeriodsShowsEveryPeriodWhole) {
    struct Case {
        const char* name;
        const char* seconds;  // of each Period, one or two segments
        const char* gop;
        int periods;
        bool sound = true;
    };
    for (const Case& c : {Case{"dash_periods", "4", "25", 3}, Case{"dash_short_periods", "0.4", "10", 50},
                          Case{"dash_picture_periods", "2", "25", 3, false}}) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path dir = s_peers->Root() / c.name;
        std::vector<std::string> periodMpds;
        std::vector<std::vector<std::string>> periodDigests;
        for (const std::string programme : {"p1", "p2"}) {
            std::vector<std::string> output = {
                "-c:v", "libx264", "-preset", "ultrafast", "-g", c.gop, "-c:a", "aac", "-f", "dash",
                "-seg_duration", c.seconds, "-init_seg_name", programme + "-init-$RepresentationID$.m4s",
                "-media_seg_name", programme + "-chunk-$RepresentationID$-$Number%05d$.m4s"};
            if (!c.sound) output.insert(output.begin(), {"-map", "0:v"});
            make(c.name, output, programme + ".mpd", kSine, c.seconds);
            periodMpds.push_back(readText(dir / (programme + ".mpd")));
            std::set<std::string> chunks;
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind(programme + "-chunk-0-", 0) == 0) chunks.insert(name);
            }
            const std::filesystem::path joined = dir / (programme + "-video.mp4");
            {
                std::ofstream out(joined, std::ios::binary);
                out << std::ifstream(dir / (programme + "-init-0.m4s"), std::ios::binary).rdbuf();
                for (const std::string& name : chunks) out << std::ifstream(dir / name, std::ios::binary).rdbuf();
            }
            const ProgramResult theirs = framemd5(joined.string());
            ASSERT_EQ(theirs.exit_code, 0) << theirs.Describe();
            periodDigests.push_back(digests(theirs.output));
        }
        const double length = std::stod(c.seconds);
        std::string periods;
        std::vector<std::string> expected;
        for (int i = 0; i < c.periods; ++i) {
            const std::string& mpd = periodMpds[size_t(i % 2)];
            const size_t from = mpd.find("<Period");
            const size_t to = mpd.find("</Period>");
            ASSERT_TRUE(from != std::string::npos && to != std::string::npos) << mpd;
            std::string period = mpd.substr(from, to + std::strlen("</Period>") - from);
            char opening[64];
            std::snprintf(opening, sizeof opening, "<Period id=\"%d\" start=\"PT%.3fS\">", i, i * length);
            period.replace(0, period.find('>') + 1, opening);
            periods += period + "\n";
            expected.insert(expected.end(), periodDigests[size_t(i % 2)].begin(), periodDigests[size_t(i % 2)].end());
        }
        std::string mpd = periodMpds[0];
        mpd.replace(mpd.find("<Period"), mpd.find("</Period>") + std::strlen("</Period>") - mpd.find("<Period"),
                    periods);
        char total[64];
        std::snprintf(total, sizeof total, "mediaPresentationDuration=\"PT%.3fS\"", c.periods * length);
        mpd = std::regex_replace(mpd, std::regex("mediaPresentationDuration=\"[^\"]*\""), total);
        std::ofstream(dir / "manifest.mpd") << mpd;
        const ProgramResult ours = play(s_peers->UrlOf(std::string("/") + c.name + "/manifest.mpd"));
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(digests(ours.output), expected) << ours.errors;
        EXPECT_EQ(summary(ours, "warnings"), 0) << ours.errors;
    }
}

}  // namespace

namespace {

// An ID3 tag with the packed-audio timestamp frame: the 33-bit MPEG time of the segment's first
// sample in an 8-byte PRIV frame.
std::string timestampTag(int64_t ticks90k) {
    const std::string owner = std::string("com.apple.streaming.transportStreamTimestamp") + '\0';
    std::string body = owner;
    for (int shift = 56; shift >= 0; shift -= 8) body += char((ticks90k >> shift) & 0xFF);
    const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
    };
    const std::string frame = "PRIV" + be32(uint32_t(body.size())) + std::string(2, '\0') + body;
    const uint32_t n = uint32_t(frame.size());
    const std::string syncsafe{char((n >> 21) & 0x7F), char((n >> 14) & 0x7F), char((n >> 7) & 0x7F), char(n & 0x7F)};
    return std::string("ID3\x04\x00\x00", 6) + syncsafe + frame;
}

// The length of the audio frame at p (its bytes checked by the caller), 0 when no frame starts
// there: an ADTS frame, or an MPEG-1 Layer III frame (its bit rates in kbit/s).
size_t adtsFrameLength(const uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
    return size_t((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
}
size_t mp3FrameLength(const uint8_t* p) {
    static constexpr int kKbps[15] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
    static constexpr int kRates[3] = {44100, 48000, 32000};
    if (p[0] != 0xFF || (p[1] & 0xFE) != 0xFA) return 0;
    const int bitrate = p[2] >> 4;
    const int rate = (p[2] >> 2) & 3;
    if (bitrate == 0 || bitrate == 15 || rate == 3) return 0;
    return size_t(144 * kKbps[bitrate] * 1000 / kRates[rate] + ((p[2] >> 1) & 1));
}

struct PackedAudioCase {
    const char* name;
    const char* extension;            // of the segments: ffmpeg's reader allows only the usual ones
    std::vector<std::string> encode;  // codec and muxer of the raw stream
    size_t (*frameLength)(const uint8_t*);
    int frameSamples;
    int framesPerSegment;  // about two seconds
};

// Packed-audio HLS: ffmpeg's raw stream (ADTS; MP3, whose sync word differs from ADTS's only in
// its layer bits) cut at frame boundaries into segments, each beginning with its timestamp tag.
// All of the sound is played, status 0.
TEST_F(MediaPlayTest, PackedAudioHlsPlaysWhole) {
    constexpr int kSampleRate = 48000;
    constexpr int64_t kMpegClock = 90000;
    const PackedAudioCase cases[] = {
        {"packed_audio", ".aac", {"-c:a", "aac", "-f", "adts"}, adtsFrameLength, 1024, 94},
        {"packed_mp3", ".mp3",
         {"-c:a", "libmp3lame", "-b:a", "64k", "-f", "mp3", "-write_xing", "0", "-id3v2_version", "0"},
         mp3FrameLength, 1152, 83},
    };
    for (const PackedAudioCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options = {"-map", "1:a"};
        options.insert(options.end(), c.encode.begin(), c.encode.end());
        make(c.name, options, std::string("all") + c.extension);
        const std::filesystem::path dir = s_peers->Root() / c.name;
        const std::string raw = readText(dir / (std::string("all") + c.extension));
        std::vector<std::pair<size_t, size_t>> frames;  // offset, length
        for (size_t at = 0; at + 7 <= raw.size();) {
            const size_t length = c.frameLength(reinterpret_cast<const uint8_t*>(raw.data() + at));
            ASSERT_GT(length, 7u) << "no frame at " << at;
            frames.emplace_back(at, length);
            at += length;
        }
        std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (size_t first = 0, n = 0; first < frames.size(); first += size_t(c.framesPerSegment), ++n) {
            const size_t end = std::min(frames.size(), first + size_t(c.framesPerSegment));
            const std::string name = "s" + std::to_string(n) + c.extension;
            std::ofstream out(dir / name, std::ios::binary);
            out << timestampTag(int64_t(first) * c.frameSamples * kMpegClock / kSampleRate);
            out << raw.substr(frames[first].first, frames[end - 1].first + frames[end - 1].second - frames[first].first);
            char info[64];
            std::snprintf(info, sizeof info, "#EXTINF:%.6f,\n", double(end - first) * c.frameSamples / kSampleRate);
            playlist += info + name + "\n";
        }
        playlist += "#EXT-X-ENDLIST\n";
        std::ofstream(dir / "index.m3u8") << playlist;
        const std::string url = s_peers->UrlOf(std::string("/") + c.name + "/index.m3u8");
        const ProgramResult probe =
            RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", url}, kRunLimit);
        ASSERT_EQ(probe.exit_code, 0) << probe.Describe();
        const double seconds = std::stod(probe.output);
        const ProgramResult ours = play(url);
        EXPECT_EQ(ours.exit_code, 0) << ours.Describe();
        EXPECT_EQ(summary(ours, "frames"), 0);
        EXPECT_NEAR(summary(ours, "audio"), seconds, 0.02 * seconds) << ours.errors;
    }
}

}  // namespace

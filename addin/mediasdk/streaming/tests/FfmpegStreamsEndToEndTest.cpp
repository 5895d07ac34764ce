// Whole playback of streams unlike the peers' own: x264 with B-frames and 48 kHz AAC, in the
// layouts ffmpeg writes them (progressive MP4 with the movie box first or last, DASH with two
// video representations or with segment lists, an MP4 cut with an edit list), played from nginx
// through streamer, demuxers, threaded decoder and presenter into the null outputs and held
// against ffmpeg's framemd5; and damaged progressive files, which end as failures.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "PlaybackPipeline.h"
#include "mediasdk/playback/testing/PlaybackPeers.h"
#include "testpeers/runprogram.h"

using namespace mediasdk;

using quenth::testpeers::PlaybackPeers;
using quenth::testpeers::StreamFacts;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kProgressiveKind = 4;
constexpr int32_t kDashKind = 5;
constexpr int kSeconds = 6;

// testsrc2 and a sine at 48 kHz, x264 with two B-frames between references and a key frame
// every second, AAC.
std::vector<std::string> encode(int seconds) {
    std::vector<std::string> a = {"/usr/bin/ffmpeg",
                                  "-hide_banner",
                                  "-loglevel",
                                  "error",
                                  "-y",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "testsrc2=size=160x90:rate=25",
                                  "-f",
                                  "lavfi",
                                  "-i",
                                  "sine=frequency=440:sample_rate=48000",
                                  "-t",
                                  std::to_string(seconds)};
    for (const char* s :
         {"-c:v", "libx264", "-preset",     "veryfast", "-bf",           "2", "-threads", "1",   "-pix_fmt", "yuv420p",
          "-g",   "25",      "-keyint_min", "25",       "-sc_threshold", "0", "-c:a",     "aac", "-b:a",     "64k"})
        a.push_back(s);
    return a;
}

std::string runTool(const std::vector<std::string>& arguments) {
    const quenth::testpeers::ProgramResult r = quenth::testpeers::RunProgram(arguments, std::chrono::seconds(120));
    return r.exit_code == 0 ? std::string() : r.Describe();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

uint32_t readU32(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

void writeU32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char(v >> (24 - 8 * i));
}

class FfmpegStreamsEndToEndTest : public PlaybackPipelineTest {
public:
    static fs::path folder() { return s_peers->Root() / "ffmpeg"; }
    static std::string url(const std::string& name) { return s_peers->UrlOf("/ffmpeg/" + name); }

    // Writes a stream once per run; the answer is ffmpeg's complaint, empty when it was written.
    static std::string make(const std::string& name, const std::vector<std::string>& output) {
        if (s_made.count(name) != 0) return s_made[name];
        fs::create_directories(folder() / fs::path(name).parent_path());
        std::vector<std::string> a = encode(kSeconds);
        a.insert(a.end(), output.begin(), output.end());
        a.push_back((folder() / name).string());
        return s_made[name] = runTool(a);
    }

protected:
    static void SetUpTestSuite() { s_peers = new PlaybackPeers(); }
    static void TearDownTestSuite() {
        delete s_peers;
        s_peers = nullptr;
        // The streams were written under this suite's server folder, which goes with it.
        s_made.clear();
    }
    void SetUp() override {
        QUENTH_START_PEER(s_peers->Start());
        buildPipeline();
    }

    ::testing::AssertionResult load(const std::string& name, int32_t kind) {
        const size_t before = streamerEvents.loadedCopy().size();
        const int32_t answer = streamer->load(url(name), kind, 16, 0);
        if (answer != kAsyncOperationInProgress) return ::testing::AssertionFailure() << "load answered " << answer;
        streamerEvents.awaitLoaded(before + 1);
        const auto loaded = streamerEvents.loadedCopy().back();
        if (loaded.first != kSuccess) return ::testing::AssertionFailure() << loaded.second;
        return ::testing::AssertionSuccess();
    }

    // Plays a stream whole: the frames ffmpeg shows, each once, in order and spaced like
    // ffmpeg's, no fatal status, and about the sound's length pulled.
    void playLikeFfmpeg(const std::string& name, int32_t kind, const char* reference) {
        const StreamFacts facts = PlaybackPeers::Probe(url(reference != nullptr ? reference : name));
        ASSERT_FALSE(facts.frames.empty());
        ASSERT_TRUE(load(name, kind));
        ASSERT_EQ(presenter->play(), kResultSuccess);
        ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end of content";
        for (const auto& st : streamerEvents.statusCopy()) EXPECT_FALSE(st.fatal) << st.code << " " << st.detail;
        const std::vector<NullVideoOutput::ShownFrame> shown = video.frames();
        std::string missing;
        size_t at = 0;
        for (size_t i = 0; i < facts.frames.size(); ++i)
            if (at < shown.size() && shown[at].digest == facts.frames[i].digest)
                ++at;
            else
                missing += std::to_string(i) + " ";
        ASSERT_EQ(shown.size(), facts.frames.size()) << "not shown as ffmpeg shows them: " << missing;
        for (size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].digest, facts.frames[i].digest) << i;
            if (i != 0) EXPECT_EQ(shown[i].time - shown[0].time, facts.frames[i].timeNs - facts.frames[0].timeNs) << i;
        }
        // The output's rate may differ from the stream's: its played time is the sound's length.
        EXPECT_NEAR(double(audio.playedTime()) / 1e9, facts.duration, 0.05 * facts.duration);
    }

    static PlaybackPeers* s_peers;
    static std::map<std::string, std::string> s_made;
};

PlaybackPeers* FfmpegStreamsEndToEndTest::s_peers = nullptr;
std::map<std::string, std::string> FfmpegStreamsEndToEndTest::s_made;

// The writers of the streams played whole; each answers ffmpeg's complaint, empty when written.
std::string writeFaststart() {
    return FfmpegStreamsEndToEndTest::make("bframes_faststart.mp4", {"-movflags", "+faststart"});
}
std::string writeMoovLast() { return FfmpegStreamsEndToEndTest::make("bframes_moovlast.mp4", {}); }
// Composition offsets of version 1, the B-frames' negative: the pictures show at decode time minus
// the reordering delay, with no edit list to take it back.
std::string writeNegativeOffsets() {
    return FfmpegStreamsEndToEndTest::make("bframes_negative_cts.mp4",
                                           {"-movflags", "+faststart+negative_cts_offsets"});
}
// Two video representations of the same pictures and one of sound.
std::string writeRepresentations() {
    return FfmpegStreamsEndToEndTest::make("reps/manifest.mpd",
                                           {"-map", "0:v", "-map", "0:v", "-map", "1:a", "-f", "dash", "-seg_duration",
                                            "2", "-use_template", "1", "-use_timeline", "0"});
}
// ffmpeg's DASH reader does not read its own segment lists whole: what they hold is held against
// the representations' segments joined after their init segments and muxed into one file.
std::string writeSegmentList() {
    const fs::path folder = FfmpegStreamsEndToEndTest::folder() / "list";
    std::string error = FfmpegStreamsEndToEndTest::make(
        "list/manifest.mpd", {"-f", "dash", "-seg_duration", "2", "-use_template", "0", "-use_timeline", "0"});
    for (int stream = 0; error.empty() && stream < 2; ++stream) {
        const std::string id = "stream" + std::to_string(stream);
        std::string joined = readFile(folder / ("init-" + id + ".m4s"));
        for (int n = 1; fs::exists(folder / ("chunk-" + id + "-0000" + std::to_string(n) + ".m4s")); ++n)
            joined += readFile(folder / ("chunk-" + id + "-0000" + std::to_string(n) + ".m4s"));
        writeFile(folder / (id + ".mp4"), joined);
    }
    if (error.empty())
        error = runTool({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                         (folder / "stream0.mp4").string(), "-i", (folder / "stream1.mp4").string(), "-c", "copy",
                         (folder / "reference.mp4").string()});
    return error;
}
// A copy cut from 1.5 s, between key frames: the file starts at the key frame before the cut and
// its edit lists start the presentation at the cut.
std::string writeCut() {
    const fs::path folder = FfmpegStreamsEndToEndTest::folder() / "edit";
    std::string error = FfmpegStreamsEndToEndTest::make("edit/source.mp4", {"-movflags", "+faststart"});
    if (error.empty())
        error = runTool({"/usr/bin/ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-ss", "1.5", "-i",
                         (folder / "source.mp4").string(), "-t", "3", "-c", "copy", "-movflags", "+faststart",
                         (folder / "cut.mp4").string()});
    return error;
}
// The cut with its video edit shortened to 2 s: the frames after the edit's end are in the file
// but not in the presentation.
std::string writeCutEnd() {
    const fs::path folder = FfmpegStreamsEndToEndTest::folder() / "edit";
    if (std::string error = writeCut(); !error.empty()) return error;
    std::string bytes = readFile(folder / "cut.mp4");
    // The first track is the video; its edit's duration is in the movie's timescale (ms).
    const size_t elst = bytes.find("elst");
    if (elst == std::string::npos || bytes[elst + 4] != 0 || readU32(bytes, elst + 12) <= 2000)
        return "no 32-bit video edit longer than 2 s";
    writeU32(bytes, elst + 12, 2000);
    writeFile(folder / "cut_end.mp4", bytes);
    return "";
}

struct StreamCase {
    const char* name;
    const char* file;
    std::string (*write)();
    int32_t kind;
    const char* reference = nullptr;  // what ffmpeg reads in its place; null: the stream itself
};

class FfmpegStreamsPlayed : public FfmpegStreamsEndToEndTest, public ::testing::WithParamInterface<StreamCase> {};

// With B-frames the last frame in presentation order is decoded before the two that show before
// it and refer to it; segment lists name each segment's URL; an edit list says which of the
// file's frames make the presentation.
TEST_P(FfmpegStreamsPlayed, EveryFrameFfmpegShowsIsShownOnceAndTheEndIsReported) {
    ASSERT_EQ(GetParam().write(), "");
    playLikeFfmpeg(GetParam().file, GetParam().kind, GetParam().reference);
}

const StreamCase kStreams[] = {
    {"faststart", "bframes_faststart.mp4", writeFaststart, kProgressiveKind},
    {"moovLast", "bframes_moovlast.mp4", writeMoovLast, kProgressiveKind},
    {"negativeCompositionOffsets", "bframes_negative_cts.mp4", writeNegativeOffsets, kProgressiveKind},
    {"dashRepresentations", "reps/manifest.mpd", writeRepresentations, kDashKind},
    {"dashSegmentList", "list/manifest.mpd", writeSegmentList, kDashKind, "list/reference.mp4"},
    {"editListStart", "edit/cut.mp4", writeCut, kProgressiveKind},
    {"editListStartAndEnd", "edit/cut_end.mp4", writeCutEnd, kProgressiveKind},
};

// The B-frame file damaged: the answer is the damaged bytes, empty when the file was not written.
std::string damaged(const char* how) {
    if (!writeFaststart().empty()) return "";
    const std::string whole = readFile(FfmpegStreamsEndToEndTest::folder() / "bframes_faststart.mp4");
    const size_t moov = whole.find("moov");
    const size_t stbl = whole.find("stbl", moov);
    if (moov == std::string::npos || moov < 4 || stbl == std::string::npos) return "";
    const size_t moovEnd = moov - 4 + readU32(whole, moov - 4);
    const size_t mdat = whole.find("mdat", moovEnd);
    if (moovEnd >= whole.size() || mdat == std::string::npos) return "";
    const std::string kind = how;
    if (kind == "moovOnly") return whole.substr(0, moovEnd);
    if (kind == "truncated") return whole.substr(0, mdat + (whole.size() - mdat) / 2);
    std::string garbled = whole;
    for (size_t i = stbl + 4; i < stbl + 400 && i < moovEnd; ++i) garbled[i] = char(0xA5 ^ (i * 7));
    return garbled;
}

class DamagedFiles : public FfmpegStreamsEndToEndTest, public ::testing::WithParamInterface<const char*> {};

// A progressive file whose movie box tables are overwritten, a movie box with nothing after it,
// a file cut short in its media: each ends as a failure (the load fails, or a fatal status comes
// before the playback ends), never as a plain end.
TEST_P(DamagedFiles, EndAsAFailure) {
    const std::string bytes = damaged(GetParam());
    ASSERT_FALSE(bytes.empty());
    const std::string name = std::string("damaged_") + GetParam() + ".mp4";
    writeFile(folder() / name, bytes);
    ASSERT_EQ(streamer->load(url(name), kProgressiveKind, 16, 0), kAsyncOperationInProgress);
    streamerEvents.awaitLoaded(1);
    if (streamerEvents.loadedCopy().back().first != kSuccess) return;  // refused at load, and told so
    ASSERT_EQ(presenter->play(), kResultSuccess);
    ASSERT_TRUE(events.waitFor("play:" + std::to_string(kPlayEnded))) << "no end";
    bool fatal = false;
    for (const auto& st : streamerEvents.statusCopy()) fatal = fatal || st.fatal;
    EXPECT_TRUE(fatal) << "ended as a normal playback, " << video.frames().size() << " frames shown";
}

INSTANTIATE_TEST_SUITE_P(Ffmpeg, DamagedFiles, ::testing::Values("garbled", "moovOnly", "truncated"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Ffmpeg, FfmpegStreamsPlayed, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

}  // namespace

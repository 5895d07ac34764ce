// MPDs written by FFmpeg's dash muxer: every segment the addressing names is a file it wrote.
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/dash/DASHPeriod.h"
#include "mediasdk/manifest/dash/MPDXmlTokenizer.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"
#include "testpeers/npmoracle.h"
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

namespace {
const uint8_t kNoReferences[] = {0};
constexpr int64_t kSecond = 1000000000;

// Serves file:// URLs from the disk.
class DiskFetcher : public PlaylistFetcher {
public:
    int32_t fetchWhole(const kernel::UTF8String& url, bool, FetchResult* out) override {
        const std::string text(url.c_str(), size_t(url.length()));
        if (text.rfind("file://", 0) != 0) return kStatusFileNotFound;
        std::ifstream in(text.substr(7), std::ios::binary);
        if (!in) return kStatusFileNotFound;
        std::stringstream body;
        body << in.rdbuf();
        const std::string bytes = body.str();
        out->data.assign(bytes.begin(), bytes.end());
        return kStatusSuccess;
    }
};

class DiskSource : public FakeStreamSource {
public:
    PlaylistFetcher* fileLoader() override { return &disk; }
    DiskFetcher disk;
};

std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

class DASHFfmpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        char pattern[] = "/tmp/dashffmpegXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (folder.empty()) return;
        // A live muxer this test started ends by itself after eight seconds; stop it sooner.
        const std::string pid = folder + "/ffmpeg.pid";
        std::system(("test -f " + pid + " && kill $(cat " + pid + ") 2>/dev/null").c_str());
        std::system(("rm -rf " + folder).c_str());
    }
    void write(const std::string& options) {
        const std::string command = "cd " + folder +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -c:v libx264 -preset "
                                    "ultrafast -g 25 -c:a aac -b:a 64k -f dash -seg_duration 2 " +
                                    options + " manifest.mpd";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(folder + "/manifest.mpd");
        std::stringstream body;
        body << in.rdbuf();
        mpd = body.str();
    }
    // The first Period of the MPD.
    int32_t parsePeriod() {
        context.effectiveURL = kernel::UTF8String::fromCString(("file://" + folder + "/manifest.mpd").c_str());
        tokenizer.collapseWhitespace = true;
        tokenizer.open(mpd.data(), false, true, true, int32_t(mpd.size()));
        XmlToken token;
        while (tokenizer.next(&token, kNoReferences) == 0)
            if (token.kind == kXmlElement && std::string(token.name, token.nameLength) == "Period")
                return period.parse(context, &tokenizer, &token, 1);
        return -100;
    }
    // Every segment of every representation, the initialization one too, is a file on disk.
    void expectFiles(int64_t periodDuration) { expectFilesOf(period, context, periodDuration, 2); }
    static void expectFilesOf(const DASHPeriod& period, const DASHParseContext& context, int64_t periodDuration,
                              uint32_t sets) {
        ASSERT_EQ(period.adaptationSets.count(), sets);
        for (uint32_t i = 0; i < period.adaptationSets.count(); ++i) {
            const DASHAdaptationSet* set = period.adaptationSets[i];
            for (uint32_t r = 0; r < set->representations.count(); ++r) {
                const DASHRepresentation* rep = set->representations[r];
                const int64_t count = rep->segmentInfo.segmentCount(periodDuration);
                EXPECT_GE(count, 2);
                for (int64_t n = -1; n < count; ++n) {
                    kernel::UTF8String url;
                    int64_t start = 0;
                    int64_t length = 0;
                    ASSERT_TRUE(rep->segmentInfo.segmentURL(n, &url, rep->id, rep->bandwidth, &start, &length)) << n;
                    const std::string path = str(set->resolveURL(context, url)).substr(7);
                    struct stat st {};
                    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
                    int64_t s = 0;
                    int64_t e = 0;
                    if (n >= 0) {
                        ASSERT_TRUE(rep->segmentInfo.segmentTimeRange(n, &s, &e)) << n;
                        EXPECT_GT(e, s);
                    }
                }
            }
        }
    }

    std::string folder;
    std::string mpd;
    DASHParseContext context;
    MPDXmlTokenizer tokenizer;
    DASHPeriod period;
};
}  // namespace

TEST_F(DASHFfmpegTest, TemplateWithTimeline) {
    write("-use_template 1 -use_timeline 1");
    ASSERT_EQ(parsePeriod(), kStatusSuccess) << mpd;
    expectFiles(6000000000);
    EXPECT_NE(period.adaptationSets[0]->representations[0]->segmentInfo.segmentTemplate->timeline, nullptr);
}

TEST_F(DASHFfmpegTest, TemplateWithNumber) {
    write("-use_template 1 -use_timeline 0");
    ASSERT_EQ(parsePeriod(), kStatusSuccess) << mpd;
    // The MPD's own duration is on the MPD element; six seconds were written.
    expectFiles(6000000000);
}

// The whole MPD through the manifest: every addressing mode the muxer writes, a sliding window too.
TEST_F(DASHFfmpegTest, WholeMPDThroughTheManifest) {
    const struct {
        const char* options;
        int32_t firstNumber;
    } cases[] = {
        {"-use_template 1 -use_timeline 1", 1},
        {"-use_template 1 -use_timeline 0", 1},
        {"-use_template 0", 1},
        {"-use_template 1 -use_timeline 1 -window_size 2 -extra_window_size 0", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::system(("rm -f " + folder + "/*").c_str());
        write(c.options);
        DiskSource source;
        const std::string url = "file://" + folder + "/manifest.mpd";
        DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
        manifest.addRef();  // the test's own, so that the periods' releases never reach zero
        ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess) << mpd;
        EXPECT_FALSE(manifest.dynamic());
        EXPECT_EQ(manifest.duration(), 6 * kSecond);
        ASSERT_EQ(manifest.periods().count(), 1u);
        EXPECT_EQ(manifest.targetDuration(), 2 * kSecond);
        EXPECT_EQ(str(*manifest.baseURLs()[0]), url);
        DASHPeriod& p = *manifest.periods()[0];
        EXPECT_EQ(p.trackLists()->video.count(), 1u);
        EXPECT_EQ(p.trackLists()->audio.count(), 1u);
        DASHParseContext context;
        context.effectiveURL = manifest.mpdURL();
        const DASHRepresentation* video = p.adaptationSets[0]->representations[0];
        if (const auto& t = video->segmentInfo.segmentTemplate) EXPECT_EQ(t->startNumber, c.firstNumber);
        // A window names only the segments still in it.
        expectFilesOf(p, context, c.firstNumber == 1 ? 6 * kSecond : 4 * kSecond, 2);
        manifest.destroyPeriods();
    }
}

namespace {
std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream body;
    body << in.rdbuf();
    return body.str();
}

// Waits for what the muxer writes (or for the time its window moves on), at most a deadline far
// beyond the muxer's own pace.
template <typename F>
bool waitFor(F condition) {
    return quenth::testpeers::PollUntil(condition, std::chrono::seconds(60));
}
}  // namespace

// The muxer writes a live MPD in real time; a reload after its update period merges the moved window.
TEST_F(DASHFfmpegTest, LiveMPDRefreshesAndMerges) {
    const std::string command = "cd " + folder +
                                " && (ffmpeg -hide_banner -loglevel error -re -f lavfi -i "
                                "testsrc=size=160x90:rate=25 -t 8 -c:v libx264 -preset ultrafast -g 25 -f dash "
                                "-seg_duration 1 -window_size 3 -extra_window_size 100 -use_timeline 1 manifest.mpd "
                                "& echo $! > ffmpeg.pid)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string path = folder + "/manifest.mpd";
    // Two written segments in a dynamic MPD.
    ASSERT_TRUE(waitFor([&] {
        const std::string text = readFile(path);
        return text.find("type=\"dynamic\"") != std::string::npos && text.find("r=\"1\"") != std::string::npos;
    }));
    DiskSource source;
    const std::string url = "file://" + path;
    DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
    manifest.addRef();
    ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess);
    ASSERT_TRUE(manifest.dynamic());
    EXPECT_EQ(manifest.minimumUpdatePeriod(), kSecond);
    const std::string first = readFile(path);
    const int64_t firstDuration = manifest.duration();
    ASSERT_TRUE(waitFor([&] { return readFile(path) != first; }));
    ASSERT_TRUE(waitFor([&] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return int64_t(ts.tv_sec) * kSecond + ts.tv_nsec > manifest.fetchTime() + manifest.minimumUpdatePeriod();
    }));
    bool changed = false;
    ASSERT_EQ(manifest.refresh(&changed, nullptr, nullptr), kStatusSuccess);
    EXPECT_TRUE(changed);
    EXPECT_GT(manifest.duration(), firstDuration);
    ASSERT_EQ(manifest.periods().count(), 1u);
    const DASHPeriod& p = *manifest.periods()[0];
    DASHParseContext context;
    context.effectiveURL = manifest.mpdURL();
    const DASHRepresentation* rep = p.adaptationSets[0]->representations[0];
    const int64_t count = rep->segmentInfo.segmentCount(0);
    EXPECT_GE(count, 2);
    int64_t lastEnd = -1;
    for (int64_t n = 0; n < count; ++n) {
        kernel::UTF8String segment;
        int64_t a = 0;
        int64_t b = 0;
        if (!rep->segmentInfo.segmentURL(n, &segment, rep->id, rep->bandwidth, &a, &b)) continue;
        const std::string file = str(p.adaptationSets[0]->resolveURL(context, segment)).substr(7);
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
        int64_t s = 0;
        int64_t e = 0;
        if (!rep->segmentInfo.segmentTimeRange(n, &s, &e)) continue;
        if (lastEnd >= 0) EXPECT_EQ(s, lastEnd) << n;  // no gap and no repeat
        lastEnd = e;
    }
    manifest.destroyPeriods();
}

namespace {
std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    return body.str();
}

uint64_t bigEndian(const std::string& bytes, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// The base media decode time of the first fragment at or after `from`, -1 without one.
int64_t tfdtOf(const std::string& bytes, size_t from) {
    const size_t at = bytes.find("tfdt", from);
    if (at == std::string::npos || at + 16 > bytes.size()) return -1;
    const bool wide = bytes[at + 4] == 1;
    return int64_t(bigEndian(bytes, at + 8, wide ? 8 : 4));
}

// The track's timescale (mdhd) and the media time its edit list starts at (elst; the audio
// encoder's priming samples), from an initialization segment.
struct TrackTiming {
    uint32_t timescale = 0;
    int64_t editStart = 0;
};
TrackTiming timingOf(const std::string& init) {
    TrackTiming t;
    const size_t mdhd = init.find("mdhd");
    if (mdhd != std::string::npos && mdhd + 32 <= init.size())
        t.timescale = uint32_t(bigEndian(init, mdhd + (init[mdhd + 4] == 1 ? 24 : 16), 4));
    const size_t elst = init.find("elst");
    if (elst != std::string::npos && elst + 28 <= init.size()) {
        const bool wide = init[elst + 4] == 1;
        if (bigEndian(init, elst + 8, 4) != 0)
            t.editStart = int64_t(bigEndian(init, elst + 12 + (wide ? 8 : 4), wide ? 8 : 4));
    }
    return t;
}

// What a player fetches: every fragment of the period from its start to its end.
struct Fetched {
    std::string url;
    std::string init;
    int64_t rangeStart = 0;
    int64_t rangeLength = kNoTime;
    int64_t initStart = 0;
    int64_t initLength = kNoTime;
    int64_t time = 0;
    int64_t duration = 0;
    bool audio = false;
};

std::vector<Fetched> walk(DASHPeriod& period, bool* lastSeen) {
    std::vector<Fetched> out;
    int64_t position = 0;
    EXPECT_EQ(period.seek(period.start, &position, 0, 0, 0), kStatusSuccess);
    *lastSeen = false;
    for (int guard = 0; guard < 64; ++guard) {
        FragmentRequest request;
        EXPECT_EQ(period.nextFragment(&request, 0, 0), kStatusSuccess);
        EXPECT_FALSE(*lastSeen) << "a fragment after the last one";
        *lastSeen = request.last;
        for (int32_t i = 0; i < request.fragment->itemCount(); ++i) {
            Fetched f;
            f.url = str(request.fragment->url(i));
            int64_t a = 0;
            int64_t b = 0;
            f.init = str(request.fragment->initRange(i, &f.initStart, &f.initLength));
            EXPECT_EQ(request.fragment->byteRange(i, &f.rangeStart, &f.rangeLength), kStatusSuccess);
            f.time = request.fragment->segmentStartTime(i);
            const DASHAdaptationSet* set = period.slot(uint32_t(i)).set;
            const DASHRepresentation* r = set->currentRepresentation;
            if (r->timeRange(r->segmentNumber, &a, &b)) f.duration = b - a;
            f.audio = (set->mediaKinds & kDASHAudio) != 0;
            out.push_back(f);
        }
        uint32_t switched = 0;
        bool highSAP = false;
        if (period.advance(3, 0, 1, &switched, &highSAP, nullptr) == kStatusEndOfPeriod) break;
    }
    return out;
}

// Each fetched URL is a file the muxer wrote, starting with a fragment whose decode time, as
// presented after the track's edit list, is the time the period gave (to a microsecond: each
// segment's length converts on its own).
void expectWrittenFragments(const std::vector<Fetched>& fetched, const std::string& videoURLPart,
                            bool checkAudioTimes) {
    for (const Fetched& f : fetched) {
        SCOPED_TRACE(f.url);
        ASSERT_EQ(f.url.rfind("file://", 0), 0u);
        const std::string bytes = readBytes(f.url.substr(7));
        ASSERT_FALSE(bytes.empty());
        struct stat st {};
        EXPECT_EQ(stat(f.init.substr(7).c_str(), &st), 0) << f.init;
        if (!checkAudioTimes && f.url.find(videoURLPart) == std::string::npos) continue;
        const int64_t tfdt = tfdtOf(bytes, size_t(f.rangeStart));
        ASSERT_GE(tfdt, 0);
        const TrackTiming timing = timingOf(readBytes(f.init.substr(7)));
        ASSERT_NE(timing.timescale, 0u);
        const int64_t presented = std::max<int64_t>(tfdt - timing.editStart, 0);
        const int64_t written = int64_t(__int128(presented) * kSecond / timing.timescale);
        EXPECT_LE(std::llabs(written - f.time), 1000) << written << " vs " << f.time;
    }
}
}  // namespace

// A player's walk through the period fetches each written segment once, at the muxer's times.
TEST_F(DASHFfmpegTest, PeriodFetchesEverySegmentAtItsTime) {
    const struct {
        const char* options;
        bool audioTimes;  // a $Number$ template or a list gives audio its nominal length
        const char* video;
    } cases[] = {
        {"-use_template 1 -use_timeline 1", true, "stream0"},
        {"-use_template 1 -use_timeline 0", false, "stream0"},
        {"-single_file 1 -global_sidx 1", false, "stream0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        std::system(("rm -f " + folder + "/*").c_str());
        write(c.options);
        DiskSource source;
        const std::string url = "file://" + folder + "/manifest.mpd";
        DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
        manifest.addRef();
        ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess) << mpd;
        DASHPeriod& p = *manifest.periods()[0];
        bool last = false;
        const std::vector<Fetched> fetched = walk(p, &last);
        EXPECT_TRUE(last);
        // Three segments of video and of audio, none twice.
        ASSERT_EQ(fetched.size(), 6u);
        std::set<std::pair<std::string, int64_t>> distinct;
        for (const Fetched& f : fetched) distinct.insert({f.url, f.rangeStart});
        EXPECT_EQ(distinct.size(), 6u);
        expectWrittenFragments(fetched, c.video, c.audioTimes);
        manifest.destroyPeriods();
    }
}

namespace {
namespace fs = std::filesystem;

// mpd-parser, installed from the checked-in lockfile once per build folder.
fs::path installedOracle() {
    const fs::path from = fs::path(std::getenv("QUENTH_SOURCE_DIR")) / "addin/mediasdk/manifest/dash/tests/oracle";
    const fs::path to = fs::current_path() / "mpd-oracle";
    const auto r = quenth::testpeers::InstallNpmOracle(from, to, {"package.json", "package-lock.json", "segments.mjs"},
                                                       "node_modules/mpd-parser/package.json");
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    return to;
}

// The oracle's tracks: the main playlist, then the audio ones.
Json::Value oracleTracks(const std::string& mpdPath) {
    const fs::path oracle = installedOracle();
    const auto r = quenth::testpeers::RunProgram(
        {"/usr/bin/node", (oracle / "segments.mjs").string(), mpdPath, "file://" + mpdPath}, std::chrono::seconds(60));
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    Json::Value tracks;
    std::istringstream in(r.output);
    in >> tracks;
    return tracks;
}

int64_t nanos(const Json::Value& seconds) { return int64_t(std::llround(seconds.asDouble() * 1e9)); }

void expectRange(const Json::Value& oracle, int64_t start, int64_t length) {
    if (oracle.isNull()) {
        EXPECT_EQ(start, 0);
        EXPECT_EQ(length, kNoTime);
        return;
    }
    EXPECT_EQ(start, oracle["offset"].asInt64());
    EXPECT_EQ(length, oracle["length"].asInt64());
}

// Our walk, one track at a time, against the oracle's segments of that track.
void expectSameTrack(const std::vector<Fetched>& ours, const Json::Value& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    for (Json::ArrayIndex i = 0; i < theirs.size(); ++i) {
        const Json::Value& t = theirs[i];
        const Fetched& o = ours[i];
        SCOPED_TRACE(o.url);
        EXPECT_EQ(o.url, t["uri"].asString());
        expectRange(t["range"], o.rangeStart, o.rangeLength);
        EXPECT_EQ(o.init, t["init"].isNull() ? "" : t["init"].asString());
        expectRange(t["initRange"], o.initStart, o.initLength);
        EXPECT_LE(std::llabs(o.time - nanos(t["start"])), 1000);
        EXPECT_LE(std::llabs(o.duration - nanos(t["duration"])), 1000);
    }
}

void expectOracleAgrees(DASHManifest& manifest, const std::string& mpdPath) {
    std::vector<Fetched> video;
    std::vector<Fetched> audio;
    for (uint32_t i = 0; i < manifest.periods().count(); ++i) {
        bool last = false;
        for (const Fetched& f : walk(*manifest.periods()[i], &last)) (f.audio ? audio : video).push_back(f);
    }
    const Json::Value tracks = oracleTracks(mpdPath);
    ASSERT_EQ(tracks.size(), audio.empty() ? 1u : 2u) << tracks;
    expectSameTrack(video, tracks[0]);
    if (!audio.empty()) expectSameTrack(audio, tracks[1]);
}
}  // namespace

// Two Periods written by hand over one muxer run: the second starts where the first ends, and its
// segments are the later files at their own times.
TEST_F(DASHFfmpegTest, MultiPeriodOverWrittenSegments) {
    write("-use_template 1 -use_timeline 0");
    const std::string set =
        "<AdaptationSet id=\"0\" contentType=\"video\"><Representation id=\"0\" mimeType=\"video/mp4\" "
        "bandwidth=\"100000\"><SegmentTemplate timescale=\"12800\" duration=\"25600\" "
        "initialization=\"init-stream$RepresentationID$.m4s\" "
        "media=\"chunk-stream$RepresentationID$-$Number%05d$.m4s\" startNumber=\"";
    const std::string body =
        "<MPD type=\"static\" mediaPresentationDuration=\"PT6S\"><Period id=\"a\" duration=\"PT4S\">" + set +
        "1\"/></Representation></AdaptationSet></Period><Period id=\"b\" duration=\"PT2S\">" + set +
        "3\"/></Representation></AdaptationSet></Period></MPD>";
    {
        std::ofstream out(folder + "/two.mpd");
        out << body;
    }
    DiskSource source;
    const std::string url = "file://" + folder + "/two.mpd";
    DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
    manifest.addRef();
    ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess);
    ASSERT_EQ(manifest.periods().count(), 2u);
    DASHPeriod& second = *manifest.periods()[1];
    EXPECT_EQ(second.start, 4 * kSecond);
    EXPECT_EQ(second.duration, 2 * kSecond);
    std::vector<std::string> urls;
    for (DASHPeriod* p : {manifest.periods()[0], &second}) {
        bool last = false;
        const std::vector<Fetched> fetched = walk(*p, &last);
        EXPECT_TRUE(last);
        expectWrittenFragments(fetched, "stream0", true);
        for (const Fetched& f : fetched) urls.push_back(f.url.substr(f.url.rfind('/') + 1));
    }
    EXPECT_EQ(urls, (std::vector<std::string>{"chunk-stream0-00001.m4s", "chunk-stream0-00002.m4s",
                                              "chunk-stream0-00003.m4s"}));
    // mpd-parser joins the two Periods' representation into one track with the same segments.
    if (fs::exists("/usr/bin/node")) expectOracleAgrees(manifest, folder + "/two.mpd");
    manifest.destroyPeriods();
}

// A live period followed as a player would: at the live edge it refreshes the MPD once the muxer
// has written more, and goes on from where it stopped. Nothing is lost or fetched twice, and each
// segment comes at its written time, until the muxer's final MPD marks the last one.
TEST_F(DASHFfmpegTest, LivePeriodFollowsTheMuxer) {
    const std::string command = "cd " + folder +
                                " && (ffmpeg -hide_banner -loglevel error -re -f lavfi -i "
                                "testsrc=size=160x90:rate=25 -t 8 -c:v libx264 -preset ultrafast -g 25 -f dash "
                                "-seg_duration 1 -window_size 3 -extra_window_size 100 -use_timeline 1 manifest.mpd "
                                "& echo $! > ffmpeg.pid)";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string path = folder + "/manifest.mpd";
    ASSERT_TRUE(waitFor([&] { return readFile(path).find("type=\"dynamic\"") != std::string::npos; }));
    const std::string pid = readFile(folder + "/ffmpeg.pid");
    const auto muxing = [&] { return std::system(("kill -0 " + pid + " 2>/dev/null").c_str()) == 0; };
    DiskSource source;
    const std::string url = "file://" + path;
    DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
    manifest.addRef();
    std::string loaded = readFile(path);
    ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess);
    DASHPeriod& p = *manifest.periods()[0];
    p.live = true;  // as the period manager marks the last period of a live presentation
    int64_t position = 0;
    ASSERT_EQ(p.seek(p.start, &position, 0, 0, 0), kStatusSuccess);
    std::vector<Fetched> fetched;
    bool last = false;
    for (int guard = 0; guard < 200 && !last; ++guard) {
        FragmentRequest request;
        ASSERT_EQ(p.nextFragment(&request, 0, 0), kStatusSuccess);
        if (!request.fragment->skipped(0)) {
            Fetched f;
            f.url = str(request.fragment->url(0));
            int64_t a = 0;
            int64_t b = 0;
            f.init = str(request.fragment->initRange(0, &a, &b));
            f.time = request.fragment->segmentStartTime(0);
            fetched.push_back(f);
            last = request.last;
            uint32_t switched = 0;
            bool highSAP = false;
            if (p.advance(1, 0, 1, &switched, &highSAP, nullptr) == kStatusSuccess) continue;
        }
        // At the live edge: the next MPD, once it is due.
        if (last) break;
        const bool ended = !muxing();
        if (ended && readFile(path) == loaded) break;
        ASSERT_TRUE(waitFor([&] {
            timespec ts{};
            clock_gettime(CLOCK_REALTIME, &ts);
            const bool due =
                int64_t(ts.tv_sec) * kSecond + ts.tv_nsec > manifest.fetchTime() + manifest.minimumUpdatePeriod();
            return due && (readFile(path) != loaded || !muxing());
        }));
        loaded = readFile(path);
        bool changed = false;
        ASSERT_EQ(manifest.refresh(&changed, nullptr, nullptr), kStatusSuccess);
    }
    // Eight one-second segments were written; the player joined after the first ones.
    EXPECT_GE(fetched.size(), 5u);
    EXPECT_TRUE(last);
    std::set<std::string> distinct;
    for (size_t i = 0; i < fetched.size(); ++i) {
        distinct.insert(fetched[i].url);
        if (i != 0) EXPECT_GT(fetched[i].time, fetched[i - 1].time);
    }
    EXPECT_EQ(distinct.size(), fetched.size());
    const std::string lastName = fetched.empty() ? "" : fetched.back().url.substr(fetched.back().url.rfind('/') + 1);
    EXPECT_EQ(lastName, "chunk-stream0-00008.m4s");
    expectWrittenFragments(fetched, "stream0", true);
    manifest.destroyPeriods();
}

// The URLs, byte ranges, initialization segments and times a walk through the period gives are
// those mpd-parser reads from the same MPDs.
TEST_F(DASHFfmpegTest, PeriodAgreesWithMpdParser) {
    if (!fs::exists("/usr/bin/node")) GTEST_SKIP() << "node is not installed";
    for (const char* options : {"-use_template 1 -use_timeline 1", "-use_template 1 -use_timeline 0",
                                "-single_file 1 -global_sidx 1", "-use_template 0"}) {
        SCOPED_TRACE(options);
        std::system(("rm -f " + folder + "/*").c_str());
        write(options);
        DiskSource source;
        const std::string path = folder + "/manifest.mpd";
        DASHManifest manifest(kernel::UTF8String::fromCString(("file://" + path).c_str()), nullptr, &source, false,
                              nullptr);
        manifest.addRef();
        ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess) << mpd;
        expectOracleAgrees(manifest, path);
        manifest.destroyPeriods();
    }
}

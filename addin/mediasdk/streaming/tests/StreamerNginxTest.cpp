// Main manifests that ffmpeg wrote, served by nginx on a free loopback port, loaded through the
// streamer with the HLS period stand-in.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "StreamerDoubles.h"
#include "mediasdk/net/RequestSettings.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/playback/standin/StandInDocument.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "testpeers/nginxconfig.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/serverprocess.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

using namespace mediasdk;

namespace fs = std::filesystem;
using quenth::testpeers::NginxQuoted;

namespace {

// nginx serving one folder; /gone answers 503.
class FolderServer : public quenth::testpeers::NginxFolderServer {
public:
    explicit FolderServer(fs::path root)
        : NginxFolderServer("nginx-streamer", std::move(root), "    location /gone/ { return 503; }\n") {}
};

class StreamerNginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        engine = installStreamerNginxComponents();
        if (engine == nullptr) GTEST_SKIP() << "ffmpeg is not installed";
        streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        streamer->addListener(&listener);
        streamer->setSink(&sink);
    }
    void TearDown() override {
        if (streamer != nullptr) engine->destroyComponent(streamer);
        if (engine != nullptr) engine->release();
    }
    // A VOD presentation: seconds long, a key frame every gop frames (25 a second), segments
    // of segmentSeconds, cut at key frames unless splitByTime.
    void writeVod(const fs::path& folder, int seconds = 6, int gop = 25, int segmentSeconds = 2,
                  bool splitByTime = false) {
        writeSegmented(folder, seconds, gop,
                       "-f hls -hls_time " + std::to_string(segmentSeconds) +
                           (splitByTime ? " -hls_flags split_by_time" : "") + " -hls_playlist_type vod index.m3u8");
    }
    // The same presentation as DASH (manifest.mpd).
    void writeDashVod(const fs::path& folder, int seconds = 6, int gop = 25, int segmentSeconds = 2) {
        writeSegmented(folder, seconds, gop,
                       "-f dash -seg_duration " + std::to_string(segmentSeconds) +
                           " -use_template 1 -use_timeline 0 manifest.mpd");
    }
    void writeSegmented(const fs::path& folder, int seconds, int gop, const std::string& output) {
        fs::create_directories(folder);
        const std::string command = "cd " + folder.string() +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t " +
                                    std::to_string(seconds) + " -c:v libx264 -preset ultrafast -g " +
                                    std::to_string(gop) + " -c:a aac -b:a 64k " + output;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // kind 3 HLS, 5 DASH.
    std::pair<int32_t, std::string> loadOnce(const std::string& url, int32_t kind = 3) {
        const size_t before = listener.loadedCopy().size();
        EXPECT_EQ(streamer->load(url, kind, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(before + 1);
        return listener.loadedCopy().back();
    }

    // Loads url into a fresh sink and plays it to its end (with a guard against a hang); the
    // samples the sink got.
    std::vector<RecordingSink::Delivered> playToEnd(const std::string& url, int32_t kind = 3) {
        RecordingSink played;
        streamer->setSink(&played);
        const auto loaded = loadOnce(url, kind);
        EXPECT_EQ(loaded.first, kSuccess) << loaded.second;
        if (loaded.first == kSuccess) {
            streamer->setPlayMode(kPlayModePlaying);
            EXPECT_TRUE(played.awaitEndFor(std::chrono::seconds(60))) << "no end of " << url;
        }
        streamer->setSink(nullptr);
        EXPECT_EQ(played.endCodesCopy(), std::vector<int32_t>{0});
        return played.samplesCopy();
    }

    MediaEngine* engine = nullptr;
    HTTPStreamer* streamer = nullptr;
    RecordingListener listener;
    RecordingSink sink;
};

TEST_F(StreamerNginxTest, MainManifestLoadsAndFailuresCarryTheirDetail) {
    quenth::testpeers::TempDirectory www("streamer-www");
    writeVod(www.Path() / "vod");
    {
        std::ofstream bad(www.Path() / "bad.m3u8");
        bad << "this is no playlist\n";
    }
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());

    const std::string vod = server.url("/vod/index.m3u8");
    const auto loaded = loadOnce(vod);
    EXPECT_EQ(loaded.first, kSuccess);
    EXPECT_EQ(loaded.second, "url::=" + vod);
    EXPECT_EQ(streamer->state(), kStreamerPaused);
    EXPECT_EQ(streamer->liveWaitMs(), 2000);  // the playlist's target duration
    EXPECT_EQ(sink.startTimesCopy(), std::vector<int64_t>{0});
    EXPECT_TRUE(listener.statusCopy().empty());

    const struct {
        const char* path;
        int32_t code;
    } failures[] = {
        {"/missing.m3u8", kFileNotFound},
        {"/gone/index.m3u8", kFileNotFound},
        {"/bad.m3u8", kParseError},
    };
    for (const auto& f : failures) {
        const std::string url = server.url(f.path);
        const auto failed = loadOnce(url);
        EXPECT_EQ(failed.first, f.code) << f.path;
        EXPECT_EQ(failed.second.rfind("url::=" + url, 0), 0u) << failed.second;
        EXPECT_EQ(streamer->state(), kStreamerStopped) << f.path;
    }
}

// The player's tag subscription reaches the playlist parser: of the custom tags a served
// playlist carries, those subscribed to are kept with the time of the segment they follow, and
// an unsubscribed one is not.
TEST_F(StreamerNginxTest, SubscribedPlaylistTagsAreKeptAtTheirSegment) {
    quenth::testpeers::TempDirectory www("streamer-tags");
    writeVod(www.Path() / "vod");
    const fs::path playlist = www.Path() / "vod" / "index.m3u8";
    std::string edited;
    {
        std::ifstream in(playlist);
        for (std::string line; std::getline(in, line);) {
            if (line == "index1.ts") edited += "#EXT-X-QUENTH-NOTE:n=1\n#EXT-X-QUENTH-OTHER:x\n";
            if (line == "index2.ts") edited += "#EXT-X-QUENTH-NOTE:n=2\n";
            edited += line + "\n";
        }
    }
    ASSERT_NE(edited.find("n=2"), std::string::npos) << edited;
    std::ofstream(playlist) << edited;
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());

    // Lines of the subscribed tags the loaded manifest holds, with their times in ms.
    auto keptTags = [&] {
        std::vector<std::pair<std::string, int64_t>> kept;
        PeriodManager* manager = nullptr;
        EXPECT_EQ(streamer->getPeriodManager(&manager), 0);
        auto* standIn = dynamic_cast<PeriodManagerStandIn*>(manager);
        ManifestBase* manifest = standIn != nullptr ? standIn->manifest() : nullptr;
        if (manifest == nullptr) return kept;
        int32_t first = -1, last = -2;
        manifest->tagRange(0, INT64_MAX, &first, &last);
        for (int32_t i = first; i <= last; ++i) {
            int64_t time = -1;
            if (const SubscribedTagRecord* tag = manifest->tagAt(i, &time))
                kept.emplace_back(std::string(tag->line.c_str(), size_t(tag->line.length())), time / 1000000);
        }
        return kept;
    };
    const std::string url = server.url("/vod/index.m3u8");
    ASSERT_EQ(loadOnce(url).first, kSuccess);
    EXPECT_TRUE(keptTags().empty()) << "nothing subscribed, nothing kept";

    streamer->setTagConfig(SubscribedTagList({"#EXT-X-CUE"}, {"#EXT-X-CUE", "#EXT-X-QUENTH-NOTE"}));
    ASSERT_EQ(loadOnce(url).first, kSuccess);
    EXPECT_EQ(keptTags(), (std::vector<std::pair<std::string, int64_t>>{{"#EXT-X-QUENTH-NOTE:n=1", 2000},
                                                                        {"#EXT-X-QUENTH-NOTE:n=2", 4000}}));
}

size_t lineCount(const fs::path& file) {
    std::ifstream in(file);
    size_t n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

// The player's request settings on every request the streamer makes, read from nginx's log of
// what it received: an HLS playlist and a DASH MPD reached through a redirect and a query, each
// answered with a cookie.
TEST_F(StreamerNginxTest, TheRequestSettingsShapeEveryRequest) {
    quenth::testpeers::TempDirectory www("streamer-settings-www");
    quenth::testpeers::TempDirectory logs("streamer-settings-log");
    writeVod(www.Path() / "vod");
    writeDashVod(www.Path() / "vod");
    const fs::path log = logs.Path() / "requests.log";
    quenth::testpeers::NginxFolderServer server(
        "nginx-streamer", www.Path(),
        "    access_log " + NginxQuoted(log) + " asked;\n" +
            "    location ^~ /moved/ { rewrite ^/moved/(.*)$ /vod/$1 redirect; }\n"
            "    location ~ \\.(m3u8|mpd)$ { add_header Set-Cookie \"session=42; Path=/\"; }\n",
        "  log_format asked '$request_uri|$http_cookie|$http_connection|$http_x_id|$http_accept_encoding|"
        "$http_cache_control';\n");
    QUENTH_START_PEER(server.Start());

    struct Format {
        const char* manifest;
        int32_t kind;
        const char* media;  // what the segment requests' names hold
    };
    struct Case {
        const char* name;
        bool on;             // every flag, and an X-ID header
        const char* folder;  // where the segments are asked for
        const char* query;
        const char* cookie;
        const char* connection;
        const char* id;
    };
    const Format formats[] = {{"index.m3u8", 3, ".ts"}, {"manifest.mpd", 5, ".m4s"}};
    const Case cases[] = {
        {"all on", true, "/vod/", "?token=abc", "a=1;session=42;", "Keep-Alive", "viewer-7"},
        // Without the redirected base the segments are asked for below the first URL, and the
        // redirect of each is followed; the lines that count are the streamer's own.
        {"all off", false, "/moved/", "", "a=1", "-", "-"},
    };
    for (const Format& format : formats) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(format.manifest) + ", " + c.name);
            const size_t before = lineCount(log);
            RequestSettings settings;
            settings.cookieHeader = "a=1";
            settings.useCookieHeaderForAllRequests = true;
            settings.readSetCookieHeader = c.on;
            settings.useRedirectedUrl = c.on;
            settings.keepAlive = c.on;
            settings.useParentManifestQueryParameters = c.on;
            if (c.on) settings.customHeaders.push_back({"X-ID", {"viewer-7"}});
            streamer->setNetworkParams(settings);
            const std::string first = std::string("/moved/") + format.manifest + "?token=abc";
            const auto played = playToEnd(server.url(first), format.kind);
            EXPECT_FALSE(played.empty());

            std::vector<std::string> segments;
            std::vector<std::string> elsewhere;
            std::string manifest;
            ASSERT_TRUE(quenth::testpeers::PollUntil(
                [&] {
                    std::ifstream in(log);
                    std::string line;
                    segments.clear();
                    elsewhere.clear();
                    // nginx keeps its log open: the earlier cases' lines stay in front.
                    for (size_t n = 0; std::getline(in, line); ++n) {
                        if (n < before) continue;
                        if (line.rfind(first, 0) == 0) manifest = line;
                        if (line.find(format.media) == std::string::npos) continue;
                        if (line.rfind(c.folder, 0) == 0)
                            segments.push_back(line);
                        else if (c.on)
                            elsewhere.push_back(line);
                    }
                    return segments.size() >= 3;
                },
                std::chrono::seconds(10)))
                << segments.size() << " segment requests";
            // The manifest's first request: the cookie text as configured, before any answer.
            const std::string asked = first + "|a=1|" + c.connection + "|" + c.id + "|";
            EXPECT_EQ(manifest.substr(0, asked.size()), asked);
            // Segments are asked for uncompressed (their byte ranges count the file's own bytes)
            // and may come from a cache.
            const std::string ending = std::string(c.query) + "|" + c.cookie + "|" + c.connection + "|" + c.id + "|-|-";
            for (const std::string& line : segments) {
                EXPECT_GE(line.size(), ending.size()) << line;
                EXPECT_EQ(line.substr(line.size() - std::min(line.size(), ending.size())), ending) << line;
            }
            EXPECT_EQ(elsewhere, std::vector<std::string>{});
        }
    }
}

// A manifest server named by the player hears the sink's buffer length (30 s) and the multiplier
// on every media playlist request; without one the playlist URL is asked for as the master names it.
TEST_F(StreamerNginxTest, AManifestServerHearsTheBufferLengthOnEveryPlaylistRequest) {
    quenth::testpeers::TempDirectory www("streamer-manifest-server-www");
    quenth::testpeers::TempDirectory logs("streamer-manifest-server-log");
    writeVod(www.Path() / "vod");
    std::ofstream(www.Path() / "vod" / "master.m3u8")
        << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000,RESOLUTION=160x90\nindex.m3u8?s=1\n";
    const fs::path log = logs.Path() / "requests.log";
    quenth::testpeers::NginxFolderServer server("nginx-streamer", www.Path(),
                                                "    access_log " + NginxQuoted(log) + " asked;\n",
                                                "  log_format asked '$request_uri';\n");
    QUENTH_START_PEER(server.Start());

    struct Case {
        const char* name;
        std::vector<std::string> settings;
        const char* playlist;
    };
    const Case cases[] = {
        {"manifest server", {"VelnorManifestServer"}, "/vod/index.m3u8?s=1&vebufferlength=30&vemultiplier=3"},
        {"another setting only", {"SomethingElse"}, "/vod/index.m3u8?s=1"},
        {"none", {}, "/vod/index.m3u8?s=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = lineCount(log);
        streamer->setManifestServerParameters(c.settings);
        EXPECT_FALSE(playToEnd(server.url("/vod/master.m3u8")).empty());
        std::vector<std::string> playlists;
        ASSERT_TRUE(quenth::testpeers::PollUntil(
            [&] {
                std::ifstream in(log);
                std::string line;
                playlists.clear();
                for (size_t n = 0; std::getline(in, line); ++n)
                    if (n >= before && line.rfind("/vod/index.m3u8", 0) == 0) playlists.push_back(line);
                return !playlists.empty();
            },
            std::chrono::seconds(10)));
        for (const std::string& line : playlists) EXPECT_EQ(line, c.playlist);
    }
}

// What ffprobe reads in a file: the video packets, and the audio packets from the first video
// packet on (playback starts where both streams have begun and lasts as long as the longer).
// An audio packet less than a picture interval before the first picture may be played or not:
// ffprobe reads the joined segments with the initialisation's edits, which the segments'
// own times do not have.
struct ProbedCounts {
    int video = 0;
    int audio = 0;
    int audioAtTheStart = 0;
};

ProbedCounts probeCounts(const std::string& input) {
    const std::string command = "ffprobe -v error -show_entries packet=codec_type,pts_time -of csv=p=0 '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ProbedCounts counts;
    if (pipe == nullptr) return counts;
    char line[256];
    std::vector<double> video;
    std::vector<double> audio;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string text(line);
        const size_t comma = text.find(',');
        if (comma == std::string::npos) continue;
        const double pts = std::atof(text.c_str() + comma + 1);
        if (text.rfind("video", 0) == 0) video.push_back(pts);
        if (text.rfind("audio", 0) == 0) audio.push_back(pts);
    }
    pclose(pipe);
    if (video.empty()) return counts;
    counts.video = int(video.size());
    constexpr double kRounding = 1e-4;
    constexpr double kPictureInterval = 0.04;
    const double first = *std::min_element(video.begin(), video.end());
    for (const double t : audio) {
        if (t > first - kPictureInterval && t < first + kRounding)
            ++counts.audioAtTheStart;
        else if (t > first)
            ++counts.audio;
    }
    return counts;
}

// The pictures and the audio frames a sink got, each type checked to arrive in time order.
struct PlayedCounts {
    int video = 0;
    int audio = 0;
    bool firstVideoIsKey = false;
};

PlayedCounts countInTimeOrder(const std::vector<RecordingSink::Delivered>& samples) {
    PlayedCounts counts;
    int64_t lastVideo = INT64_MIN;
    int64_t lastAudio = INT64_MIN;
    for (const auto& s : samples) {
        if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) {
            if (counts.video == 0) counts.firstVideoIsKey = s.kind == kSampleKeyFrame;
            ++counts.video;
            EXPECT_GT(s.time, lastVideo);
            lastVideo = s.time;
        } else if (s.mediaType == kMediaAudio && s.kind == kSampleAudioFrame) {
            ++counts.audio;
            EXPECT_GT(s.time, lastAudio);
            lastAudio = s.time;
        }
    }
    return counts;
}

// The init section and the media segments a local playlist names, in order, in one file.
std::string concatenatedSegments(const fs::path& folder) {
    std::ifstream playlist(folder / "index.m3u8");
    const fs::path whole = folder / "whole.bin";
    std::ofstream out(whole, std::ios::binary);
    std::string line;
    const std::string mapTag = "#EXT-X-MAP:URI=\"";
    while (std::getline(playlist, line)) {
        std::string name;
        if (line.rfind(mapTag, 0) == 0)
            name = line.substr(mapTag.size(), line.find('"', mapTag.size()) - mapTag.size());
        else if (!line.empty() && line[0] != '#')
            name = line;
        if (name.empty()) continue;
        std::ifstream part(folder / name, std::ios::binary);
        out << part.rdbuf();
    }
    return whole.string();
}

// A recorded presentation played to its end: every frame reaches the sink once, in time order per
// type, from a key frame on, as many as ffprobe finds, and the end comes with the end-of-stream
// marker. The second presentation loads on the same streamer after the first has ended.
TEST_F(StreamerNginxTest, RecordedPresentationsPlayWholeToTheEnd) {
    quenth::testpeers::TempDirectory www("streamer-vod-play");
    // The last one plays with the alignment check of every batch: a presentation in line
    // loses nothing to it.
    const struct {
        const char* name;
        const char* segmentType;
        bool checkAlignment;
    } variants[] = {{"ts", "mpegts", false}, {"fmp4", "fmp4", false}, {"ts-checked", "mpegts", true}};
    for (const auto& v : variants) {
        const fs::path folder = www.Path() / v.name;
        fs::create_directories(folder);
        const std::string command = "cd " + folder.string() +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -c:v libx264 -preset "
                                    "ultrafast -g 25 -c:a aac -b:a 64k -f hls -hls_time 2 -hls_playlist_type vod "
                                    "-hls_segment_type " +
                                    std::string(v.segmentType) + " index.m3u8";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        const std::string url = server.url(std::string("/") + v.name + "/index.m3u8");
        const auto expected = probeCounts(concatenatedSegments(www.Path() / v.name));
        ASSERT_GT(expected.video, 0);
        ASSERT_GT(expected.audio, 0);
        RecordingSink played;
        streamer->setSink(&played);
        streamer->setForceAlignmentCheck(v.checkAlignment);
        const size_t before = listener.loadedCopy().size();
        ASSERT_EQ(streamer->load(url, 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(before + 1);
        ASSERT_EQ(listener.loadedCopy().back().first, kSuccess);
        streamer->setPlayMode(kPlayModePlaying);
        played.awaitEnd();
        EXPECT_EQ(played.endCodesCopy(), std::vector<int32_t>{0});
        const auto samples = played.samplesCopy();
        const PlayedCounts counts = countInTimeOrder(samples);
        EXPECT_TRUE(counts.firstVideoIsKey);
        EXPECT_EQ(counts.video, expected.video);
        EXPECT_GE(counts.audio, expected.audio);
        EXPECT_LE(counts.audio, expected.audio + expected.audioAtTheStart);
        ASSERT_FALSE(samples.empty());
        EXPECT_EQ(samples.back().kind, kMarkerEndOfStream);
        // The presentation starts at 0 whatever the segments' own time stamps.
        for (const auto& s : samples)
            if (s.kind <= kSampleLastOrdinary) {
                EXPECT_LT(s.time, 100'000'000) << s.time;
                break;
            }
        streamer->setSink(nullptr);
    }
    streamer->setSink(&sink);
}

// A plain seek lands on the key frame at or before its target; one that asks for a key frame
// lands on the nearer key frame of the segment. Key frames come every second (25 frames at 25
// per second) in 2-second segments, TS or fragmented MP4 in HLS and DASH alike (the MP4
// demuxer places those seeks by its samples' flags); the last DASH presentation has a key frame
// only at the start of each of its 2-second segments.
TEST_F(StreamerNginxTest, ASeekLandsOnTheKeyFrameItsKindChooses) {
    quenth::testpeers::TempDirectory www("streamer-seek");
    writeVod(www.Path() / "vod");
    writeSegmented(www.Path() / "fmp4", 6, 25,
                   "-f hls -hls_time 2 -hls_segment_type fmp4 -hls_playlist_type vod index.m3u8");
    writeDashVod(www.Path() / "dash1s", 6, 25);
    writeDashVod(www.Path() / "dash", 6, 50);
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    const struct {
        int64_t target;
        uint8_t toKey;
        int64_t landing;
        int64_t dashLanding;
    } cases[] = {
        {3'500'000'000, 0, 3'000'000'000, 2'000'000'000}, {2'800'000'000, 0, 2'000'000'000, 2'000'000'000},
        {2'800'000'000, 1, 3'000'000'000, 2'000'000'000}, {3'200'000'000, 1, 3'000'000'000, 2'000'000'000},
        {4'400'000'000, 1, 4'000'000'000, 4'000'000'000},
    };
    const struct {
        const char* path;
        int32_t kind;
        bool keysAtSegmentsOnly;
    } formats[] = {{"/vod/index.m3u8", 3, false},
                   {"/fmp4/index.m3u8", 3, false},
                   {"/dash1s/manifest.mpd", 5, false},
                   {"/dash/manifest.mpd", 5, true}};
    for (const auto& f : formats) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << f.path << " " << c.target << (c.toKey ? " to a key frame" : ""));
            auto* player = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
            RecordingListener heard;
            RecordingSink got;
            player->addListener(&heard);
            player->setSink(&got);
            ASSERT_EQ(player->load(server.url(f.path), f.kind, 16, 0), kAsyncOperationInProgress);
            heard.awaitLoaded(1);
            ASSERT_EQ(heard.loadedCopy().back().first, kSuccess) << heard.loadedCopy().back().second;
            player->setPlayMode(kPlayModePlaying);
            got.awaitSamples(1);
            ASSERT_EQ(player->seekToTime(c.target, c.toKey), kSuccess);
            got.awaitEnd();
            const auto seeks = got.seeksCopy();
            ASSERT_EQ(seeks.size(), 1u);
            EXPECT_EQ(seeks[0].position, c.target);
            const auto samples = got.samplesCopy();
            std::vector<int64_t> after;
            int32_t firstKind = -1;
            for (size_t i = seeks[0].samplesBefore; i < samples.size(); ++i)
                if (samples[i].mediaType == kMediaVideo && samples[i].kind <= kSampleLastOrdinary) {
                    if (after.empty()) firstKind = samples[i].kind;
                    after.push_back(samples[i].time);
                }
            engine->destroyComponent(player);
            ASSERT_FALSE(after.empty());
            EXPECT_EQ(firstKind, kSampleKeyFrame);
            const int64_t landing = f.keysAtSegmentsOnly ? c.dashLanding : c.landing;
            EXPECT_EQ(after.front(), landing);
            // From there to the end of the 6-second presentation, frame after frame.
            EXPECT_EQ(after.size(), size_t((6'000'000'000 - landing) / 40'000'000));
            for (size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i] - after[i - 1], 40'000'000) << i;
        }
    }
}

// Segments that begin between key frames: a seek into one fetches the segments before it until
// a key frame comes before the target, and plays on from that key frame.
TEST_F(StreamerNginxTest, ASeekBetweenKeyFramesFetchesEarlierSegmentsBackToOne) {
    quenth::testpeers::TempDirectory www("streamer-seek-back");
    writeVod(www.Path() / "vod", 8, 100, 1, true);
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    const auto loaded = loadOnce(server.url("/vod/index.m3u8"));
    ASSERT_EQ(loaded.first, kSuccess) << loaded.second;
    streamer->setPlayMode(kPlayModePlaying);
    sink.awaitSamples(1);
    ASSERT_EQ(streamer->seekToTime(2'500'000'000, 0), kSuccess);
    sink.awaitEnd();
    const auto seeks = sink.seeksCopy();
    ASSERT_EQ(seeks.size(), 1u);
    const auto samples = sink.samplesCopy();
    std::vector<int64_t> video;
    std::vector<int64_t> audio;
    int32_t firstKind = -1;
    for (size_t i = seeks[0].samplesBefore; i < samples.size(); ++i) {
        if (samples[i].kind > kSampleLastOrdinary) continue;
        if (samples[i].mediaType == kMediaVideo) {
            if (video.empty()) firstKind = samples[i].kind;
            video.push_back(samples[i].time);
        } else if (samples[i].mediaType == kMediaAudio) {
            audio.push_back(samples[i].time);
        }
    }
    ASSERT_FALSE(video.empty());
    ASSERT_FALSE(audio.empty());
    // The key frame at 0 s, 2.5 s before the target, and every frame from there to the end.
    EXPECT_EQ(firstKind, kSampleKeyFrame);
    EXPECT_EQ(video.front(), 0);
    EXPECT_EQ(video.size(), 200u);
    for (size_t i = 1; i < video.size(); ++i) EXPECT_EQ(video[i] - video[i - 1], 40'000'000) << i;
    // Sound starts with the picture, not before it.
    EXPECT_GE(audio.front(), 0);
    EXPECT_LT(audio.front(), 40'000'000);
}

// One MP4 file as a track, whose segment lists the download pass hands back.
class IndexedFileSet : public SegmentSet {
public:
    explicit IndexedFileSet(std::string url) : m_url(std::move(url)) {}
    int64_t start() const override { return 0; }
    int64_t duration() const override { return 3'000'000'000; }
    int32_t numberOfTracks() const override { return 1; }
    std::string mediaUrl(int32_t) const override { return m_url; }
    int32_t demuxerType(int32_t) const override { return kMP4Demuxer; }
    int32_t trackContentCode(int32_t) const override { return 0; }
    int64_t trackTimeOffset(int32_t) const override { return 0; }
    void setTrackInfo(int32_t track, const std::vector<SegmentIndexEntry>& list) override {
        reports.emplace_back(track, list);
    }
    std::vector<std::pair<int32_t, std::vector<SegmentIndexEntry>>> reports;

private:
    static constexpr int32_t kMP4Demuxer = 26;
    std::string m_url;
};

// The segment index a track's demuxer reads from a file reaches the segment set: for a whole
// file, one entry over its media data and its duration.
TEST_F(StreamerNginxTest, TheDemuxersSegmentIndexReachesTheSegmentSet) {
    quenth::testpeers::TempDirectory www("streamer-sidx");
    const std::string source = "ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 -f lavfi "
                               "-i sine=frequency=440:sample_rate=44100 -t 3 -c:v libx264 -preset ultrafast -g 25 "
                               "-c:a aac -b:a 64k ";
    const std::string command = "cd " + www.Path().string() + " && " + source + "-movflags +faststart plain.mp4";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    // The streamer loads the file as its presentation and then only keeps the manifest, so the
    // test thread may run a download pass of its own.
    streamer->setManifestOnlyMode();
    ASSERT_EQ(streamer->load(server.url("/plain.mp4"), 4, 16, 0), kAsyncOperationInProgress);
    listener.awaitLoaded(1);
    ASSERT_EQ(listener.loadedCopy().back().first, kSuccess) << listener.loadedCopy().back().second;

    IndexedFileSet plain(server.url("/plain.mp4"));
    SampleBatch batch;
    EXPECT_EQ(streamer->downloadSegments(&plain, 0, &batch, nullptr, 1), kSuccess);
    ASSERT_FALSE(plain.reports.empty());
    EXPECT_EQ(plain.reports[0].first, 0);
    ASSERT_EQ(plain.reports[0].second.size(), 1u);
    EXPECT_EQ(plain.reports[0].second[0].offset, 0);
    EXPECT_GT(plain.reports[0].second[0].size, 0);
    EXPECT_EQ(plain.reports[0].second[0].startTime, 0);
    EXPECT_NEAR(double(plain.reports[0].second[0].duration), 3e9, 0.05e9);

    batch.clear();
}

// A variant whose segments answer 503 fails over to its backup, which plays to the end.
TEST_F(StreamerNginxTest, AFailingVariantFailsOverToItsBackup) {
    quenth::testpeers::TempDirectory www("streamer-failover");
    writeVod(www.Path() / "good");
    fs::create_directories(www.Path() / "bad");
    fs::copy_file(www.Path() / "good" / "index.m3u8", www.Path() / "bad" / "index.m3u8");
    {
        std::ofstream master(www.Path() / "master.m3u8");
        master << "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=300000\nbad/index.m3u8\n"
                  "#EXT-X-STREAM-INF:BANDWIDTH=300000\ngood/index.m3u8\n";
    }
    quenth::testpeers::NginxFolderServer server("nginx-failover", www.Path(),
                                                "    location ~ ^/bad/.*\\.ts$ { return 503; }\n");
    QUENTH_START_PEER(server.Start());
    const auto expected = probeCounts(concatenatedSegments(www.Path() / "good"));
    const auto loaded = loadOnce(server.url("/master.m3u8"));
    ASSERT_EQ(loaded.first, kSuccess) << loaded.second;
    streamer->setPlayMode(kPlayModePlaying);
    sink.awaitEnd();
    EXPECT_EQ(sink.endCodesCopy(), std::vector<int32_t>{0});
    const auto status = listener.statusCopy();
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].code, kFileNotFound);
    EXPECT_EQ(status[0].fatal, 0);
    EXPECT_EQ(status[0].detail, "url::=" + server.url("/bad/index0.ts") + ",periodIndex::=0");
    // The switch after the failover is announced with its reason.
    EXPECT_EQ(streamer->cycle().switchReason(), kSwitchFailover);
    int video = 0;
    for (const auto& s : sink.samplesCopy()) video += s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary;
    EXPECT_EQ(video, expected.video);
}

// A master none of whose variants loads: the load asks for one after another. Destroying the
// streamer meanwhile ends the load at the variant under way; it used to wait until every variant
// had been asked for and had failed.
TEST_F(StreamerNginxTest, DestroyingTheStreamerEndsALoadFailingThroughEveryVariant) {
    constexpr int kVariants = 20000;
    constexpr int kAskedBeforeDestroy = 10;
    quenth::testpeers::TempDirectory www("streamer-failing-master");
    const fs::path log = www.Path() / "variants.log";
    {
        std::ofstream master(www.Path() / "master.m3u8");
        master << "#EXTM3U\n";
        for (int i = 0; i < kVariants; ++i)
            master << "#EXT-X-STREAM-INF:BANDWIDTH=" << 100000 + i << "\nmissing/v" << i << ".m3u8\n";
    }
    quenth::testpeers::NginxFolderServer server("nginx-failing-master", www.Path(),
                                                "    location /missing/ { access_log " + log.string() +
                                                    "; return 404; }\n");
    QUENTH_START_PEER(server.Start());
    // The variants asked for so far: nginx writes a line as each answer goes out.
    const auto asked = [&] {
        std::ifstream in(log);
        int lines = 0;
        for (std::string line; std::getline(in, line);) ++lines;
        return lines;
    };
    ASSERT_EQ(streamer->load(server.url("/master.m3u8"), 3, 16, 0), kAsyncOperationInProgress);
    ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return asked() >= kAskedBeforeDestroy; }, std::chrono::seconds(120),
                                             std::chrono::milliseconds(5)));
    engine->destroyComponent(streamer);
    streamer = nullptr;
    EXPECT_LT(asked(), kVariants);
}

TEST_F(StreamerNginxTest, AClosedPortIsANetworkFailure) {
    // A port that nginx bound and released: nothing listens there any more.
    std::string url;
    {
        quenth::testpeers::TempDirectory www("streamer-closed");
        FolderServer server(www.Path());
        QUENTH_START_PEER(server.Start());
        url = server.url("/index.m3u8");
    }
    const auto failed = loadOnce(url);
    EXPECT_EQ(failed.first, kNetworkError);
    EXPECT_EQ(failed.second, "url::=" + url);
}

std::atomic<uint32_t> g_wallMs{0};
uint32_t fakeWall() { return g_wallMs.load(); }

// Waits until ffmpeg has put a new playlist named index.m3u8 in place (it writes a temporary
// file and renames it). False only when nothing came within the guard time.
bool awaitPlaylist(int watch, const char* name = "index.m3u8") {
    constexpr int kGuardMs = 30000;
    for (;;) {
        pollfd p{watch, POLLIN, 0};
        if (poll(&p, 1, kGuardMs) <= 0) return false;
        alignas(inotify_event) char buffer[4096];
        const ssize_t n = read(watch, buffer, sizeof(buffer));
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->len > 0 && std::strcmp(e->name, name) == 0) return true;
            at += ssize_t(sizeof(inotify_event) + e->len);
        }
    }
}

// ffmpeg writing a live sliding window of one-second segments (four in the playlist) in real time
// into folder, as HLS (index.m3u8) or as DASH (live.mpd: a dynamic MPD with a SegmentTemplate and
// its SegmentTimeline, made static when ffmpeg ends); a watch on the folder sees each new
// playlist. Stopped at destruction.
class LiveWriter {
public:
    enum Format { kHls, kDash };
    LiveWriter(const fs::path& folder, int seconds, Format format = kHls) {
        m_watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_watch < 0 || inotify_add_watch(m_watch, folder.c_str(), IN_MOVED_TO) < 0) return;
        const std::string duration = std::to_string(seconds);
        m_pid = fork();
        if (m_pid == 0) {
            if (chdir(folder.c_str()) != 0) _exit(127);
            if (format == kDash)
                execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "testsrc=size=160x90:rate=25", "-t", duration.c_str(), "-c:v", "libx264", "-preset", "ultrafast",
                       "-g", "25", "-f", "dash", "-seg_duration", "1", "-window_size", "4", "-extra_window_size", "2",
                       "-use_template", "1", "-use_timeline", "1", "-remove_at_exit", "0", "live.mpd",
                       static_cast<char*>(nullptr));
            else
                execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                       "testsrc=size=160x90:rate=25", "-t", duration.c_str(), "-c:v", "libx264", "-preset", "ultrafast",
                       "-g", "25", "-f", "hls", "-hls_time", "1", "-hls_list_size", "4", "-hls_flags",
                       "delete_segments", "index.m3u8", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~LiveWriter() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_watch >= 0) close(m_watch);
    }
    LiveWriter(const LiveWriter&) = delete;
    LiveWriter& operator=(const LiveWriter&) = delete;
    bool started() const { return m_watch >= 0 && m_pid > 0; }
    int watch() const { return m_watch; }

private:
    int m_watch = -1;
    pid_t m_pid = -1;
};

TEST_F(StreamerNginxTest, LiveWindowRefreshesFindEveryNewPlaylist) {
    quenth::testpeers::TempDirectory www("streamer-live");
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    LiveWriter writer(www.Path(), 30);
    ASSERT_TRUE(writer.started());
    const int watch = writer.watch();

    ASSERT_TRUE(awaitPlaylist(watch));
    g_wallMs = 1'000'000;
    streamer->setWallClock(&fakeWall);
    const auto loaded = loadOnce(server.url("/index.m3u8"));
    ASSERT_EQ(loaded.first, kSuccess) << loaded.second;
    EXPECT_EQ(streamer->liveRefreshMs(), 1000);
    streamer->pauseThread();
    streamer->setEndLimit(0);

    // Each refresh must report a change exactly when the playlist differs from the one the
    // previous refresh read. The file is read before and after; a round in which ffmpeg replaced
    // it meanwhile proves nothing and is not counted.
    const fs::path playlist = www.Path() / "index.m3u8";
    auto readPlaylist = [&] {
        std::ifstream in(playlist);
        std::stringstream body;
        body << in.rdbuf();
        return body.str();
    };
    std::string lastSeen;
    int changedRounds = 0;
    for (int round = 0; round < 30 && changedRounds < 3; ++round) {
        SCOPED_TRACE(round);
        if (round > 0) ASSERT_TRUE(awaitPlaylist(watch));
        g_wallMs += 1001;
        const std::string before = readPlaylist();
        EXPECT_TRUE(streamer->updateLiveManifest());
        const std::string after = readPlaylist();
        EXPECT_EQ(streamer->state(), kStreamerPaused);
        if (before != after) {
            lastSeen.clear();
            continue;
        }
        if (!lastSeen.empty()) {
            const bool changed = before != lastSeen;
            EXPECT_EQ(streamer->liveWaitMs(), changed ? 1000 : 500);
            changedRounds += changed ? 1 : 0;
        }
        lastSeen = before;
        // Nothing is refreshed again before the interval has passed.
        const int32_t wait = streamer->liveWaitMs();
        EXPECT_TRUE(streamer->updateLiveManifest());
        EXPECT_EQ(streamer->liveWaitMs(), wait);
    }
    EXPECT_EQ(changedRounds, 3);
    EXPECT_TRUE(listener.statusCopy().empty() || listener.statusCopy()[0].code == kTimelineTooShort);
}

// A live window written by ffmpeg in real time plays on: ten segments, each found by a refresh,
// follow one another with no frame missing and none twice.
TEST_F(StreamerNginxTest, LiveWindowPlaysWithoutGapOrRepeat) {
    quenth::testpeers::TempDirectory www("streamer-live-play");
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    LiveWriter writer(www.Path(), 40);
    ASSERT_TRUE(writer.started());
    const int watch = writer.watch();
    ASSERT_TRUE(awaitPlaylist(watch));
    const auto loaded = loadOnce(server.url("/index.m3u8"));
    ASSERT_EQ(loaded.first, kSuccess) << loaded.second;
    streamer->setPlayMode(kPlayModePlaying);
    // One batch a segment: ten batches sent are ten segments downloaded, each found by a refresh.
    constexpr size_t kSegments = 10;
    sink.awaitBatchEnds(int32_t(kSegments));
    streamer->setSink(nullptr);  // stops the worker: what was delivered stays as it is

    const auto downloads = listener.downloadsCopy();
    std::vector<std::string> names;
    for (const auto& d : downloads) names.push_back(d.substr(0, d.find(',')));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a segment came twice";
    std::vector<int64_t> times;
    for (const auto& s : sink.samplesCopy())
        if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) times.push_back(s.time);
    EXPECT_GE(names.size(), kSegments);
    // Ten one-second segments, the first of them short by the frame the next one carries.
    ASSERT_GE(times.size(), (kSegments - 1) * 25);
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = times[i] - times[i - 1];
        EXPECT_GE(step, 39'000'000) << "at frame " << i;
        EXPECT_LE(step, 41'000'000) << "at frame " << i;
    }
    for (const auto& s : listener.statusCopy())
        EXPECT_TRUE(s.code == kLiveHold || s.code == kTimelineTooShort) << s.code << " " << s.detail;
}

// The caption files the captioned period manager adds to every batch it plans; set by the test
// between loads, read on the worker.
std::mutex g_captionMutex;
std::vector<CaptionFile> g_captionFiles;

class CaptionedStandIn : public PeriodManagerStandIn {
public:
    int32_t nextSegmentBatch(SegmentBatch* batch, int32_t relativeIndex) override {
        const int32_t result = PeriodManagerStandIn::nextSegmentBatch(batch, relativeIndex);
        if (result == kSuccess) {
            std::lock_guard<std::mutex> lock(g_captionMutex);
            batch->captionTracks.assign(1, CaptionTrack{g_captionFiles});
        }
        return result;
    }
};

// Every cycle opens the batch's caption files that are not loaded yet, in order, before its
// media; a file that cannot be opened ends that cycle's walk and the media plays on whole.
TEST_F(StreamerNginxTest, CaptionFilesAreOpenedAheadOfTheMediaAndARefusedOneOnlyEndsTheWalk) {
    quenth::testpeers::TempDirectory www("streamer-captions");
    writeVod(www.Path() / "vod");
    fs::create_directories(www.Path() / "cc");
    for (const char* name : {"a.vtt", "b.vtt", "c.vtt"})
        std::ofstream(www.Path() / "cc" / name) << "WEBVTT\n\n00:00.000 --> 00:02.000\nline\n";
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    const auto expected = probeCounts(concatenatedSegments(www.Path() / "vod"));
    ASSERT_GT(expected.video, 0);
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new CaptionedStandIn(); });
    RecordingTracer tracer;
    streamer->setTracer(&tracer);
    const std::string a = server.url("/cc/a.vtt");
    const std::string b = server.url("/cc/b.vtt");
    const std::string c = server.url("/cc/c.vtt");
    // The HTTP loader refuses a scheme it does not speak at its open; a 404 would only show at
    // the first read, in the caption download.
    const std::string refused = "ftp://127.0.0.1/cc/b.vtt";
    const struct {
        const char* name;
        std::vector<CaptionFile> files;
        std::vector<std::string> opened;  // per cycle
    } rows[] = {
        {"a loaded file is not opened again", {{a, 0, 2, false}, {b, 2, 4, true}, {c, 4, 6, false}}, {a, c}},
        {"a refused open ends the walk", {{a, 0, 2, false}, {refused, 2, 4, false}, {c, 4, 6, false}}, {a, refused}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        {
            std::lock_guard<std::mutex> lock(g_captionMutex);
            g_captionFiles = row.files;
        }
        const size_t cachesBefore = tracer.named("streamer.cacheWebVTT").size();
        const size_t opensBefore = tracer.named("streamer.preopenFile").size();
        int video = 0;
        for (const auto& sample : playToEnd(server.url("/vod/index.m3u8")))
            if (sample.mediaType == kMediaVideo && sample.kind <= kSampleLastOrdinary) ++video;
        EXPECT_EQ(video, expected.video);

        const auto caches = tracer.named("streamer.cacheWebVTT");
        const auto opens = tracer.named("streamer.preopenFile");
        const size_t cycles = caches.size() - cachesBefore;
        EXPECT_GE(cycles, 3u);  // three two-second segments
        for (size_t i = cachesBefore; i < caches.size(); ++i) EXPECT_EQ(caches[i].second, "cnt:1");
        ASSERT_EQ(opens.size() - opensBefore, cycles * row.opened.size());
        for (size_t i = opensBefore; i < opens.size(); ++i)
            EXPECT_EQ(opens[i].second, row.opened[(i - opensBefore) % row.opened.size()]) << i;
    }
    streamer->setSink(&sink);
}

// A subtitled presentation: the media playlist and the subtitle playlist both join two ffmpeg
// runs behind a discontinuity; the second run's transport stream starts at 100 s and its caption
// files place their cues there through an X-TIMESTAMP-MAP.
class SubtitledStandIn : public PeriodManagerStandIn {
public:
    int32_t openMainManifest(ManifestDocument* document, int32_t loaderType, int64_t loadOption,
                             std::string* content) override {
        if (auto* standIn = dynamic_cast<StandInDocument*>(document); standIn != nullptr)
            standIn->source().captions().setEnabled(true);
        return PeriodManagerStandIn::openMainManifest(document, loaderType, loadOption, content);
    }
};

void writeSubtitledPresentation(const fs::path& root) {
    {
        std::ofstream cues(root / "cues.vtt");
        cues << "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nfirst\n\n00:00:02.500 --> 00:00:03.500\nsecond\n\n"
                "00:00:04.200 --> 00:00:05.000\nthird\n";
    }
    for (int part = 1; part <= 2; ++part) {
        const fs::path folder = root / ("p" + std::to_string(part));
        fs::create_directories(folder);
        const std::string command =
            "cd " + folder.string() +
            " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
            "-f lavfi -i sine=frequency=440:sample_rate=44100 -i ../cues.vtt -t 6 -map 0:v -map 1:a -map 2:s "
            "-c:v libx264 -preset ultrafast -g 25 -c:a aac -b:a 64k -c:s webvtt -muxdelay 0 -muxpreload 0 "
            "-output_ts_offset " +
            std::to_string((part - 1) * 100) +
            " -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 "
            "-var_stream_map v:0,a:0,s:0,sgroup:subs s_%v.m3u8";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The second run's captions in their own local time, mapped onto its 100 s timeline.
    const char* const mapped[] = {"00:00.500 --> 00:01.500 align:start\nfourth\n", "",
                                  "00:04.200 --> 00:05.000\nfifth\n"};
    for (int i = 0; i < 3; ++i)
        std::ofstream(root / "p2" / ("s_0" + std::to_string(i) + ".vtt"))
            << "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:9000000,LOCAL:00:00:00.000\n\n"
            << mapped[i];
    // Both playlists of the two runs, one after the other.
    for (const char* name : {"s_0.m3u8", "s_0_vtt.m3u8"}) {
        std::ofstream out(root / name);
        out << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n"
               "#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int part = 1; part <= 2; ++part) {
            if (part == 2) out << "#EXT-X-DISCONTINUITY\n";
            std::ifstream in(root / ("p" + std::to_string(part)) / name);
            std::string line;
            while (std::getline(in, line))
                if (line.rfind("#EXTINF", 0) == 0)
                    out << line << "\n";
                else if (!line.empty() && line[0] != '#')
                    out << "p" << part << "/" << line << "\n";
        }
        out << "#EXT-X-ENDLIST\n";
    }
    std::ofstream(root / "master.m3u8")
        << "#EXTM3U\n#EXT-X-VERSION:3\n"
           "#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"en\",DEFAULT=YES,URI=\"s_0_vtt.m3u8\"\n"
           "#EXT-X-STREAM-INF:BANDWIDTH=70400,RESOLUTION=160x90,CODECS=\"avc1.f4000b,mp4a.40.2\",SUBTITLES=\"subs\"\n"
           "s_0.m3u8\n";
}

// The caption files are fetched through the loaders opened ahead of the media; each cue reaches
// the sink once, in step with the video of its own run, on both sides of the discontinuity. A
// file that is not WebVTT is refused with a warning naming it, and the media plays on whole.
TEST_F(StreamerNginxTest, SubtitleCuesArriveInStepWithTheMediaAcrossADiscontinuity) {
    quenth::testpeers::TempDirectory www("streamer-subtitles");
    writeSubtitledPresentation(www.Path());
    if (HasFatalFailure()) return;
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new SubtitledStandIn(); });
    RecordingTracer tracer;
    streamer->setTracer(&tracer);
    constexpr int64_t kMs = 1000000;
    constexpr int kFramesPerRun = 150;
    struct Expected {
        const char* text;  // after the identifier and settings lines
        int run;
        int64_t offsetMs;  // from the run's first video frame
    };
    enum SecondFile { kGood, kNotWebVTT, kMissing };
    const struct {
        const char* name;
        SecondFile second;
        int32_t warning;
        std::vector<Expected> cues;
    } rows[] = {
        {"all files good",
         kGood,
         kSuccess,
         {{"\n\nfirst", 0, 500},
          {"\n\nsecond", 0, 2500},
          {"\n\nthird", 0, 4200},
          {"\nalign:start\nfourth", 1, 500},
          {"\n\nfifth", 1, 4200}}},
        {"the second file is not WebVTT",
         kNotWebVTT,
         kParseError,
         {{"\n\nfirst", 0, 500}, {"\n\nthird", 0, 4200}, {"\nalign:start\nfourth", 1, 500}, {"\n\nfifth", 1, 4200}}},
        // The server's 404 shows at the first read of the file, not at its open.
        {"the second file is missing",
         kMissing,
         kFileNotFound,
         {{"\n\nfirst", 0, 500}, {"\n\nthird", 0, 4200}, {"\nalign:start\nfourth", 1, 500}, {"\n\nfifth", 1, 4200}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (row.second == kNotWebVTT) std::ofstream(www.Path() / "p1" / "s_01.vtt") << "<html>gone</html>\n";
        if (row.second == kMissing) fs::remove(www.Path() / "p1" / "s_01.vtt");
        const size_t statusBefore = listener.statusCopy().size();
        const size_t loadsBefore = tracer.named("streamer.loadWebVTT").size();
        std::vector<int64_t> frames;
        std::vector<RecordingSink::Delivered> cues;
        for (const auto& sample : playToEnd(server.url("/master.m3u8"))) {
            if (sample.mediaType == kMediaVideo && sample.kind <= kSampleLastOrdinary) frames.push_back(sample.time);
            if (sample.kind == kSampleCaption) cues.push_back(sample);
        }
        ASSERT_EQ(frames.size(), size_t(2 * kFramesPerRun));
        ASSERT_EQ(cues.size(), row.cues.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            SCOPED_TRACE(row.cues[i].text);
            EXPECT_EQ(cues[i].caption, row.cues[i].text);
            const int64_t runStart = frames[size_t(row.cues[i].run * kFramesPerRun)];
            // Within a frame's time (and ffmpeg's 24 ms shift of its own cue times).
            EXPECT_NEAR(double(cues[i].time - runStart), double(row.cues[i].offsetMs * kMs), double(40 * kMs));
        }
        // Every caption file was read through the loader opened ahead of the media.
        for (const auto& open : tracer.named("streamer.openFile"))
            EXPECT_EQ(open.second.find(".vtt"), std::string::npos) << open.second;
        // Each run's first batch plans all three of its files (the subtitle window reaches ahead).
        EXPECT_GE(tracer.named("streamer.loadWebVTT").size() - loadsBefore, 2u);
        const auto status = listener.statusCopy();
        std::vector<StatusEvent> warnings;
        for (size_t i = statusBefore; i < status.size(); ++i)
            if (status[i].code != kUnreportedTimeDiscontinuityFound) warnings.push_back(status[i]);
        if (row.warning != kSuccess) {
            ASSERT_EQ(warnings.size(), 1u);
            EXPECT_EQ(warnings[0].code, row.warning);
            EXPECT_EQ(warnings[0].detail, "url::=" + server.url("/p1/s_01.vtt") + ",periodIndex::=0");
            EXPECT_EQ(warnings[0].fatal, 0);
        } else {
            EXPECT_TRUE(warnings.empty());
        }
    }
    streamer->setSink(&sink);
}

// ffmpeg's live DASH output: the dynamic MPD is loaded while ffmpeg writes it, play starts near
// the live edge and follows the MPD's updates with no frame missing and none twice, and when
// ffmpeg ends (the MPD turns static) the stream ends cleanly. Every wait has a guard.
TEST_F(StreamerNginxTest, DashLivePlaysFromTheEdgeFollowsUpdatesAndEnds) {
    quenth::testpeers::TempDirectory www("streamer-dash-live");
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    constexpr int kSeconds = 12;
    LiveWriter writer(www.Path(), kSeconds, LiveWriter::kDash);
    ASSERT_TRUE(writer.started());
    // Seven segments written: the MPD lists the last four, and play starts among them.
    constexpr int kWrittenBeforeLoad = 7;
    for (int i = 0; i < kWrittenBeforeLoad; ++i) ASSERT_TRUE(awaitPlaylist(writer.watch(), "live.mpd"));
    constexpr int32_t kDashKind = 5;
    const auto loaded = loadOnce(server.url("/live.mpd"), kDashKind);
    ASSERT_EQ(loaded.first, kSuccess) << loaded.second;
    streamer->setPlayMode(kPlayModePlaying);
    constexpr auto kGuard = std::chrono::seconds(60);
    ASSERT_TRUE(sink.awaitEndFor(kGuard)) << "the live stream never ended";
    streamer->setSink(nullptr);
    EXPECT_EQ(sink.endCodesCopy(), std::vector<int32_t>{0});

    std::vector<int64_t> times;
    for (const auto& s : sink.samplesCopy())
        if (s.mediaType == kMediaVideo && s.kind <= kSampleLastOrdinary) times.push_back(s.time);
    // Started in the listed window (not at the first segment ever written), then on to the end.
    ASSERT_GE(times.size(), size_t(4 * 25));
    EXPECT_LE(times.size(), size_t((kSeconds - kWrittenBeforeLoad + 4) * 25));
    for (size_t i = 1; i < times.size(); ++i) {
        const int64_t step = times[i] - times[i - 1];
        EXPECT_GE(step, 39'000'000) << "at frame " << i;
        EXPECT_LE(step, 41'000'000) << "at frame " << i;
    }
    const auto downloads = listener.downloadsCopy();
    std::vector<std::string> names;
    for (const auto& d : downloads) names.push_back(d.substr(0, d.find(',')));
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size()) << "a segment came twice";
    ASSERT_FALSE(names.empty());
    const size_t numberAt = names[0].find("chunk-stream0-");
    ASSERT_NE(numberAt, std::string::npos) << names[0];
    const int first = std::atoi(names[0].c_str() + numberAt + std::strlen("chunk-stream0-"));
    EXPECT_GE(first, kWrittenBeforeLoad - 3) << names[0];
    // Every segment from there on came, in order, up to the last one ffmpeg wrote.
    for (size_t i = 0; i < names.size(); ++i) {
        char expected[32];
        std::snprintf(expected, sizeof expected, "chunk-stream0-%05d.m4s", first + int(i));
        EXPECT_NE(names[i].find(expected), std::string::npos) << names[i];
    }
    EXPECT_NE(
        std::find_if(names.begin(), names.end(),
                     [&](const std::string& n) { return n.find("chunk-stream0-00012.m4s") != std::string::npos; }),
        names.end())
        << "the last segment was not played";
    for (const auto& s : listener.statusCopy()) EXPECT_NE(s.fatal, 1) << s.code << " " << s.detail;
}

// An HLS presentation whose sound is a separate audio rendition (EXT-X-MEDIA TYPE=AUDIO): six
// seconds of video-only segments under a master whose variant takes its sound from the audio
// group's one rendition (stream_1.m3u8), both cut into 2-second segments, from 0 s (or from
// offset seconds).
void writeAlternateAudioPresentation(const fs::path& folder, int offset = 0) {
    fs::create_directories(folder);
    const std::string command =
        "cd " + folder.string() +
        " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -map 0:v -map 1:a -c:v libx264 -preset "
        "ultrafast -g 25 -c:a aac -b:a 64k -muxdelay 0 -muxpreload 0 -output_ts_offset " +
        std::to_string(offset) +
        " -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 -var_stream_map "
        "'v:0,agroup:aud a:0,agroup:aud,default:yes' stream_%v.m3u8";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Both renditions reach the sink whole: the variant's pictures and the audio group's sound, each
// in time order and from the start of the presentation.
TEST_F(StreamerNginxTest, TheVariantAndItsAudioRenditionPlayTogether) {
    quenth::testpeers::TempDirectory www("streamer-alternate-audio");
    writeAlternateAudioPresentation(www.Path());
    if (HasFatalFailure()) return;
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    RecordingTracer tracer;
    streamer->setTracer(&tracer);
    const PlayedCounts played = countInTimeOrder(playToEnd(server.url("/master.m3u8")));
    EXPECT_TRUE(played.firstVideoIsKey);
    EXPECT_EQ(played.video, 150);
    // 44100 Hz in frames of 1024 samples: about 258 in six seconds.
    EXPECT_NEAR(played.audio, 258, 3);
    EXPECT_TRUE(tracer.named("streamer.redownload").empty());
    streamer->setTracer(nullptr);
}

// What the stand-in below was told, and how it answers: a period that changes with the second
// segment set, and whether the current profile's sound comes from the audio rendition.
struct PeriodChangeScript {
    bool changeAtSecondSet = false;
    bool alternateAudio = true;
    std::mutex mutex;
    int advances = 0;
    std::vector<std::pair<int64_t, int64_t>> realigned;
};
PeriodChangeScript g_script;

class PeriodChangingStandIn : public PeriodManagerStandIn {
public:
    int32_t advance(int32_t mask, int32_t direction, uint32_t* changed, uint8_t* switchPending) override {
        const int32_t result = PeriodManagerStandIn::advance(mask, direction, changed, switchPending);
        std::lock_guard<std::mutex> lock(g_script.mutex);
        if (result == kSuccess) ++g_script.advances;
        return result;
    }
    int32_t currentPeriodId() override {
        std::lock_guard<std::mutex> lock(g_script.mutex);
        return g_script.changeAtSecondSet && g_script.advances != 0 ? 2 : PeriodManagerStandIn::currentPeriodId();
    }
    StreamProfile* alternateAudioProfile() override {
        {
            std::lock_guard<std::mutex> lock(g_script.mutex);
            if (!g_script.alternateAudio) return nullptr;
        }
        return PeriodManagerStandIn::alternateAudioProfile();
    }
    int32_t realign(int64_t audioOffset, int64_t videoOffset) override {
        std::lock_guard<std::mutex> lock(g_script.mutex);
        g_script.realigned.emplace_back(audioOffset, videoOffset);
        return PeriodManagerStandIn::realign(audioOffset, videoOffset);
    }
};

// The audio rendition's stamps jump 3 s ahead after its first segment (the later segments come
// from a run offset by 3 s) while the pictures go on in line, so the second batch's sound and
// pictures lie apart. Where a new period begins there while the sound comes from the
// alternate-audio selection, the batch is lined up, realigned by the offsets traced and fetched
// again; anywhere else the offset is taken like one in line. Either way the sync test of spans
// apart follows, once, and then the pictures go on in time order.
TEST_F(StreamerNginxTest, ARenditionOutOfLineAtANewPeriodIsRealignedAndFetchedAgain) {
    quenth::testpeers::TempDirectory www("streamer-alternate-audio-jump");
    writeAlternateAudioPresentation(www.Path());
    if (HasFatalFailure()) return;
    writeAlternateAudioPresentation(www.Path() / "later", 3);
    if (HasFatalFailure()) return;
    for (const char* name : {"stream_11.ts", "stream_12.ts", "stream_13.ts"})
        fs::copy_file(www.Path() / "later" / name, www.Path() / name, fs::copy_options::overwrite_existing);
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    MediaEngine::setComponentConstructor(kPeriodManager,
                                         [](MediaEngine*) -> MediaComponent* { return new PeriodChangingStandIn(); });
    streamer->setForceAlignmentCheck(true);
    const struct {
        const char* name;
        bool periodChange;
        bool alternateAudio;
        std::vector<std::string> redownloads;  // the kinds traced, in order
    } rows[] = {
        {"a new period with the rendition's sound", true, true, {"Normal", "SyncTest"}},
        {"the same period", false, true, {"SyncTest"}},
        {"a new period with no alternate-audio selection", true, false, {"SyncTest"}},
    };
    RecordingTracer tracer;
    streamer->setTracer(&tracer);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t tracedBefore = tracer.named("streamer.redownload").size();
        {
            std::lock_guard<std::mutex> lock(g_script.mutex);
            g_script.changeAtSecondSet = row.periodChange;
            g_script.alternateAudio = row.alternateAudio;
            g_script.advances = 0;
            g_script.realigned.clear();
        }
        const PlayedCounts played = countInTimeOrder(playToEnd(server.url("/master.m3u8")));
        // The transport stream demuxer hands out a segment's last picture with the next
        // segment's data; a dropped batch takes it along.
        EXPECT_GE(played.video, 149);
        EXPECT_LE(played.video, 150);
        auto redownloads = tracer.named("streamer.redownload");
        redownloads.erase(redownloads.begin(), redownloads.begin() + std::ptrdiff_t(tracedBefore));
        std::vector<std::string> kinds;
        for (const auto& r : redownloads) kinds.push_back(r.second.substr(0, r.second.find(' ')));
        EXPECT_EQ(kinds, row.redownloads);
        std::vector<std::pair<int64_t, int64_t>> realigned;
        {
            std::lock_guard<std::mutex> lock(g_script.mutex);
            realigned = g_script.realigned;
        }
        if (row.redownloads.front() != "Normal" || kinds.empty() || kinds.front() != "Normal") {
            EXPECT_TRUE(realigned.empty());
            continue;
        }
        ASSERT_EQ(realigned.size(), 1u);
        double ao = 0;
        double vo = 0;
        double a[2] = {};
        double v[2] = {};
        ASSERT_EQ(std::sscanf(redownloads[0].second.c_str(),
                              "Normal ao: %lf, vo: %lf, dump: a: [%lf..%lf], v: [%lf..%lf]", &ao, &vo, &a[0], &a[1],
                              &v[0], &v[1]),
                  6)
            << redownloads[0].second;
        // The sound comes 3 s after where the last batch's ended, the pictures in line; the period
        // manager is told the very offsets traced.
        EXPECT_NEAR(ao, -3.0, 0.1);
        EXPECT_NEAR(vo, 0.0, 0.1);
        EXPECT_NEAR(a[0], 5.0, 0.1);
        EXPECT_NEAR(v[0], 2.0, 0.1);
        EXPECT_NEAR(double(realigned[0].first) / 1e9, ao, 1e-6);
        EXPECT_NEAR(double(realigned[0].second) / 1e9, vo, 1e-6);
    }
    streamer->setTracer(nullptr);
}

}  // namespace

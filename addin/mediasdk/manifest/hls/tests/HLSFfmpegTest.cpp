// Playlists written by FFmpeg's hls muxer, read back from its output folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <map>

#include "mediasdk/kernel/Sync.h"
#include "mediasdk/manifest/hls/HLSManifest.h"
#include "mediasdk/manifest/hls/HLSPeriod.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"

using namespace mediasdk;

namespace {
constexpr int64_t kSecond = 1000000000;
const std::string kHost = "http://peer.test/";

kernel::UTF8String u8(const std::string& s) { return kernel::UTF8String(s.size(), s.data()); }
std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// Serves kHost + path from the folder.
class FolderFetcher : public PlaylistFetcher {
public:
    explicit FolderFetcher(std::string folder) : m_folder(std::move(folder)) {}
    int32_t fetchWhole(const kernel::UTF8String& url, bool, FetchResult* out) override {
        const std::string path = localPath(str(url));
        std::ifstream in(path, std::ios::binary);
        if (path.empty() || !in) return kStatusFileNotFound;
        std::stringstream body;
        body << in.rdbuf();
        const std::string text = body.str();
        out->data.assign(text.begin(), text.end());
        return kStatusSuccess;
    }
    std::string localPath(const std::string& url) const {
        if (url.rfind(kHost, 0) != 0) return {};
        std::string rest = url.substr(kHost.size());
        return m_folder + "/" + rest.substr(0, rest.find('?'));
    }

private:
    std::string m_folder;
};

int64_t fileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

class HLSFfmpegTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        char pattern[] = "/tmp/hlsffmpegXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (manifest != nullptr) {
            manifest->releasePeriods();
            manifest->releaseRef();
        }
        if (!folder.empty()) std::system(("rm -rf " + folder).c_str());
    }
    // Six seconds of test picture and tone into the folder with the given output options.
    void write(const std::string& options, const std::string& output) {
        const std::string command = "cd " + folder +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -c:v libx264 -preset "
                                    "ultrafast -g 25 -c:a aac -b:a 64k " +
                                    options + " " + output;
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    HLSManifest* load(const std::string& name) {
        fetcher = std::make_unique<FolderFetcher>(folder);
        source.replaceLoader(fetcher.get());
        manifest = new HLSManifest(u8(kHost + name), nullptr, &source, false, nullptr);
        kernel::UTF8String text;
        EXPECT_EQ(manifest->parseManifest(nullptr, true, nullptr, &text, 0), kStatusSuccess);
        return manifest;
    }
    // Every segment's file exists; durations add up to the six seconds written.
    void expectPlayable(const HLSProfile* p) {
        ASSERT_NE(p, nullptr);
        ASSERT_GT(p->segments.count(), 1u);
        int64_t total = 0;
        for (uint32_t i = 0; i < p->segments.count(); ++i) {
            const HLSSegment* s = p->segments[i];
            const std::string path = fetcher->localPath(str(s->resolvedURI()));
            const int64_t size = fileSize(path);
            EXPECT_GT(size, 0) << path;
            if (s->byteLength != kNoTime) EXPECT_LE(s->byteOffset + s->byteLength, size) << path;
            if (i > 0) EXPECT_EQ(s->start, p->segments[i - 1]->end());
            total += s->duration;
        }
        EXPECT_NEAR(double(total), double(6 * kSecond), 0.5 * kSecond);
    }

    struct Source : FakeStreamSource {
        PlaylistFetcher* loader = nullptr;
        void replaceLoader(PlaylistFetcher* f) { loader = f; }
        PlaylistFetcher* fileLoader() override { return loader; }
    } source;
    std::unique_ptr<FolderFetcher> fetcher;
    std::string folder;
    HLSManifest* manifest = nullptr;
};
}  // namespace

TEST_F(HLSFfmpegTest, TransportStreamVOD) {
    write("-f hls -hls_time 2 -hls_playlist_type vod -hls_flags program_date_time", "index.m3u8");
    load("index.m3u8");
    EXPECT_FALSE(manifest->live());
    expectPlayable(manifest->currentProfile());
    const auto& s = manifest->currentProfile()->segments;
    for (uint32_t i = 0; i < s.count(); ++i) {
        EXPECT_GT(s[i]->dateTime, 1600000000);
        if (i > 0) EXPECT_GE(s[i]->dateTime, s[i - 1]->dateTime);
    }
    EXPECT_TRUE(s[s.count() - 1]->endsResource);
    ASSERT_NE(manifest->period(), nullptr);
    EXPECT_EQ(manifest->period()->duration, manifest->lastSegmentEnd());
}

TEST_F(HLSFfmpegTest, FragmentedMP4WithInitSection) {
    write("-f hls -hls_time 2 -hls_playlist_type vod -hls_segment_type fmp4", "index.m3u8");
    load("index.m3u8");
    const HLSProfile* p = manifest->currentProfile();
    expectPlayable(p);
    ASSERT_EQ(p->initSections.count(), 1u);
    const HLSByteRange init = p->segments[0]->initRange();
    EXPECT_GT(fileSize(fetcher->localPath(str(init.url))), 0) << str(init.url);
}

TEST_F(HLSFfmpegTest, SingleFileByteRanges) {
    write("-f hls -hls_time 2 -hls_playlist_type vod -hls_flags single_file", "index.m3u8");
    load("index.m3u8");
    const HLSProfile* p = manifest->currentProfile();
    expectPlayable(p);
    for (uint32_t i = 1; i < p->segments.count(); ++i) {
        EXPECT_EQ(p->segments[i]->byteOffset, p->segments[i - 1]->byteOffset + p->segments[i - 1]->byteLength);
        EXPECT_FALSE(p->segments[i - 1]->endsResource);  // one file throughout
    }
}

TEST_F(HLSFfmpegTest, IFramesOnlyPlaylist) {
    write("-f hls -hls_time 2 -hls_playlist_type vod -hls_flags single_file+iframes_only", "index.m3u8");
    load("index.m3u8");
    const HLSProfile* p = manifest->currentProfile();
    ASSERT_NE(p, nullptr);
    ASSERT_GT(p->segments.count(), 0u);
    for (uint32_t i = 0; i < p->segments.count(); ++i) {
        const HLSSegment* s = p->segments[i];
        EXPECT_NE(s->byteLength, kNoTime);
        EXPECT_LE(s->byteOffset + s->byteLength, fileSize(fetcher->localPath(str(s->resolvedURI()))));
    }
}

TEST_F(HLSFfmpegTest, MasterWithAudioGroup) {
    write("-map 0:v -map 1:a -f hls -hls_time 2 -hls_playlist_type vod -master_pl_name master.m3u8 "
          "-var_stream_map \"v:0,agroup:aud a:0,agroup:aud,language:en,name:english,default:yes\"",
          "stream_%v.m3u8");
    load("master.m3u8");
    ASSERT_EQ(manifest->mediaGroups().count(), 1u);
    EXPECT_EQ(str(manifest->mediaGroups()[0].language), "en");
    HLSProfile* p = manifest->currentProfile();
    expectPlayable(p);
    kernel::UTF8String id;
    ASSERT_EQ(manifest->loadRenditions(p, &id, 0), kStatusSuccess);
    const auto* audio = static_cast<const HLSManifest*>(manifest->mediaGroups()[0].manifest);
    ASSERT_NE(audio, nullptr);
    expectPlayable(audio->currentProfile());
    FragmentRequest request;
    ASSERT_EQ(manifest->period()->nextFragment(&request, 0, 0), kStatusSuccess);
    EXPECT_EQ(request.fragment->itemCount(), 2);
    EXPECT_GT(fileSize(fetcher->localPath(str(request.fragment->url(1)))), 0);
}

// FFmpeg writes a live sliding window in real time; each new playlist is refreshed and merged.
// Across the whole run no segment is lost or repeated and the times stay continuous; the window
// of ten seconds leaves the test that long to fall behind before a segment could leave unseen.
TEST_F(HLSFfmpegTest, LiveWindowRefreshLosesNothing) {
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
               "testsrc=size=160x90:rate=25", "-t", "24", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-f",
               "hls", "-hls_time", "1", "-hls_list_size", "10", "-hls_flags", "delete_segments", "live.m3u8",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // A failed assertion leaves early; the writer this test started goes with it.
    struct Reaper {
        pid_t pid;
        ~Reaper() {
            if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    } reaper{writer};
    // The next change of the playlist (ffmpeg renames a finished one into place), or false when
    // the writer is gone for long.
    const auto playlistChanged = [&] {
        for (int quiet = 0; quiet < 60;) {
            pollfd p{watch, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                ++quiet;
                continue;
            }
            char buffer[4096];
            bool changed = false;
            for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
                for (char* at = buffer; at < buffer + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(at);
                    if (e->len != 0 && std::string(e->name) == "live.m3u8") changed = true;
                    at += sizeof(inotify_event) + e->len;
                }
            if (changed) return true;
        }
        return false;
    };
    ASSERT_TRUE(playlistChanged());
    load("live.m3u8");
    ASSERT_NE(manifest->currentProfile(), nullptr);
    std::map<int64_t, std::pair<int64_t, int64_t>> seen;  // sequence: start, end
    const auto record = [&] {
        const auto& s = manifest->currentProfile()->segments;
        for (uint32_t i = 0; i < s.count(); ++i) {
            const auto known = seen.find(s[i]->sequence);
            if (known != seen.end()) {
                EXPECT_EQ(known->second.first, s[i]->start) << s[i]->sequence;
                continue;
            }
            if (!seen.empty()) {
                EXPECT_EQ(s[i]->sequence, seen.rbegin()->first + 1) << "a segment was lost";
                EXPECT_EQ(s[i]->start, seen.rbegin()->second.second) << s[i]->sequence;
            }
            seen[s[i]->sequence] = {s[i]->start, s[i]->end()};
        }
    };
    record();
    kernel::Mutex lock;
    kernel::MutexLocker held(&lock);
    int refreshes = 0;
    while (manifest->live() && playlistChanged()) {
        bool changed = false;
        int64_t startTime = 0;
        const int32_t status = manifest->refresh(&changed, &lock, &startTime);
        ASSERT_EQ(status, kStatusSuccess);
        ++refreshes;
        record();
    }
    waitpid(writer, nullptr, 0);
    reaper.pid = 0;
    close(watch);
    EXPECT_FALSE(manifest->live());
    EXPECT_GT(refreshes, 10);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.begin()->first, 0);
    EXPECT_GE(seen.rbegin()->first, 20);
}

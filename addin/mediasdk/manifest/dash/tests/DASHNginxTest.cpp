// FFmpeg's MPDs served by nginx on loopback: the MPD comes over HTTP, and every segment request a
// walk through the period makes (URL and byte range) is answered by nginx with a fragment whose
// decode time is the period's time for it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "mediasdk/manifest/dash/DASHManifest.h"
#include "mediasdk/manifest/testing/FakeStreamSource.h"
#include "testpeers/nginxconfig.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/runprogram.h"
#include "testpeers/serverprocess.h"
#include "testpeers/tempdirectory.h"

using namespace mediasdk;

namespace fs = std::filesystem;
using quenth::testpeers::NginxQuoted;
using quenth::testpeers::RunProgram;

namespace {
constexpr int64_t kSecond = 1000000000;

std::string str(const kernel::UTF8String& s) { return std::string(s.c_str(), size_t(s.length())); }

// nginx serving one folder on a free loopback port.
class FolderServer : public quenth::testpeers::NginxFolderServer {
public:
    explicit FolderServer(fs::path root) : NginxFolderServer("nginx-dash", std::move(root)) {}
};

// One HTTP GET through curl: the status and the body.
struct Response {
    int status = 0;
    std::string body;
};

Response get(const std::string& url, const fs::path& scratch, int64_t rangeStart = 0, int64_t rangeLength = kNoTime) {
    std::vector<std::string> command = {"/usr/bin/curl", "-sS", "-o", scratch.string(), "-w", "%{http_code}"};
    if (rangeStart != 0 || rangeLength != kNoTime) {
        command.push_back("-r");
        command.push_back(std::to_string(rangeStart) + "-" +
                          (rangeLength == kNoTime ? std::string() : std::to_string(rangeStart + rangeLength - 1)));
    }
    command.push_back(url);
    const auto r = RunProgram(command, std::chrono::seconds(30));
    Response out;
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    out.status = std::atoi(r.output.c_str());
    std::ifstream in(scratch, std::ios::binary);
    std::stringstream body;
    body << in.rdbuf();
    out.body = body.str();
    return out;
}

// The manifest's loads through nginx.
class HttpFetcher : public PlaylistFetcher {
public:
    explicit HttpFetcher(fs::path scratch) : m_scratch(std::move(scratch)) {}
    int32_t fetchWhole(const kernel::UTF8String& url, bool, FetchResult* out) override {
        const Response r = get(str(url), m_scratch);
        if (r.status != 200) return kStatusFileNotFound;
        out->data.assign(r.body.begin(), r.body.end());
        return kStatusSuccess;
    }

private:
    fs::path m_scratch;
};

class HttpSource : public FakeStreamSource {
public:
    explicit HttpSource(fs::path scratch) : http(std::move(scratch)) {}
    PlaylistFetcher* fileLoader() override { return &http; }
    HttpFetcher http;
};

uint64_t bigEndian(const std::string& bytes, size_t at, size_t width) {
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}
}  // namespace

TEST(DASHNginxTest, EveryRequestAnswersWithItsFragment) {
    if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
    quenth::testpeers::TempDirectory www("dash-www");
    FolderServer server(www.Path());
    QUENTH_START_PEER(server.Start());
    const struct {
        const char* options;
        const char* folder;
    } cases[] = {
        {"-use_template 1 -use_timeline 1", "timeline"},
        {"-use_template 1 -use_timeline 0", "number"},
        {"-single_file 1 -global_sidx 1", "single"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options);
        const fs::path folder = www.Path() / c.folder;
        fs::create_directories(folder);
        const std::string command = "cd " + folder.string() +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-t 6 -c:v libx264 -preset ultrafast -g 25 -f dash -seg_duration 2 " +
                                    c.options + " manifest.mpd";
        ASSERT_EQ(std::system(command.c_str()), 0);
        HttpSource source(www.Path() / "response");
        const std::string url = server.url("/" + std::string(c.folder) + "/manifest.mpd");
        DASHManifest manifest(kernel::UTF8String::fromCString(url.c_str()), nullptr, &source, false, nullptr);
        manifest.addRef();
        ASSERT_EQ(manifest.parseManifest(nullptr, false, nullptr, nullptr, 0), kStatusSuccess);
        DASHPeriod& p = *manifest.periods()[0];
        int64_t position = 0;
        ASSERT_EQ(p.seek(0, &position, 0, 0, 0), kStatusSuccess);
        int fragments = 0;
        for (bool more = true; more && fragments < 16; ++fragments) {
            FragmentRequest request;
            ASSERT_EQ(p.nextFragment(&request, 0, 0), kStatusSuccess);
            int64_t offset = 0;
            int64_t length = 0;
            const std::string init = str(request.fragment->initRange(0, &offset, &length));
            const Response initSegment = get(init, www.Path() / "response", offset, length);
            EXPECT_TRUE(initSegment.status == 200 || initSegment.status == 206) << init;
            ASSERT_GT(initSegment.body.size(), 8u);
            EXPECT_EQ(initSegment.body.substr(4, 4), "ftyp");
            const size_t mdhd = initSegment.body.find("mdhd");
            ASSERT_NE(mdhd, std::string::npos);
            const uint64_t timescale =
                bigEndian(initSegment.body, mdhd + (initSegment.body[mdhd + 4] == 1 ? 24 : 16), 4);

            const std::string media = str(request.fragment->url(0));
            ASSERT_EQ(request.fragment->byteRange(0, &offset, &length), kStatusSuccess);
            const Response segment = get(media, www.Path() / "response", offset, length);
            EXPECT_TRUE(segment.status == 200 || segment.status == 206) << media;
            const size_t tfdt = segment.body.find("tfdt");
            ASSERT_NE(tfdt, std::string::npos) << media;
            // The fragment the request names is the first one in the answer.
            EXPECT_LT(tfdt, segment.body.find("mdat")) << media;
            const bool wide = segment.body[tfdt + 4] == 1;
            const uint64_t decode = bigEndian(segment.body, tfdt + 8, wide ? 8 : 4);
            EXPECT_EQ(int64_t(__int128(decode) * kSecond / timescale), request.fragment->segmentStartTime(0)) << media;
            uint32_t switched = 0;
            bool highSAP = false;
            more = p.advance(1, 0, 1, &switched, &highSAP, nullptr) == kStatusSuccess;
        }
        EXPECT_EQ(fragments, 3);
        manifest.destroyPeriods();
    }
}

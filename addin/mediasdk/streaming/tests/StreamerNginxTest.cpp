// Main manifests that ffmpeg wrote, served by nginx on a free loopback port, loaded through the
// streamer with the HLS period stand-in.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "StreamerDoubles.h"
#include "mediasdk/playback/standin/PeriodManagerStandIn.h"
#include "mediasdk/streaming/HTTPStreamer.h"
#include "testpeers/nginxconfig.h"
#include "testpeers/peerstatus.h"
#include "testpeers/serverprocess.h"
#include "testpeers/tempdirectory.h"

namespace fs = std::filesystem;
using quenth::testpeers::NginxQuoted;

namespace {

// nginx serving one folder; /gone answers 503.
class FolderServer : public quenth::testpeers::ServerProcess {
public:
    explicit FolderServer(fs::path root) : ServerProcess("nginx-streamer"), m_root(std::move(root)) {}
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path; }

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override {
        const fs::path& folder = Directory();
        fs::create_directories(folder / "logs");
        fs::create_directories(folder / "temp");
        std::ostringstream conf;
        conf << "daemon off;\nmaster_process off;\n"
             << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
             << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
             << "events { worker_connections 64; }\n"
             << "http {\n  access_log off;\n  client_body_temp_path " << NginxQuoted(folder / "temp") << ";\n"
             << "  default_type application/octet-stream;\n"
             << "  server {\n    listen 127.0.0.1:" << ports[0] << ";\n    root " << NginxQuoted(m_root) << ";\n"
             << "    location /gone/ { return 503; }\n  }\n}\n";
        return quenth::testpeers::WriteNginxConfig(folder, conf.str());
    }

private:
    fs::path m_root;
};

class StreamerNginxTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v ffmpeg >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg is not installed";
        HTTPStreamer::install();
        installPeriodStandIns();
        engine = MediaEngine::instance();
        streamer = static_cast<HTTPStreamer*>(engine->createComponent(kHTTPStreamer));
        streamer->addListener(&listener);
        streamer->setSink(&sink);
    }
    void TearDown() override {
        if (streamer != nullptr) engine->destroyComponent(streamer);
        if (engine != nullptr) engine->release();
    }
    void writeVod(const fs::path& folder) {
        fs::create_directories(folder);
        const std::string command = "cd " + folder.string() +
                                    " && ffmpeg -hide_banner -loglevel error -f lavfi -i testsrc=size=160x90:rate=25 "
                                    "-f lavfi -i sine=frequency=440:sample_rate=44100 -t 6 -c:v libx264 -preset "
                                    "ultrafast -g 25 -c:a aac -b:a 64k -f hls -hls_time 2 -hls_playlist_type vod "
                                    "index.m3u8";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    std::pair<int32_t, std::string> loadOnce(const std::string& url) {
        const size_t before = listener.loadedCopy().size();
        EXPECT_EQ(streamer->load(url, 3, 16, 0), kAsyncOperationInProgress);
        listener.awaitLoaded(before + 1);
        return listener.loadedCopy().back();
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

}  // namespace

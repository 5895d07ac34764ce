// A data load to an ftp server of another domain waits for the server's master policy file, which
// the player fetches over ftp from a real server (pyftpdlib) on a free loopback port.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlayerFixture.h"
#include "core/Security/SecurityContext.h"
#include "core/URLRequest.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "core/sdoactions/NativeNetStreamDownload.h"
#include "testpeers/serverprocess.h"

namespace {

using namespace std::chrono_literals;

// An anonymous, read-only ftp server of one folder.
class FtpFolderServer final : public quenth::testpeers::ServerProcess {
public:
    FtpFolderServer() : ServerProcess("ftp-folder") {}
    std::filesystem::path Folder() const { return Directory() / "files"; }

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override {
        std::filesystem::create_directories(Folder());
        return {"/usr/bin/python3",          "-m", "pyftpdlib",      "-i", "127.0.0.1", "-p",
                std::to_string(ports.at(0)), "-d", Folder().string()};
    }
};

class RefusalsPlayer : public ClockPlayer {
public:
    using ClockPlayer::ClockPlayer;
    void ReportRefusedRequest(URLRequest* request, bool) override { refused.push_back(request->url); }
    std::vector<std::string> refused;
};

class PolicyFileFtpTest : public PlayerTest {};

TEST_F(PolicyFileFtpTest, TheFtpServersMasterFileDecidesTheLoad) {
    struct Row {
        const char* what;
        const char* policy;  // null: no file
        bool allowed;
    };
    const Row rows[] = {
        {"a file that allows every domain",
         "<cross-domain-policy><allow-access-from domain=\"*\"/></cross-domain-policy>", true},
        {"a file that allows another domain",
         "<cross-domain-policy><allow-access-from domain=\"other.example\"/></cross-domain-policy>", false},
        {"no file", nullptr, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FtpFolderServer server;
        QUENTH_START_PEER(server.Start());
        if (row.policy != nullptr) std::ofstream(server.Folder() / "crossdomain.xml") << row.policy;
        std::ofstream(server.Folder() / "vars.txt") << "a=1";
        RefusalsPlayer player(gc());
        SecurityContext movie;
        movie.sandboxType = SecurityContext::kRemote;
        movie.url = "http://movies.example/m.dwz";
        const std::string target = "ftp://127.0.0.1:" + std::to_string(server.Ports().at(0)) + "/vars.txt";
        auto* request = new URLRequest();
        request->url = target;
        request->requestorContext = &movie;
        int32_t object = 0;
        request->targetObject = &object;
        request->targetObjectKind = URLRequest::kVariablesObject;
        request->flags = URLRequest::kAsyncCheck;
        player.QueueURLRequest(request);
        player.DoURLRequests(0);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (player.events.empty() && player.refused.empty()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server.CollectLogs();
            player.StepPolicyFiles(50);
        }
        EXPECT_EQ(player.events, row.allowed ? std::vector<std::string>{"get " + target} : std::vector<std::string>{});
        EXPECT_EQ(player.refused, row.allowed ? std::vector<std::string>{} : std::vector<std::string>{target});
        player.ReleasePolicyFiles();
    }
}

// A stream's file can come from an ftp server: the whole file, or "not found" for a name the
// server does not have.
TEST(StreamDownloadFtpTest, AStreamsFileComesWholeFromAnFtpServer) {
    FtpFolderServer server;
    QUENTH_START_PEER(server.Start());
    std::string bytes(200000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 256);
    std::ofstream(server.Folder() / "clip.zlv", std::ios::binary) << bytes;
    const std::string base = "ftp://127.0.0.1:" + std::to_string(server.Ports().at(0)) + "/";
    const struct {
        const char* name;
        StreamDownload::State end;
    } rows[] = {{"clip.zlv", StreamDownload::State::kDone}, {"missing.zlv", StreamDownload::State::kNotFound}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<StreamDownload> download = NativeNetStreamDownload::Start(base + row.name);
        ASSERT_NE(download, nullptr);
        std::vector<uint8_t> got;
        StreamDownload::State state = StreamDownload::State::kArriving;
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (state == StreamDownload::State::kArriving) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << server.CollectLogs();
            state = download->Read(&got, 100);
        }
        EXPECT_EQ(state, row.end);
        if (row.end == StreamDownload::State::kDone) EXPECT_EQ(std::string(got.begin(), got.end()), bytes);
    }
}

}  // namespace

// A product's download as the settings dialog drives it, against nginx on loopback standing in
// for the maker's file host (the process's HTTP proxy): the dialog's fields, the two loads and
// their progress, the install of what came, the status of the dialog's end, and the errors.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/player/HttpProductDownloadSink.h"
#include "core/player/testing/PlayerHooksEnvironment.h"
#include "testpeers/nginxfolderserver.h"
#include "testpeers/peerstatus.h"
#include "testpeers/tempdirectory.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RecordingPlatform final : ProductLaunchPlatform {
    bool IsRunning(const std::string&) override { return false; }
    bool IsInstalled(const std::string&, bool) override { return false; }
    bool Launch(const std::string&, const std::string&, bool) override { return false; }
    std::string InstalledVersion(const std::string&, bool) override { return {}; }
    int32_t InstallArchive(const std::string& name, const std::vector<uint8_t>& archive) override {
        installed.emplace_back(name, std::string(archive.begin(), archive.end()));
        return installResult;
    }
    int32_t SaveDigest(const std::string& name, const std::vector<uint8_t>& digest) override {
        digests.emplace_back(name, std::string(digest.begin(), digest.end()));
        return 0;
    }
    bool RelaunchAfterDownload() override {
        ++relaunches;
        return true;
    }
    std::vector<std::pair<std::string, std::string>> installed, digests;
    int32_t installResult = 0;
    int relaunches = 0;
};

class ProductDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_www.Path() / "get" / "tools" / "q");
        std::ofstream(m_www.Path() / "get" / "tools" / "q" / "quenthtool.z") << kArchive;
        std::ofstream(m_www.Path() / "get" / "tools" / "q" / "quenthtool.xml") << kDigest;
    }
    void TearDown() override { unsetenv("http_proxy"); }
    // The maker's file host is reached through nginx as the HTTP proxy (it serves by path).
    ::testing::AssertionResult StartHost() {
        const quenth::testpeers::PeerStatus status = m_server.Start();
        if (!status.ok()) return ::testing::AssertionFailure() << status.message();
        setenv("http_proxy", m_server.url("").c_str(), 1);
        // Hosts the environment exempts from proxies would bypass the stand-in.
        unsetenv("no_proxy");
        unsetenv("NO_PROXY");
        return ::testing::AssertionSuccess();
    }
    void Prepare(HttpProductDownloader* downloader, const std::string& path) {
        const std::string parameter = "p=1";
        ASSERT_TRUE(downloader->Init(nullptr, "QuenthTool", &parameter, &path));
        downloader->SetPlatform(&platform);
        downloader->SetDownloadContext(nullptr, "");
        downloader->SetStatusHandler(
            [this](const std::string& code, int32_t level) { statuses.push_back(code + "/" + std::to_string(level)); });
    }
    // Each poll of the test's downloaders waits this long at most for the transfers' sockets.
    static constexpr int32_t kPollWaitMs = 100;
    // Polls as the dialog does until both files arrived whole (false past the bound).
    bool PollUntilArrived(HttpProductDownloader* downloader, ProductDialogObject* poll) {
        const auto end = std::chrono::steady_clock::now() + 60s;
        for (;;) {
            *poll = ProductDialogObject{};
            downloader->HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, poll);
            if (poll->length > 0 && poll->position == poll->length) return true;
            if (poll->error != 0 || std::chrono::steady_clock::now() > end) return false;
        }
    }

    static constexpr const char* kArchive = "signed package bytes";
    static constexpr const char* kDigest = "<digest/>";
    RecordingPlatform platform;
    std::vector<std::string> statuses;

private:
    quenth::testpeers::TempDirectory m_www{"productdownload"};
    quenth::testpeers::NginxFolderServer m_server{"nginx-products", m_www.Path()};
};

TEST_F(ProductDownloadTest, TheDialogsDownloadInstallsTheArchiveAndItsDigestAndRelaunches) {
    ASSERT_TRUE(StartHost());
    HttpProductDownloader downloader{kPollWaitMs};
    Prepare(&downloader, "tools/q/quenthtool");
    ProductDialogObject opened;
    downloader.HandleDialogEvent(ProductDownloader::kDialogOpened, nullptr, &opened);
    EXPECT_EQ(opened.name, "quenthtool");
    EXPECT_EQ(opened.url, "https://download.velnorzorvel.com/get/tools/q/description.xml");
    EXPECT_EQ(opened.domain, ProductDownloader::kWebHost);
    EXPECT_EQ(opened.param, "p=1");
    EXPECT_FALSE(opened.useCgi);
    EXPECT_EQ(opened.mode, ProductDownloader::kDialogMode);

    ProductDialogObject start;
    start.start = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &start);
    ASSERT_EQ(start.error, 0);
    ProductDialogObject poll;
    ASSERT_TRUE(PollUntilArrived(&downloader, &poll));
    EXPECT_EQ(poll.length, static_cast<int64_t>(std::string(kArchive).size() + std::string(kDigest).size()));
    ProductDialogObject finish;
    finish.finish = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &finish);
    EXPECT_EQ(finish.error, 0);
    ASSERT_EQ(platform.installed.size(), 1u);
    EXPECT_EQ(platform.installed[0], (std::pair<std::string, std::string>{"quenthtool", kArchive}));
    ASSERT_EQ(platform.digests.size(), 1u);
    EXPECT_EQ(platform.digests[0].second, kDigest);
    EXPECT_FALSE(downloader.HasSinks());

    const int32_t complete = ProductDownloader::kEndComplete;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, &complete, nullptr);
    EXPECT_EQ(platform.relaunches, 1);
    EXPECT_EQ(statuses, std::vector<std::string>{"Download.Complete/0"});
}

// The dialog's other ends, and what cannot be done: polls and a finish without loads, a product
// the host does not have, an install that fails (no digest is saved then).
TEST_F(ProductDownloadTest, EndsAndFailuresAreTheDialogsStatusAndErrors) {
    ASSERT_TRUE(StartHost());
    HttpProductDownloader downloader{kPollWaitMs};
    Prepare(&downloader, "tools/q/quenthtool");
    for (const int32_t number : {ProductDownloader::kEndCancelled, 7})
        downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, &number, nullptr);
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, nullptr);
    EXPECT_EQ(statuses, (std::vector<std::string>{"Download.Cancelled/0", "Download.Failed/0", "Download.Failed/4"}));
    EXPECT_EQ(platform.relaunches, 0);

    ProductDialogObject poll, finish;
    finish.finish = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &poll);
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &finish);
    EXPECT_EQ(poll.error, ProductDownloader::kDownloadError);
    EXPECT_EQ(finish.error, ProductDownloader::kDownloadError);

    // The install fails: its number answers and the digest stays unsaved.
    platform.installResult = 6;
    ProductDialogObject start;
    start.start = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &start);
    ASSERT_EQ(start.error, 0);
    ASSERT_TRUE(PollUntilArrived(&downloader, &poll));
    finish = ProductDialogObject{};
    finish.finish = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &finish);
    EXPECT_EQ(finish.error, 6);
    EXPECT_EQ(platform.installed.size(), 1u);
    EXPECT_TRUE(platform.digests.empty());

    // A product the host does not have: the polls report the failed loads, nothing is installed.
    HttpProductDownloader missing{kPollWaitMs};
    Prepare(&missing, "tools/q/other");
    start = ProductDialogObject{};
    start.start = true;
    missing.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &start);
    ASSERT_EQ(start.error, 0);
    EXPECT_FALSE(PollUntilArrived(&missing, &poll));
    EXPECT_EQ(poll.error, ProductDownloader::kDownloadError);
    finish = ProductDialogObject{};
    finish.finish = true;
    missing.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &finish);
    EXPECT_EQ(finish.error, ProductDownloader::kDownloadError);
    EXPECT_EQ(platform.installed.size(), 1u);
}

// A downloader that cannot load (the core's own) refuses the start.
TEST(ProductDownload, ADownloaderWithoutSinksRefusesTheStart) {
    ProductDownloader downloader;
    ASSERT_TRUE(downloader.Init(nullptr, "quenthtool", nullptr, nullptr));
    ProductDialogObject start;
    start.start = true;
    downloader.HandleDialogEvent(ProductDownloader::kDialogEvent, nullptr, &start);
    EXPECT_EQ(start.error, ProductDownloader::kDownloadError);
    EXPECT_FALSE(downloader.HasSinks());
}

}  // namespace

// The update check and the installer download against an HTTPS peer: optional and mandatory
// updates, no update, a description the page points to that is none, a missing archive, an archive
// that does not unpack, and a slow download cancelled half-way. The installer is a fake program
// that records its arguments.
#include "HttpsPeer.h"
#include "app/testing/EngineFixture.h"
#include "app/testing/UiDoubles.h"
#include "app_base/testing/FakeProgram.h"

#include "app/MacQuenthBrowserClient.h"
#include "app_base/CMacUtils.h"
#include "app_base/TrustedOrigins.h"
#include "app_services/URLRequestClient.h"
#include "app_update/InstallerHelper.h"
#include "mac/NSWindow.h"

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <sys/stat.h>

using namespace std::chrono_literals;

namespace {
std::string release(const std::string& version, const std::string& date, bool mandatory, const std::string& path,
                    const std::string& lang, const std::string& text) {
  return "<Release Version=\"" + version + "\" ReleaseDate=\"" + date + "\"" +
         (mandatory ? " Update=\"mandatory\"" : "") + "><DownloadPath>" + path + "</DownloadPath><Description lang=\"" +
         lang + "\">" + text + "</Description></Release>";
}
}  // namespace

class UpdateFlowTest : public EngineFixture {
 protected:
  void SetUp() override {
    QUENTH_START_PEER(peer.Start());
    EngineFixture::SetUp();
    setenv("TMPDIR", bundle.root().c_str(), 1);
    CTrustedOrigins::setDomainsForTesting({"localhost"});
    NSApplication::sharedApplication().resetForTesting();
    NSWorkspace::setSharedWorkspaceForTesting(nullptr);  // the installer starts for real
  }
  void TearDown() override {
    if (client()) engine->RunOnUI([this] { mac()->joinInstallThreadForTesting(); });
    EngineFixture::TearDown();
    CTrustedOrigins::setDomainsForTesting({});
    unsetenv("TMPDIR");
  }
  std::string extraCfg() const override { return "[paths]\nupdateDescr = " + peer.url("/UpdateDescr.xml") + "\n"; }
  MacQuenthBrowserClient* mac() const { return static_cast<MacQuenthBrowserClient*>(client().get()); }
  // The update folders in the temporary folder.
  std::vector<std::filesystem::path> updateFolders() const {
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : std::filesystem::directory_iterator(bundle.root())) {
      if (entry.path().filename().string().rfind("VelnorQuenthUpdate-", 0) == 0) folders.push_back(entry.path());
    }
    return folders;
  }

  void describe(const std::string& releases) {
    peer.backend.answer("/UpdateDescr.xml", ScriptedAnswer{200, {}, "<UpdateDescr><Mac>" + releases + "</Mac><Macintel>" +
                                                                        releases + "</Macintel></UpdateDescr>", 0, {}});
  }
  void check(const std::string& url, bool showNoUpdate, bool forceMandatory) {
    EXPECT_TRUE(sendToBrowser("checkForUpdatesMsg", [&](auto a) {
      a->SetString(0, url);
      a->SetBool(1, showNoUpdate);
      a->SetBool(2, forceMandatory);
    }, false));
  }
  // Runs until the check has had its answer: the engine waits for the description's request.
  void settle() { engine->RunUntilIdle(); }
  // A zip holding an installer bundle whose program records its arguments.
  std::string installerArchive() {
    quenth::testpeers::TempDirectory work("installer");
    writeRecordingProgram(work.Path() / "VelnorQuenthInstaller.app" / "Contents" / "MacOS" / "VelnorQuenthInstaller", record);
    const auto zip = work.Path() / "out.zip";
    auto result = quenth::testpeers::RunProgram(
        {"/bin/sh", "-c", "cd '" + work.Path().string() + "' && zip -qr out.zip VelnorQuenthInstaller.app"}, 20s);
    EXPECT_EQ(result.exit_code, 0) << result.Describe();
    return TestBundle::readFile(zip);
  }
  void startMeeting() {
    start();
    load(peer.url("/meeting?room=1&"), cannedPage(200, "<html>meeting</html>"));
  }

  HttpsPeer peer;
  UiDoubles ui;
  std::filesystem::path record = std::filesystem::temp_directory_path() / ("quenth-installer-args-" + std::to_string(::getpid()));
};

TEST_F(UpdateFlowTest, OptionalUpdateOpensOneDialog) {
  const std::string lang = CStringUtils::StringFromWide(CMacUtils::getLangId());
  describe(release("2026.2.0.1", "2026-03-07", false, peer.url("/new.zip"), lang, "New things") +
           release("2026.1.39.64", "2026-01-01", false, peer.url("/old.zip"), lang, "Old"));
  startMeeting();
  check("", true, false);
  settle();
  ASSERT_FALSE(ui.dialogs.empty());
  EXPECT_EQ(ui.dialogs[0]->loaded, 1);
  EXPECT_EQ(ui.dialogs[0]->text, L"Version = 2026.2.0.1\r\nRelease Date 2026:03:07\r\nNew things\r\n\r\n");
  EXPECT_EQ(MacQuenthBrowserClient::pendingDownloadUrl(), peer.wurl("/new.zip"));
  EXPECT_EQ(peer.backend.requests().at(0).target.rfind("/UpdateDescr.xml?noCache=", 0), 0u);
  check("", true, false);
  settle();
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.noUpdateShown, 0);
  EXPECT_FALSE(mac()->installThreadStarted());
}

TEST_F(UpdateFlowTest, NoNewerReleaseAndDescriptionsThatAreNone) {
  describe(release("2026.1.39.64", "2026-01-01", true, peer.url("/x.zip"), "en", "same"));
  startMeeting();
  check("", false, false);
  settle();
  EXPECT_EQ(ui.noUpdateShown, 0);
  EXPECT_FALSE(ranScript("showProgressBar(false, 0);"));
  check("", true, false);
  settle();
  EXPECT_EQ(ui.noUpdateShown, 1);
  EXPECT_TRUE(ranScript("showProgressBar(false, 0);"));
  EXPECT_EQ(ui.nibs.back(), "NoUpdateAvailable");
  // A page address without a description: the configured one is used.
  describe(release("2026.3", "2026-05-01", false, peer.url("/n.zip"), "en", "x"));
  peer.backend.answer("/notxml", ScriptedAnswer{200, {}, "<html", 0, {}});
  check(peer.url("/notxml"), true, false);
  settle();
  ASSERT_FALSE(ui.dialogs.empty());
  // Versions that are no numbers: as if there were no update.
  windowDialog.reset();
  describe(release("2026.beta", "2026-05-01", false, peer.url("/n.zip"), "en", "x"));
  check("", true, false);
  settle();
  EXPECT_EQ(ui.noUpdateShown, 2);
  EXPECT_EQ(ui.dialogs.size(), 1u);
}

TEST_F(UpdateFlowTest, MandatoryUpdateInstallsAndEndsTheApplication) {
  peer.backend.answer("/VelnorQuenthInstaller.zip", ScriptedAnswer{200, {}, installerArchive(), 4096, 0ms});
  describe(release("2026.2.0.1", "2026-03-07", true, peer.url("/VelnorQuenthInstaller.zip"), "en", "x"));
  start();
  load(peer.url("/meeting?room=1&session=abc123&"), cannedPage(200, "<html>meeting</html>"));
  check("", true, false);
  ASSERT_TRUE(pumpUntil([&] { return NSApplication::sharedApplication().terminated(); }));
  auto args = recordedArguments(record, 10s);
  ASSERT_TRUE(args);
  // The page's session stays off the installer's command line.
  EXPECT_EQ(*args, (std::vector<std::string>{"-updatelaunch", "YES", "-quenthprotolink", peer.url("/meeting?room=1&")}));
  std::filesystem::remove(record);
  EXPECT_TRUE(ranScript("showProgressBar(true, 100);"));
  EXPECT_TRUE(ui.dialogs.empty());
  ASSERT_TRUE(pumpUntil([&] { return client()->getBrowserList().empty(); }));
  // The installer was unpacked in a folder of the user's alone, which keeps only the installer (it
  // deletes the folder when done).
  const auto folders = updateFolders();
  ASSERT_EQ(folders.size(), 1u);
  struct stat info{};
  ASSERT_EQ(::stat(folders[0].c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_FALSE(std::filesystem::exists(folders[0] / "VelnorQuenthInstaller.zip"));
  EXPECT_TRUE(std::filesystem::exists(folders[0] / "VelnorQuenthInstaller.app"));
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_NE(log.find("Mandatory Update available"), std::string::npos);
  EXPECT_NE(log.find("Update Workflow: Launching Downloaded installer"), std::string::npos);
  EXPECT_NE(log.find("Update Workflow: Download Completed from URL: Download URL"), std::string::npos);
}

TEST_F(UpdateFlowTest, FailedDownloadsAndArchivesHideTheProgressBar) {
  describe(release("2026.2.0.1", "2026-03-07", false, peer.url("/gone.zip"), "en", "x"));
  startMeeting();
  check("", true, true);  // forced mandatory
  ASSERT_TRUE(pumpUntil([&] { return mac()->installThreadStarted() && !mac()->installRunning(); }));
  ASSERT_TRUE(pumpUntil([&] { return ranScript("showProgressBar(false, 0);"); }));
  engine->ClearRecords();
  peer.backend.answer("/broken.zip", ScriptedAnswer{200, {}, std::string(5000, 'z'), 0, {}});
  describe(release("2026.2.0.1", "2026-03-07", true, peer.url("/broken.zip"), "en", "x"));
  check("", true, false);
  ASSERT_TRUE(pumpUntil([&] { return ranScript("showProgressBar(false, 0);"); }));
  EXPECT_FALSE(NSApplication::sharedApplication().terminated());
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
  // Refused origins are not fetched at all.
  engine->ClearRecords();
  describe(release("2026.2.0.1", "2026-03-07", true, "http://localhost/plain.zip", "en", "x"));
  check("", true, false);
  ASSERT_TRUE(pumpUntil([&] { return ranScript("showProgressBar(false, 0);"); }));
  CLogger::flushLog();
  const std::string log = logText();
  EXPECT_NE(log.find("Update Workflow: Download of new Installer failed!"), std::string::npos);
  EXPECT_NE(log.find("(error) : Update Workflow: Failed to extract new installer: Error code"), std::string::npos);
  EXPECT_NE(log.find("blocked download from untrusted URL: http://localhost/plain.zip"), std::string::npos);
  for (const auto& r : peer.backend.requests()) EXPECT_EQ(r.target.find("plain.zip"), std::string::npos);
  // A failed download leaves no folder behind.
  EXPECT_TRUE(updateFolders().empty());
}

TEST_F(UpdateFlowTest, CancellingHalfWayKeepsTheApplicationRunning) {
  // The download stops after its first pieces until the cancel has been asked for, so the cancel
  // always comes half-way; the next piece is where the download sees it.
  peer.backend.answer("/slow.zip", ScriptedAnswer{200, {}, std::string(400000, 'q'), 8000, 40ms, 32000});
  describe(release("2026.2.0.1", "2026-03-07", true, peer.url("/slow.zip"), "en", "x"));
  startMeeting();
  check("", true, false);
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& s : engine->ExecutedScripts()) {
      if (s.code.rfind("showProgressBar(true, ", 0) == 0) return true;
    }
    return false;
  }));
  EXPECT_TRUE(sendToBrowser("cancelUpdatesMsg", {}, false));
  peer.backend.release();
  ASSERT_TRUE(pumpUntil([&] { return !mac()->installRunning(); }));
  EXPECT_FALSE(mac()->needCancellation());
  EXPECT_TRUE(ranScript("showProgressBar(false, 0);"));
  EXPECT_FALSE(NSApplication::sharedApplication().terminated());
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_EQ(client()->getBrowserList().size(), 1u);
  EXPECT_TRUE(updateFolders().empty());
}

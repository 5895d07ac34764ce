// Which pages get the native API in the real program on WebKit: its own pages do; a page of
// another origin (a second loopback server) gets none, however it is opened: by a launch link, in
// a frame, in a new window, by a navigation from a trusted page or through a redirect. While the
// program runs, WebKit's processes hold none of the program's sockets.
#include "ProgramFixture.h"
#include "ScriptedHttpServer.h"
#include "testpeers/spawnprocess.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
std::string dataFile(const std::string& name) {
  return programtest::readFile(fs::path(QUENTH_SOURCE_DIR) / "AppCode/app/tests/data" / name);
}

ScriptedAnswer htmlAnswer(const std::string& body) {
  ScriptedAnswer answer;
  answer.headers.emplace("Content-Type", "text/html; charset=utf-8");
  answer.body = body;
  return answer;
}

// The sockets a process holds ("socket:[inode]").
std::set<std::string> socketsOf(pid_t pid) {
  std::set<std::string> sockets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("socket:", 0) == 0) sockets.insert(target);
  }
  return sockets;
}

// The processes below `pid`, read from /proc.
std::vector<pid_t> descendantsOf(pid_t pid) {
  std::vector<pid_t> found{pid};
  for (size_t at = 0; at < found.size(); ++at) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state = 0;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == found[at]) found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
  }
  found.erase(found.begin());
  return found;
}

class PageOriginsTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    QUENTH_START_PEER(remote.Start());
    remote.answer("/remote.html", htmlAnswer(dataFile("origins-remote.html")));
    remote.answer("/api.html", htmlAnswer(dataFile("remote-page-native-api.html")));
    ScriptedAnswer redirect;
    redirect.status = 302;
    redirect.headers.emplace("Location", "/remote.html?step=redirect");
    remote.answer("/redirect", redirect);
  }
  std::string remoteOrigin() const { return "http://127.0.0.1:" + std::to_string(remote.Port()); }

  ScriptedHttpServer remote;
};
}  // namespace

TEST_F(PageOriginsTest, OwnPagesHaveTheApiAndPagesOfAnotherOriginNoneHoweverOpened) {
  std::string home = dataFile("origins-home.html");
  const std::string placeholder = "@REMOTE_ORIGIN@";
  home.replace(home.find(placeholder), placeholder.size(), remoteOrigin());
  std::ofstream(pagesFolder() / "index.html") << home;
  const auto result = quenth::testpeers::RunProgram(command({}, display()), std::chrono::seconds(120));
  const std::string log = programtest::readFile(logFile());
  ASSERT_EQ(result.exit_code, 0) << result.Describe() << log;
  EXPECT_TRUE(pageLogged("home object")) << log;
  EXPECT_TRUE(pageLogged("home heard frame undefined, parent blocked")) << log;
  EXPECT_TRUE(pageLogged("remote navigate undefined")) << log;
  EXPECT_TRUE(pageLogged("remote redirect undefined")) << log;
  // Back on its own origin the page has the API again.
  EXPECT_TRUE(pageLogged("home again object")) << log;
  // The engine opens no window for a page's window.open; were there one, it would have none.
  EXPECT_FALSE(pageLogged("remote open object")) << log;
  EXPECT_EQ(log.find(" : remote navigate object"), std::string::npos) << log;
}

TEST_F(PageOriginsTest, APageOfALaunchLinkOnAnotherOriginHasNoApiAndWebKitHoldsNoSocketOfTheProgram) {
  std::string error;
  const pid_t pid = quenth::testpeers::SpawnProcess(command({"-quenthprotolink", remoteOrigin() + "/api.html"}, display()),
                                                    dir.Path(), {}, dir.Path() / "out.txt", dir.Path() / "err.txt", &error);
  ASSERT_GT(pid, 0) << error;
  const bool told = quenth::testpeers::PollUntil(
      [&] { return programtest::readFile(logFile()).find(") : API: ") != std::string::npos; }, std::chrono::seconds(60));
  // The page's own process and WebKit's network process exist once it has run.
  std::set<std::string> ours = socketsOf(pid);
  std::vector<pid_t> children = descendantsOf(pid);
  std::vector<std::string> shared;
  for (pid_t child : children) {
    for (const std::string& socket : socketsOf(child)) {
      if (ours.count(socket) != 0) shared.push_back(std::to_string(child) + " " + socket);
    }
  }
  kill(pid, SIGTERM);
  EXPECT_TRUE(quenth::testpeers::WaitForExit(pid, std::chrono::seconds(30)));
  quenth::testpeers::ReapProcessGroup(pid);
  const std::string log = programtest::readFile(logFile());
  ASSERT_TRUE(told) << log;
  EXPECT_TRUE(pageLogged("API: undefined keys=")) << log;
  EXPECT_GE(children.size(), 2u);
  EXPECT_TRUE(shared.empty()) << ::testing::PrintToString(shared);
}

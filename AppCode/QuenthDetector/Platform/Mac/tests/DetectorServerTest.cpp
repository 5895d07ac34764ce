// The detector's HTTP exchange, byte for byte over raw sockets and through curl, with fake
// applications that record how they are started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "DetectorTestBundle.h"
#include "ForkedDetectorServer.h"
#include "fakeprograms/sleepingprocess.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/loopbacktcpserver.h"
#include "testpeers/tempdirectory.h"
#include <sys/resource.h>
#include <unistd.h>
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"

namespace {

using namespace std::chrono_literals;
using detector::testing::DetectorTestBundle;
using detector::testing::ForkedDetectorServer;
using quenth::fakeprograms::Args;

constexpr const char* kCommonFields =
    "Server: Quenth Internal WebServer\r\n"
    "Access-Control-Allow-Methods: GET, OPTIONS\r\n"
    "Access-Control-Allow-Headers: Origin, Content-Type, X-Auth-Token\r\n"
    "Access-Control-Expose-Headers: Content-Length, X-JSON\r\n"
    "Access-Control-Allow-Credentials: true\r\n"
    "Access-Control-Allow-Private-Network: true\r\n";

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string get(const std::string& target, const std::string& version = "1.1") {
  return "GET " + target + " HTTP/" + version + "\r\nHost: 127.0.0.1\r\n\r\n";
}

class DetectorServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("HOME");
    savedHome_ = home != nullptr ? home : "";
    // The registry finds the applications of the test in its own ~/Applications.
    ::setenv("HOME", bundle_.Root().c_str(), 1);
  }
  void TearDown() override { ::setenv("HOME", savedHome_.c_str(), 1); }

  std::string image() const { return readFile(bundle_.DetectorBundle() / "Contents/Resources/response.png"); }
  std::string text(const std::string& status, const std::string& origin, const std::string& body) const {
    return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + kCommonFields + origin +
           "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  }

  DetectorTestBundle bundle_;
  std::string savedHome_;
};

TEST_F(DetectorServerTest, InstalledAnswerCarriesTheImageAndFieldsInOrder) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string png = image();
  EXPECT_EQ(server.Exchange(get("/appInstalled")),
            "HTTP/1.1 200 OK\r\nConnection: close\r\n" + std::string(kCommonFields) +
                "Content-Type: image/png\r\nContent-Length: " + std::to_string(png.size()) + "\r\n\r\n" + png);
  EXPECT_EQ(server.Exchange(get("/appInstalled", "1.0")),
            "HTTP/1.0 200 OK\r\n" + std::string(kCommonFields) + "Content-Type: image/png\r\nContent-Length: " +
                std::to_string(png.size()) + "\r\n\r\n" + png);
}

TEST_F(DetectorServerTest, RoutesOriginsAndMethods) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string emptyOrigin = "Access-Control-Allow-Origin: \r\n";
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {get("/APPINSTALLED?x"), "HTTP/1.1 200 OK\r\nConnection: close\r\n" + std::string(kCommonFields) + emptyOrigin +
                                   "Content-Type: image/png\r\nContent-Length: " + std::to_string(image().size()) +
                                   "\r\n\r\n" + image()},
      {get("/appInstalled/"), text("404 Not Found", "", "File not found\r\n")},
      {get("/nothing?http://page.example:81/x/y"),
       text("404 Not Found", "Access-Control-Allow-Origin: http://page.example:81\r\n", "File not found\r\n")},
      {get("/nothing?http://page.example"), text("404 Not Found", emptyOrigin, "File not found\r\n")},
      {get("/launchApp?https://h/room"),
       text("400 Bad Request", "Access-Control-Allow-Origin: https://h\r\n", "Parameter Error\r\n")},
      {get("/launchApp"), text("400 Bad Request", "", "Parameter Error\r\n")},
      {get("/launchLoginPage"), text("400 Bad Request", "", "Parameter Error\r\n")},
      {get("/launchLoginPage?FILE:///tmp/x.html"),
       text("400 Bad Request", "Access-Control-Allow-Origin: FILE://\r\n", "Parameter Error\r\n")},
      {"HEAD /appInstalled HTTP/1.1\r\n\r\n",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n\r\n"
       "Invalid request-method 'HEAD'"},
      {"POST /launchApp HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc",
       "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Type: text/plain\r\nContent-Length: 29\r\n\r\n"
       "Invalid request-method 'POST'"},
      {"OPTIONS /whatever/path?http://a.example/b HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nConnection: close\r\n" + std::string(kCommonFields) +
           "Access-Control-Allow-Origin: http://a.example\r\nContent-Length: 0\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(server.Exchange(c.request), c.reply) << c.request;
}

// A page's preflight may send whatever the server advertises: each advertised method is taken,
// and the methods the server refuses are not advertised.
TEST_F(DetectorServerTest, AdvertisedMethodsAreTheOnesItTakes) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string preflight = server.Exchange("OPTIONS /launchApp?http://a.example HTTP/1.1\r\n\r\n");
  const std::string field = "Access-Control-Allow-Methods: ";
  const std::size_t at = preflight.find(field);
  ASSERT_NE(at, std::string::npos) << preflight;
  const std::string list = preflight.substr(at + field.size(), preflight.find("\r\n", at) - at - field.size());
  std::vector<std::string> advertised;
  for (std::size_t start = 0; start <= list.size();) {
    const std::size_t end = std::min(list.find(", ", start), list.size());
    advertised.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  EXPECT_EQ(advertised, (std::vector<std::string>{"GET", "OPTIONS"}));
  for (const std::string& method : advertised) {
    const std::string reply = server.Exchange(method + " /appInstalled HTTP/1.1\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << method << ": " << reply;
  }
  for (const char* refused : {"POST", "PATCH", "PUT", "DELETE"}) {
    EXPECT_EQ(list.find(refused), std::string::npos) << refused;
    const std::string reply = server.Exchange(std::string(refused) + " /appInstalled HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(reply.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << refused << ": " << reply;
  }
}

TEST_F(DetectorServerTest, WithoutTheApplicationEveryRouteSaysNotInstalled) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  std::filesystem::rename(bundle_.AppBundle(), bundle_.Root() / "moved.app");
  for (const char* target : {"/appInstalled", "/launchApp?a?b", "/launchLoginPage?x"}) {
    EXPECT_EQ(server.Exchange(get(target)),
              text("404 Not Found", target[1] == 'a' ? "" : "Access-Control-Allow-Origin: \r\n", "Not Installed\r\n"))
        << target;
  }
}

TEST_F(DetectorServerTest, OneRequestPerConnectionAndOversizedHeadersGetNothing) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string two = server.Exchange(get("/appInstalled") + get("/launchLoginPage"));
  EXPECT_EQ(two.find("HTTP/1.1", 1), std::string::npos);
  EXPECT_EQ(two.rfind("HTTP/1.1 200 OK", 0), 0u);
  const std::string big = "GET /appInstalled HTTP/1.1\r\nX-Filler: " + std::string(9000, 'a') + "\r\n\r\n";
  EXPECT_EQ(server.Exchange(big), "");
  EXPECT_EQ(server.Exchange("GARBAGE\r\n\r\n"), "");
  // The server is still there after all of that.
  EXPECT_EQ(server.Exchange(get("/appInstalled")).rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST_F(DetectorServerTest, SilentConnectionIsClosedAfterTheIdleTime) {
  ForkedDetectorServer server(bundle_, 200ms);
  ASSERT_TRUE(server.Listening());
  quenth::testpeers::LoopbackSocket silent;
  ASSERT_TRUE(silent.Connect(server.Port(), 5s));
  EXPECT_TRUE(silent.WaitForClose(10s));
  EXPECT_EQ(server.Exchange(get("/appInstalled")).rfind("HTTP/1.1 200 OK", 0), 0u);
}

// Silent connections that fill the server's descriptors make way for new ones, the oldest
// first: an honest request is answered long before any idle time runs out, and the connections
// closed for it are the oldest ones. The server keeps its connections below its descriptor limit,
// and when an accept finds none left all the same (the limit lowered under it), it closes some.
TEST_F(DetectorServerTest, WhenDescriptorsRunShortTheOldestIdleConnectionsGo) {
  constexpr unsigned kDescriptorLimit = 64;
  constexpr int kSilent = 100;
  for (const bool lowered : {false, true}) {
    SCOPED_TRACE(lowered ? "limit lowered after the start" : "limit at the start");
    ForkedDetectorServer server(bundle_, std::chrono::hours(1), 0ms, lowered ? 4 * kDescriptorLimit : kDescriptorLimit);
    ASSERT_TRUE(server.Listening());
    if (lowered) {
      struct rlimit limit {};
      ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
      limit.rlim_cur = kDescriptorLimit;
      ASSERT_EQ(::prlimit(server.Pid(), RLIMIT_NOFILE, &limit, nullptr), 0);
    }
    std::vector<quenth::testpeers::LoopbackSocket> silent(kSilent);
    for (auto& connection : silent) ASSERT_TRUE(connection.Connect(server.Port(), 5s));
    // The oldest one goes first, once the newer ones need its descriptor.
    EXPECT_TRUE(silent.front().WaitForClose(20s));
    EXPECT_EQ(server.Exchange(get("/appInstalled")).rfind("HTTP/1.1 200 OK", 0), 0u);
    // The server closed its connections before it answered: those closed are all older than
    // those it keeps, and it keeps the newest.
    std::vector<bool> closed;
    for (auto& connection : silent) {
      std::string ignored;
      closed.push_back(connection.Read(ignored, 0ms) == quenth::testpeers::LoopbackSocket::ReadStatus::kClosed);
    }
    EXPECT_TRUE(std::is_sorted(closed.begin(), closed.end(), std::greater<>()));
    EXPECT_FALSE(closed.back());
    EXPECT_GE(std::count(closed.begin(), closed.end(), true), kSilent - static_cast<int>(kDescriptorLimit));
  }
}

TEST_F(DetectorServerTest, CurlLaunchesTheMeetingAndTheLoginPage) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string meeting =
      "/launchApp?https://h/room?dwzUrl%3Dhttps%3A%2F%2Fh%2Fshell.dwz%3Froom%3D1%26evil%3D2%26ticket%3Dt";
  const std::string targets[] = {meeting,
                                 "/launchLoginPage?https://h/login?addinLogin=FALSE&enhancedNoiseSuppression=1",
                                 "/launchLoginPage?https://h/login?addinLogin=falsey", "/launchLoginPage?https://h/login"};
  for (std::size_t i = 0; i < std::size(targets); ++i) {
    auto r = quenth::testpeers::RunProgram(
        {"/usr/bin/curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}", server.Url(targets[i])}, 20s);
    EXPECT_EQ(r.output, "200") << r.Describe();
    // Each launch is recorded before the next, so the runs keep the order of the requests.
    ASSERT_EQ(bundle_.App().WaitForRuns(i + 1, 20s).size(), i + 1);
  }
  EXPECT_EQ(bundle_.App().Runs(),
            (std::vector<Args>{{"-quenthprotolink", "https://h/room?dwzUrl=https://h/shell.dwz?room=1&ticket=t&"},
                               {"-quenthprotolink", "https://h/login&enhancedNoiseSuppression=true"},
                               {"-quenthprotolink", "https://h/login"},
                               {"-quenthprotolink", "https://h/login?addinLogin=true"}}));
}

TEST_F(DetectorServerTest, RunningApplicationIsHandedTheMeetingWithTheOtherImage) {
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string target = "/launchApp?https://h/room?dwzUrl%3Ds%2Fshell.dwz%3Froom%3D1";
  const std::string started = server.Exchange(get(target));
  EXPECT_NE(started.find("\r\n\r\n" + image()), std::string::npos);
  quenth::fakeprograms::SleepingProcess running(bundle_.AppBundle() / "Contents/MacOS/helper");
  const std::string handed = server.Exchange(get(target));
  const std::string wide = readFile(bundle_.DetectorBundle() / "Contents/Resources/response2x1.png");
  EXPECT_NE(handed.find("Content-Length: " + std::to_string(wide.size()) + "\r\n\r\n" + wide), std::string::npos);
  EXPECT_EQ(bundle_.App().WaitForRuns(2, 20s).size(), 2u);
}

// A page can ask for launches as fast as it can (an image tag each): one launch starts and the
// others are told to come back later.
TEST_F(DetectorServerTest, LaunchesAreBoundedAndRefusalsSaySo) {
  bundle_.AddLegacy();
  ForkedDetectorServer server(bundle_, 30s, std::chrono::hours(1));
  ASSERT_TRUE(server.Listening());
  constexpr int kRequests = 20;
  std::vector<std::string> replies(kRequests);
  {
    std::vector<std::thread> pages;
    for (auto& reply : replies) {
      pages.emplace_back([&server, &reply] { reply = server.Exchange(get("/launchLoginPage?https://h/login")); });
    }
    for (auto& page : pages) page.join();
  }
  int started = 0, refused = 0;
  for (const auto& reply : replies) {
    if (reply.rfind("HTTP/1.1 200 OK\r\n", 0) == 0) ++started;
    if (reply.rfind("HTTP/1.1 429 Too Many Requests\r\n", 0) == 0 && reply.find("\r\nRetry-After: ") != std::string::npos &&
        reply.ends_with("\r\n\r\nToo Many Launches\r\n")) {
      ++refused;
    }
  }
  EXPECT_EQ(started, 1);
  EXPECT_EQ(refused, kRequests - 1) << replies.back();
  EXPECT_EQ(bundle_.App().WaitForRuns(1, 20s).size(), 1u);
  // The legacy application is another program, with an interval of its own.
  const std::string legacy = server.Exchange(get("/launchApp?https://h/m.dwz?dwzUrl%3Ds%2Fshell.dwz%3Froom%3D1"));
  EXPECT_EQ(legacy.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << legacy;
  EXPECT_EQ(bundle_.Legacy().WaitForRuns(1, 20s),
            (std::vector<Args>{{"-dwzUrlRedirectfromCef", "s/shell_sgn.dwz?room=1&"}}));
}

// A started program that held the detector's port or a page's connection would keep them open
// after the detector has gone, and requests to the port would hang.
TEST_F(DetectorServerTest, LaunchedProgramHoldsNoSocketOfTheDetector) {
  const std::filesystem::path program = bundle_.AppBundle() / "Contents/MacOS/Velnor Quenth";
  const std::filesystem::path listing = program.string() + ".fds";
  {
    std::ofstream script(program, std::ios::trunc);
    script << "#!/bin/sh\nls -l /proc/$$/fd > \"$0.part\"\nmv \"$0.part\" \"$0.fds\"\n";
  }
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  // Another page's connection, open while the launch happens.
  quenth::testpeers::LoopbackSocket other;
  ASSERT_TRUE(other.Connect(server.Port(), 5s));
  ASSERT_TRUE(other.SendAll("GET /appInstalled HTTP/1.1\r\n", 5s));
  EXPECT_EQ(server.Exchange(get("/launchLoginPage?https://h/login")).rfind("HTTP/1.1 200 OK", 0), 0u);
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return std::filesystem::exists(listing); }, 20s));
  const std::string descriptors = readFile(listing);
  EXPECT_NE(descriptors.find("total"), std::string::npos) << descriptors;
  EXPECT_EQ(descriptors.find("socket:"), std::string::npos) << descriptors;
}

// Serves one page, whatever is asked, from its own loopback origin.
class PageServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  explicit PageServer(std::string page) : page_(std::move(page)) {}
  ~PageServer() override { Stop(); }

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override {
    if (connection.ReceiveUntil("\r\n\r\n", 5s).empty()) return;
    connection.SendAll("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(page_.size()) + "\r\n\r\n" + page_,
                       5s);
  }

 private:
  std::string page_;
};

std::optional<std::string> findChromium() {
  for (const char* candidate : {"/usr/bin/chromium-headless-shell", "/usr/bin/chromium"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A browser checks the detector's cross-origin answers: a page on another loopback port reads
// them with fetch, and the browser lets it see only what the CORS fields allow.
TEST_F(DetectorServerTest, BrowserPageOnAnotherOriginReadsTheAnswers) {
  const auto chromium = findChromium();
  if (!chromium) {
    if (quenth::testpeers::RunningUnderCi()) FAIL() << "chromium-headless-shell is not installed";
    GTEST_SKIP() << "chromium-headless-shell is not installed";
  }
  ForkedDetectorServer server(bundle_);
  ASSERT_TRUE(server.Listening());
  const std::string detectorOrigin = "http://127.0.0.1:" + std::to_string(server.Port());
  PageServer page(R"(<html><body><div id="result">pending</div><script>
const detector = ")" + detectorOrigin + R"(";
async function ask(label, target, options) {
  try {
    const r = await fetch(detector + target, options);
    return label + ":" + r.status + ":" + r.headers.get("content-type");
  } catch (e) {
    return label + ":blocked";
  }
}
(async () => {
  const own = location.href;
  const results = [
    await ask("installed", "/appInstalled?" + own),
    await ask("preflighted", "/appInstalled?" + own, {headers: {"X-Auth-Token": "t"}}),
    await ask("login", "/launchLoginPage?" + own),
    await ask("foreign", "/appInstalled?http://other.example/page"),
  ];
  document.getElementById("result").textContent = results.join(" ");
})();
</script></body></html>)");
  QUENTH_START_PEER(page.Start());
  quenth::testpeers::TempDirectory profile("chromium");
  std::vector<std::string> args{*chromium};
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  for (const char* flag : {"--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                           "--disable-component-update", "--disable-sync", "--virtual-time-budget=15000",
                           "--dump-dom"}) {
    args.emplace_back(flag);
  }
  args.push_back("--user-data-dir=" + profile.Path().string());
  args.push_back("http://127.0.0.1:" + std::to_string(page.Port()) + "/page.html");
  const auto r = quenth::testpeers::RunProgram(args, 120s);
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_NE(r.output.find("installed:200:image/png preflighted:200:image/png login:200:image/png foreign:blocked"),
            std::string::npos)
      << r.Describe();
  EXPECT_EQ(bundle_.App().WaitForRuns(1, 20s),
            (std::vector<Args>{{"-quenthprotolink",
                                "http://127.0.0.1:" + std::to_string(page.Port()) + "/page.html?addinLogin=true"}}));
}

}  // namespace

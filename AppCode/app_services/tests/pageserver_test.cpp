// The loopback page server against curl.
#include "app_services/InternalWebServer.h"

#include "testpeers/runprogram.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fstream>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::RunProgram;

class PageServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root() / "css");
    std::ofstream(root() / "index.html") << "<html>start</html>";
    std::ofstream(root() / "css" / "app.css") << "body{}";
    std::ofstream(root() / "font.woff2") << "w";
    std::ofstream(root() / "data.bin") << "b";
    std::ofstream(dir.Path() / "secret.txt") << "secret";
    ASSERT_TRUE(server.start(root()));
  }
  fs::path root() const { return dir.Path() / "www"; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server.port()) + path; }
  // "<status> <content type>" as curl reports them.
  std::string fetch(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> cmd = {"/usr/bin/curl", "-s", "-o", "/dev/null", "--max-time", "10", "-w",
                                    "%{http_code} %{content_type}"};
    cmd.insert(cmd.end(), extra.begin(), extra.end());
    cmd.push_back(url(path));
    auto result = RunProgram(cmd, 20s);
    EXPECT_TRUE(result.started) << result.Describe();
    return result.output;
  }

  quenth::testpeers::TempDirectory dir{"pageserver-test"};
  InternalWebServer server;
};

TEST_F(PageServerTest, ServesFilesWithTheirContentTypes) {
  EXPECT_EQ(fetch("/index.html"), "200 text/html");
  EXPECT_EQ(fetch("/"), "200 text/html");
  EXPECT_EQ(fetch("/css/app.css"), "200 text/css");
  EXPECT_EQ(fetch("/font.woff2"), "200 font/woff2");
  EXPECT_EQ(fetch("/data.bin"), "200 application/octet-stream");
  EXPECT_EQ(fetch("/index.html", {"-I"}), "200 text/html");
  auto body = RunProgram({"/usr/bin/curl", "-s", "--max-time", "10", url("/index.html")}, 20s);
  EXPECT_EQ(body.output, "<html>start</html>");
}

TEST_F(PageServerTest, NothingOutsideTheRoot) {
  EXPECT_EQ(fetch("/../secret.txt", {"--path-as-is"}).substr(0, 3), "404");
  EXPECT_EQ(fetch("/css/../../secret.txt", {"--path-as-is"}).substr(0, 3), "404");
  EXPECT_EQ(fetch("/%2e%2e/secret.txt", {"--path-as-is"}).substr(0, 3), "404");
  EXPECT_EQ(fetch((dir.Path() / "secret.txt").string()).substr(0, 3), "404");
  EXPECT_EQ(fetch("/missing.html").substr(0, 3), "404");
  EXPECT_EQ(fetch("/index.html", {"-X", "POST"}).substr(0, 3), "405");
}

TEST_F(PageServerTest, AFailureToStartSaysItsCause) {
  // The port this fixture's server holds is taken; a folder that is not there cannot be served.
  InternalWebServer second;
  second.setPort(server.port());
  EXPECT_FALSE(second.start(root()));
  EXPECT_EQ(second.failure(), "it cannot bind to 127.0.0.1:" + std::to_string(server.port()) + ": Address already in use");
  InternalWebServer third;
  EXPECT_FALSE(third.start(dir.Path() / "missing"));
  EXPECT_EQ(third.failure(), "its page folder " + (dir.Path() / "missing").string() +
                                 " cannot be opened: No such file or directory");
  EXPECT_TRUE(server.failure().empty());
}

TEST_F(PageServerTest, ListensOnTheLoopbackInterfaceOnly) {
  ifaddrs* addrs = nullptr;
  ASSERT_EQ(getifaddrs(&addrs), 0);
  int tried = 0;
  for (ifaddrs* a = addrs; a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
    sockaddr_in addr = *reinterpret_cast<sockaddr_in*>(a->ifa_addr);
    if ((ntohl(addr.sin_addr.s_addr) >> 24) == 127) continue;
    addr.sin_port = htons(server.port());
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_NE(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << a->ifa_name;
    close(fd);
    ++tried;
  }
  freeifaddrs(addrs);
  if (tried == 0) GTEST_SKIP() << "no interface besides loopback to try";
}

TEST_F(PageServerTest, MalformedAndStalledRequestsDoNotStopTheServer) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(server.port());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  std::string junk(10000, 'A');
  ASSERT_GT(send(fd, junk.data(), junk.size(), MSG_NOSIGNAL), 0);
  char reply[64] = {};
  ASSERT_GT(recv(fd, reply, sizeof reply - 1, 0), 0);
  EXPECT_EQ(std::string(reply).substr(0, 12), "HTTP/1.1 400");
  close(fd);
  EXPECT_EQ(fetch("/index.html"), "200 text/html");
}

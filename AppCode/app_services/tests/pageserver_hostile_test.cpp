// The loopback page server under clients that attack it: names swapped for links while they are
// served, slow and silent clients, many connections at once, sloppy line ends.
#include "app_services/InternalWebServer.h"

#include "testpeers/loopbacksocket.h"
#include "testpeers/tempdirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quenth::testpeers::LoopbackSocket;

namespace {
constexpr auto kIo = 10s;

std::string get(uint16_t port, const std::string& path) {
  LoopbackSocket socket;
  if (!socket.Connect(port, kIo)) return {};
  if (!socket.SendAll("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kIo)) return {};
  std::string reply;
  while (socket.Read(reply, kIo) == LoopbackSocket::ReadStatus::kData) {
  }
  return reply;
}
}  // namespace

class PageServerHostileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root());
    std::ofstream(root() / "index.html") << "<html>start</html>";
    std::ofstream(dir.Path() / "secret.txt") << "secret";
  }
  fs::path root() const { return dir.Path() / "www"; }

  quenth::testpeers::TempDirectory dir{"pageserver-hostile"};
  InternalWebServer server;
};

// A file below the root swapped, again and again, with a link to a file outside: no request may
// ever be answered with the outside file.
TEST_F(PageServerHostileTest, FileSwappedForALinkIsNeverFollowed) {
  std::ofstream(root() / "swap.txt") << "public";
  fs::create_symlink(dir.Path() / "secret.txt", root() / "alt.txt");
  ASSERT_TRUE(server.start(root()));
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    std::string a = (root() / "swap.txt").string();
    std::string b = (root() / "alt.txt").string();
    while (!done) ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  constexpr int kRequests = 20000;
  int leaked = 0;
  int served = 0;
  for (int i = 0; i < kRequests && leaked == 0; ++i) {
    std::string reply = get(server.port(), "/swap.txt");
    if (reply.find("secret") != std::string::npos) ++leaked;
    if (reply.find("public") != std::string::npos) ++served;
  }
  done = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(served, 0);
  // A link is refused even when it stays below the root.
  fs::remove(root() / "alt.txt");
  fs::create_symlink(root() / "index.html", root() / "alt.txt");
  EXPECT_EQ(get(server.port(), "/alt.txt").substr(0, 12), "HTTP/1.1 404");
  fs::create_directories(dir.Path() / "outside");
  std::ofstream(dir.Path() / "outside" / "x.txt") << "secret";
  fs::create_directory_symlink(dir.Path() / "outside", root() / "dir");
  EXPECT_EQ(get(server.port(), "/dir/x.txt").substr(0, 12), "HTTP/1.1 404");
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
}

// The loopback page server under clients that attack it: names swapped for links while they are
// served, slow and silent clients, many connections at once, sloppy line ends.
#include "app_services/InternalWebServer.h"

#include "testpeers/loopbacksocket.h"
#include "testpeers/tempdirectory.h"
#include "testpeers/waitfor.h"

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

namespace {
LoopbackSocket connectTo(uint16_t port) {
  LoopbackSocket socket;
  EXPECT_TRUE(socket.Connect(port, kIo));
  return socket;
}
}  // namespace

// Clients that send nothing do not keep a normal request waiting: it is answered while they are
// all still connected.
TEST_F(PageServerHostileTest, SilentClientsDoNotHoldUpOthers) {
  server.setRequestDeadline(60s);
  ASSERT_TRUE(server.start(root()));
  constexpr int kSilent = 20;
  std::vector<LoopbackSocket> silent;
  for (int i = 0; i < kSilent; ++i) silent.push_back(connectTo(server.port()));
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == kSilent; }, kIo));
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
  for (auto& s : silent) EXPECT_FALSE(s.WaitForClose(0ms));
}

// A client that sends its head a byte at a time, each byte well inside the deadline, is still
// dropped when the deadline for the whole request has passed.
TEST_F(PageServerHostileTest, SlowByteClientIsDroppedAtTheRequestDeadline) {
  constexpr auto kDeadline = 300ms;
  constexpr auto kByteGap = 50ms;
  server.setRequestDeadline(kDeadline);
  ASSERT_TRUE(server.start(root()));
  LoopbackSocket slow = connectTo(server.port());
  const std::string head = "GET /index.html HTTP/1.1\r\nX-Padding: " + std::string(4000, 'p') + "\r\n\r\n";
  bool closed = false;
  for (size_t i = 0; i < head.size() && !closed; ++i) {
    if (!slow.SendAll(head.substr(i, 1), kIo)) break;
    closed = slow.WaitForClose(kByteGap);  // the attacker's pace, ended early by the server's close
  }
  EXPECT_TRUE(closed || slow.WaitForClose(kIo));
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
}

// A client that asks for a large file and never reads is dropped at the answer deadline, and
// others are answered meanwhile.
TEST_F(PageServerHostileTest, ClientThatNeverReadsIsDroppedAtTheAnswerDeadline) {
  constexpr uintmax_t kLargeFile = 200ull << 20;
  fs::resize_file((std::ofstream(root() / "large.bin"), root() / "large.bin"), kLargeFile);
  server.setAnswerDeadline(500ms);
  ASSERT_TRUE(server.start(root()));
  LoopbackSocket stuck = connectTo(server.port());
  ASSERT_TRUE(stuck.SendAll("GET /large.bin HTTP/1.1\r\n\r\n", kIo));
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == 1; }, kIo));
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == 0; }, kIo));
  std::string all;
  while (all.size() < kLargeFile && stuck.Read(all, kIo) == LoopbackSocket::ReadStatus::kData) {
    if (all.size() > (1u << 20)) all.erase(0, all.size() - 16);  // the count is all that matters
  }
  EXPECT_TRUE(stuck.WaitForClose(kIo));
}

// Many connections at once, more than are served together: every one is answered, and a normal
// request after them too.
TEST_F(PageServerHostileTest, ManyConnectionsAtOnceAreAllAnswered) {
  constexpr size_t kCap = 16;
  constexpr int kClients = 1000;
  server.setMaxConnections(kCap);
  ASSERT_TRUE(server.start(root()));
  std::vector<LoopbackSocket> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(connectTo(server.port()));
    ASSERT_TRUE(clients.back().SendAll("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", kIo)) << i;
    EXPECT_LE(server.openConnections(), kCap);
  }
  int answered = 0;
  for (auto& c : clients) {
    std::string reply;
    while (c.Read(reply, kIo) == LoopbackSocket::ReadStatus::kData) {
    }
    if (reply.rfind("HTTP/1.1 200", 0) == 0 && reply.find("<html>start</html>") != std::string::npos) ++answered;
  }
  EXPECT_EQ(answered, kClients);
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
}

// Idle connections, more than are served at once and reopened as they are dropped, do not keep
// requests waiting for the request deadline: the oldest idle ones make room.
TEST_F(PageServerHostileTest, IdleConnectionsMakeRoomForRequests) {
  constexpr size_t kCap = 8;
  constexpr int kIdle = 40;
  server.setMaxConnections(kCap);
  server.setRequestDeadline(600s);
  ASSERT_TRUE(server.start(root()));
  std::vector<LoopbackSocket> idle;
  for (int i = 0; i < kIdle; ++i) idle.push_back(connectTo(server.port()));
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == kCap; }, kIo));
  std::atomic<bool> done{false};
  std::atomic<int> reopened{0};
  std::thread attacker([&] {
    while (!done) {
      for (auto& s : idle) {
        if (done) break;
        if (!s.WaitForClose(5ms)) continue;
        s = LoopbackSocket();
        if (s.Connect(server.port(), kIo)) ++reopened;
      }
      std::this_thread::yield();
    }
  });
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200") << i;
  done = true;
  attacker.join();
  EXPECT_GT(reopened.load(), 0);
  EXPECT_LE(server.openConnections(), kCap);
}

// Clients that ask for a large file and never read, as many as are served at once, do not keep
// a request waiting for the answer deadline: the answer that has stalled longest makes room.
TEST_F(PageServerHostileTest, ClientsThatNeverReadMakeRoomForRequests) {
  constexpr size_t kCap = 4;
  constexpr uintmax_t kLargeFile = 200ull << 20;
  fs::resize_file((std::ofstream(root() / "large.bin"), root() / "large.bin"), kLargeFile);
  server.setMaxConnections(kCap);
  server.setAnswerDeadline(600s);
  ASSERT_TRUE(server.start(root()));
  std::vector<LoopbackSocket> stuck;
  for (size_t i = 0; i < kCap; ++i) {
    stuck.push_back(connectTo(server.port()));
    ASSERT_TRUE(stuck.back().SendAll("GET /large.bin HTTP/1.1\r\n\r\n", kIo));
  }
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == kCap; }, kIo));
  EXPECT_EQ(get(server.port(), "/index.html").substr(0, 12), "HTTP/1.1 200");
  // One of them made room; the others are still being answered.
  EXPECT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == kCap - 1; }, kIo));
}

// Heads whose lines end in a bare LF are answered at once, not at the deadline; malformed ones
// get 400 at once.
TEST_F(PageServerHostileTest, LineEndsAndMalformedHeads) {
  server.setRequestDeadline(60s);
  ASSERT_TRUE(server.start(root()));
  struct Case {
    const char* head;
    const char* status;
  };
  const Case cases[] = {
      {"GET /index.html HTTP/1.1\nHost: 127.0.0.1\n\n", "HTTP/1.1 200"},
      {"GET /index.html HTTP/1.0\n\n", "HTTP/1.1 200"},
      {"GET /index.html HTTP/1.1\r\nHost: x\n\r\n", "HTTP/1.1 200"},
      {"HEAD /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 200"},
      {"GET /index.html HTTP/9\n\n", "HTTP/1.1 400"},
      {"GET /x HTTP/1.1\nNoColon\n\n", "HTTP/1.1 400"},
      {"BREW /index.html HTTP/1.1\r\n\r\n", "HTTP/1.1 405"},
  };
  for (const auto& c : cases) {
    LoopbackSocket socket = connectTo(server.port());
    ASSERT_TRUE(socket.SendAll(c.head, kIo));
    std::string reply;
    while (socket.Read(reply, kIo) == LoopbackSocket::ReadStatus::kData) {
    }
    EXPECT_EQ(reply.substr(0, 12), c.status) << c.head;
  }
}

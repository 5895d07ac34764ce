// The page server's and the local connection's sockets, listening and accepted, are closed on
// exec: a program started while they are open (as WebKit starts its processes, with every
// descriptor not marked) holds none of them.
#include "app_base/testing/TestBundle.h"
#include "app_services/InternalWebServer.h"
#include "app_services/LocalConnectionListener.h"
#include "testpeers/waitfor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

namespace fs = std::filesystem;

extern char** environ;

namespace {
// The sockets ("socket:[inode]") the calling process holds.
std::set<std::string> ownSockets() {
  std::set<std::string> sockets;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    const std::string target = fs::read_symlink(entry.path(), ec).string();
    if (!ec && target.rfind("socket:", 0) == 0) sockets.insert(target);
  }
  return sockets;
}

// The sockets a child started now with every unmarked descriptor (as posix_spawn leaves them)
// holds, as ls tells of its own descriptors.
std::set<std::string> childSockets() {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const char* argv[] = {"/bin/ls", "-l", "/proc/self/fd/", nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  std::string listing;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) listing.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  if (spawned == 0) ::waitpid(pid, nullptr, 0);
  std::set<std::string> sockets;
  for (size_t at = listing.find("socket:["); at != std::string::npos; at = listing.find("socket:[", at + 1)) {
    sockets.insert(listing.substr(at, listing.find(']', at) + 1 - at));
  }
  return sockets;
}

void expectNoneInherited(const std::string& what) {
  const std::set<std::string> ours = ownSockets();
  // The listening socket, the accepted one and the test's own end.
  EXPECT_GE(ours.size(), 3u) << what;
  for (const std::string& socket : childSockets()) EXPECT_EQ(ours.count(socket), 0u) << what << ": " << socket;
}
}  // namespace

TEST(InheritedSocketsTest, APageServerConnectionAndItsListenerStayInTheProgram) {
  InternalWebServer server;
  ASSERT_TRUE(server.start(fs::temp_directory_path()));
  const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(server.port());
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_TRUE(quenth::testpeers::PollUntil([&] { return server.openConnections() == 1; }, std::chrono::seconds(10)));
  expectNoneInherited("page server");
  ::close(client);
}

TEST(InheritedSocketsTest, ALocalConnectionCallerAndTheListenerStayInTheProgram) {
  TestBundle bundle;
  const fs::path run = bundle.root() / "run";
  fs::create_directories(run);
  ::chmod(run.c_str(), 0700);
  const std::string path = (run / "quenth" / "localconnection.sock").string();
  std::mutex mutex;
  std::condition_variable delivered;
  bool called = false;
  CLocalConnectionListener listener([&](TLocalConnectionCall&&) {
    std::lock_guard lock(mutex);
    called = true;
    delivered.notify_all();
  });
  ASSERT_TRUE(listener.start(path));
  const int caller = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  path.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The call is read, so the listener holds the caller's connection, which stays open.
  const std::string call = R"({"method":"m","arguments":[]})" "\n";
  ASSERT_EQ(::send(caller, call.data(), call.size(), MSG_NOSIGNAL), static_cast<ssize_t>(call.size()));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(delivered.wait_for(lock, std::chrono::seconds(10), [&] { return called; }));
  }
  expectNoneInherited("local connection");
  ::close(caller);
}

#include "app_base/testing/TestBundle.h"

#include "app_services/LocalConnectionListener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace fs = std::filesystem;

TEST(LocalConnectionDecode, CallLines) {
  auto call = CLocalConnectionListener::decode(
      R"({"domain":"meet.example.com","connection":"_conn","method":"installService","arguments":["quenthpro://x","_conn","1.0",0]})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->header.senderDomain, "meet.example.com");
  EXPECT_EQ(call->header.connectionName, "_conn");
  EXPECT_EQ(call->header.methodName, "installService");
  ASSERT_EQ(call->arguments.size(), 4u);
  EXPECT_EQ(call->arguments[0].asString(), "quenthpro://x");
  EXPECT_TRUE(CLocalConnectionListener::decode(R"({"method":"m","arguments":[]})"));
  for (const char* bad : {"", "[]", "{}", R"({"method":1,"arguments":[]})", R"({"method":"m","arguments":{}})",
                          R"({"method":"m","arguments":[],"domain":5})", R"({"method":"m","arguments":[]} trailing)",
                          "{\"method\":\"m\",\"arguments\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]}"}) {
    EXPECT_FALSE(CLocalConnectionListener::decode(bad)) << bad;
  }
  EXPECT_FALSE(CLocalConnectionListener::decode(std::string(CLocalConnectionListener::kMaxCallBytes + 1, ' ')));
}

class LocalConnectionListenerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir());
    chmod(dir().c_str(), 0700);
  }
  fs::path dir() const { return bundle.root() / "run"; }
  std::string socketPath() const { return (dir() / "quenth" / "localconnection.sock").string(); }
  bool send(const std::string& text) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socketPath().copy(addr.sun_path, sizeof addr.sun_path - 1);
    bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
  }
  std::vector<TLocalConnectionCall> waitForCalls(size_t count) {
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return calls.size() >= count; });
    return calls;
  }
  CLocalConnectionListener::Delivery recorder() {
    return [this](TLocalConnectionCall&& call) {
      std::lock_guard lock(mutex);
      calls.push_back(std::move(call));
      cv.notify_all();
    };
  }

  TestBundle bundle;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<TLocalConnectionCall> calls;
};

TEST_F(LocalConnectionListenerTest, DeliversEachCallLineOnAPrivateSocket) {
  CLocalConnectionListener listener(recorder());
  ASSERT_TRUE(listener.start(socketPath()));
  struct stat st {};
  ASSERT_EQ(stat(socketPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((dir() / "quenth").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_TRUE(send("{\"method\":\"a\",\"arguments\":[1]}\nnot json\n{\"method\":\"b\",\"arguments\":[]}"));
  auto got = waitForCalls(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].header.methodName, "a");
  EXPECT_EQ(got[1].header.methodName, "b");
  // A second instance does not take the socket over.
  CLocalConnectionListener second(recorder());
  EXPECT_FALSE(second.start(socketPath()));
  listener.stop();
  EXPECT_FALSE(fs::exists(socketPath()));
}

TEST_F(LocalConnectionListenerTest, StaleSocketIsReplacedAndOpenFoldersAreRefused) {
  {
    CLocalConnectionListener first(recorder());
    ASSERT_TRUE(first.start(socketPath()));
  }
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);  // a stale socket file nobody listens on
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socketPath().copy(addr.sun_path, sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  close(fd);
  CLocalConnectionListener again(recorder());
  EXPECT_TRUE(again.start(socketPath()));
  again.stop();
  chmod((dir() / "quenth").c_str(), 0755);
  CLocalConnectionListener open(recorder());
  EXPECT_FALSE(open.start(socketPath()));
}

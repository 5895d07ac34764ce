#include "testpeers/nginxrtmpserver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "testpeers/loopbackports.h"
#include "testpeers/loopbacksocket.h"
#include "testpeers/runprogram.h"
#include "testpeers/waitfor.h"

namespace quenth::testpeers {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHandshakeBlock = 1536;
// A recording this large holds the header and some frames.
constexpr std::uintmax_t kSomeFrames = 1000;

// C1 of a plain (non-digest) handshake: 4 bytes time, 4 zero bytes, random filler.
std::string MakeC1(std::uint32_t time) {
  std::string block(kHandshakeBlock, '\0');
  for (int i = 0; i < 4; ++i) block[i] = static_cast<char>(time >> (24 - 8 * i));
  std::mt19937 random(time);
  for (std::size_t i = 8; i < block.size(); ++i) block[i] = static_cast<char>(random());
  return block;
}

// Sends C0+C1 and returns what came back, at most S0+S1+S2.
std::string Handshake(std::uint16_t port, const std::string& c1) {
  LoopbackSocket socket;
  if (!socket.Connect(port, 5s)) return {};
  if (!socket.SendAll(std::string(1, '\x03') + c1, 5s)) return {};
  return socket.ReceiveExactly(1 + 2 * kHandshakeBlock, 5s);
}

TEST(NginxRtmpServer, AnswersPlainHandshakeWithVersionBlockAndEcho) {
  NginxRtmpServer server;
  QUENTH_START_PEER(server.Start());
  ASSERT_NE(server.Port(), 0);

  const std::string c1 = MakeC1(0x01020304);
  const std::string reply = Handshake(server.Port(), c1);
  ASSERT_EQ(reply.size(), 1 + 2 * kHandshakeBlock) << server.CollectLogs();
  EXPECT_EQ(reply[0], '\x03');
  // Without a digest in C1 the server echoes C1 unchanged as S2: its time and its random bytes.
  EXPECT_EQ(reply.substr(1 + kHandshakeBlock), c1);
}

TEST(NginxRtmpServer, KillEndsConnectionsAndRestartServesTheSamePort) {
  NginxRtmpServer server;
  QUENTH_START_PEER(server.Start());
  const std::uint16_t port = server.Port();
  const pid_t pid = server.Pid();

  LoopbackSocket open;
  ASSERT_TRUE(open.Connect(port, 5s));
  server.Kill();
  EXPECT_FALSE(server.IsRunning());
  EXPECT_EQ(::kill(pid, 0), -1) << "the killed server was not reaped";
  EXPECT_TRUE(open.WaitForClose(5s)) << "a killed server leaves its clients' connections open";
  LoopbackSocket refused;
  EXPECT_FALSE(refused.Connect(port, 2s));

  QUENTH_START_PEER(server.Restart());
  EXPECT_EQ(server.Port(), port);
  EXPECT_EQ(Handshake(port, MakeC1(7)).size(), 1 + 2 * kHandshakeBlock) << server.CollectLogs();
}

TEST(NginxRtmpServer, StopEndsTheServerAndDestructionRemovesItsFolder) {
  std::filesystem::path folder;
  pid_t pid = 0;
  {
    NginxRtmpServer server;
    QUENTH_START_PEER(server.Start());
    folder = server.Directory();
    pid = server.Pid();
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
    EXPECT_EQ(::kill(pid, 0), -1);
    EXPECT_TRUE(std::filesystem::exists(folder / "nginx.conf"));
    QUENTH_START_PEER(server.Start());
    pid = server.Pid();
  }
  EXPECT_EQ(::kill(pid, 0), -1) << "the destructor left the server running";
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// A server whose first configuration names a port that is taken, as when another process binds
// a picked port before the server does.
class RacedNginxRtmpServer : public NginxRtmpServer {
 public:
  explicit RacedNginxRtmpServer(std::uint16_t taken) : taken_(taken) {}
  int prepare_calls = 0;

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override {
    ++prepare_calls;
    std::vector<std::uint16_t> used = ports;
    if (prepare_calls == 1) used[0] = taken_;
    return NginxRtmpServer::Prepare(used);
  }

 private:
  std::uint16_t taken_;
};

TEST(NginxRtmpServer, RetriesWithNewPortsWhenThePortIsTaken) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::uint16_t taken = ntohs(address.sin_port);

  RacedNginxRtmpServer server(taken);
  const PeerStatus status = server.Start();
  ::close(holder);
  QUENTH_START_PEER(status);
  EXPECT_EQ(server.prepare_calls, 2);
  EXPECT_NE(server.Port(), taken);
  EXPECT_EQ(Handshake(server.Port(), MakeC1(9)).size(), 1 + 2 * kHandshakeBlock);
}

TEST(NginxRtmpServer, FailedStartReportsTheServersOwnMessage) {
  if (::access(NginxRtmpServer::kProgram, X_OK) != 0) {
    QUENTH_START_PEER(PeerStatus::Failed("nginx is not installed"));
  }
  NginxRtmpOptions options;
  options.extra_directives = {"no_such_directive on"};
  NginxRtmpServer server(options);
  const PeerStatus status = server.Start();
  ASSERT_FALSE(status.ok());
  EXPECT_NE(status.message().find("no_such_directive"), std::string::npos) << status.message();
  EXPECT_FALSE(server.IsRunning());
}

// Publishes with ffmpeg into a recording application, drops the publisher through the control
// endpoint, and plays the recording back from a play application of the same server.
TEST(NginxRtmpServer, RecordsDropsAndPlaysBackThroughItsApplications) {
  NginxRtmpOptions options;
  options.chunk_size = 4096;
  options.ack_window = 500000;
  options.ping = 10s;
  options.ping_timeout = 5s;
  options.http_control = true;
  options.applications = {RtmpApplication("live"), RtmpApplication("vod", false)};
  options.applications[0].record = "all";
  options.applications[1].play = true;
  NginxRtmpServer server(options);
  QUENTH_START_PEER(server.Start());
  ASSERT_NE(server.ControlPort(), 0);

  // A publisher that would run for a minute unless the server drops it.
  std::thread publisher;
  ProgramResult published;
  publisher = std::thread([&] {
    published = RunProgram({"/usr/bin/ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-f",
                            "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", "60", "-c:v",
                            "flv1", "-f", "flv", server.Url("live", "cam")},
                           30s);
  });
  const bool publishing = PollUntil(
      [&] {
        const auto stat = server.HttpGet("/stat");
        return stat && stat->find("<name>cam</name>") != std::string::npos &&
               stat->find("<publishing/>") != std::string::npos;
      },
      10s);
  // Some frames into the recording before the drop.
  const auto recording = server.MediaDirectory("live") / "cam.flv";
  PollUntil(
      [&] {
        std::error_code error;
        return std::filesystem::file_size(recording, error) > kSomeFrames && !error;
      },
      10s);
  const auto dropped = server.HttpGet("/control/drop/publisher?app=live&name=cam");
  publisher.join();
  if (!published.started) QUENTH_START_PEER(PeerStatus::Failed("ffmpeg: " + published.errors));
  ASSERT_TRUE(publishing) << published.Describe() << server.CollectLogs();
  ASSERT_TRUE(dropped.has_value()) << server.CollectLogs();
  EXPECT_EQ(*dropped, "1");
  EXPECT_FALSE(published.timed_out) << "the drop did not end the publisher";

  ASSERT_TRUE(std::filesystem::exists(recording)) << server.CollectLogs();
  EXPECT_GT(std::filesystem::file_size(recording), kSomeFrames);

  // The play application serves the files in its own folder.
  std::filesystem::copy_file(recording, server.MediaDirectory("vod") / "cam.flv");
  const ProgramResult probe =
      RunProgram({"/usr/bin/ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width",
                  "-of", "csv=p=0", server.Url("vod", "cam.flv")},
                 30s);
  EXPECT_EQ(probe.exit_code, 0) << probe.Describe() << server.CollectLogs();
  EXPECT_NE(probe.output.find("flv1,160"), std::string::npos) << probe.Describe();
}

}  // namespace
}  // namespace quenth::testpeers

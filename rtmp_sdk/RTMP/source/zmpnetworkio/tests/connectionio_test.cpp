#include "zmpnetworkio/connectionio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <future>
#include <stdexcept>

#include "testpeers/threadsyscall.h"

#include "zmpnetworkio/testing/doubles.h"

using namespace zmp;

namespace {

using namespace netiotest;
using quenth::testpeers::CurrentThreadId;
using quenth::testpeers::WaitUntilInSyscall;

// Counts the gathered writes; the bytes still go to the socket.
class CountingConnectionIO : public ConnectionIO {
 public:
  int writeInternal(DataSegments* segments) override {
    ++writes;
    return ConnectionIO::writeInternal(segments);
  }
  std::atomic<int> writes{0};
};

// Tells which thread reads, so that the test can wait until it is blocked in its read.
class ReadingConnectionIO : public ConnectionIO {
 public:
  std::shared_ptr<IByteBuffer> readInternal() override {
    reader.store(CurrentThreadId());
    return ConnectionIO::readInternal();
  }
  std::atomic<pid_t> reader{0};
};

// Tells which thread writes, so that the test can interrupt it inside its write.
class WritingConnectionIO : public ConnectionIO {
 public:
  int writeInternal(DataSegments* segments) override {
    writer.store(CurrentThreadId());
    return ConnectionIO::writeInternal(segments);
  }
  std::atomic<pid_t> writer{0};
};

// A transport running on one end of a socket pair, the test holding the other end.
template <typename Transport = ConnectionIO>
struct Running {
  Running() {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) throw std::runtime_error("socketpair");
    peer = ends[1];
    io = std::make_shared<Transport>();
    io->SetBytesPump(&pump);
    io->SetBytesSink(&sink);
    setObserver(io, events, "NETWORK_IO", EEventId::kEventId_All);
    io->SetConnectedSocket(ends[0]);
  }
  ~Running() {
    io->Disconnect(true);
    if (peer >= 0) ::close(peer);
  }
  void Start() { io->StartInputOutput(); }
  void DataReady() { io->NotifyEvent(EEventId::kEventId_DataReady, "", nullptr); }
  // Reads at the peer until `size` bytes came or 5 s passed.
  std::string PeerRead(std::size_t size) {
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    char chunk[65536];
    while (got.size() < size && std::chrono::steady_clock::now() < deadline) {
      timeval wait{0, 100000};
      ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
      const ssize_t n = ::recv(peer, chunk, sizeof(chunk), 0);
      if (n > 0) got.append(chunk, static_cast<std::size_t>(n));
      if (n == 0) break;
    }
    return got;
  }

  QueuePump pump;
  CollectingSink sink;
  std::shared_ptr<EventRecorder> events = std::make_shared<EventRecorder>();
  std::shared_ptr<Transport> io;
  int peer = -1;
};

TEST(ConnectionIOTest, GatherSizeBoundsEachWrite) {
  struct Case {
    const char* what;
    std::vector<std::vector<unsigned>> buffers;  // blocks of each buffer
    int writes;
  };
  const Case cases[] = {
      {"three 10000-byte buffers", {{10000}, {10000}, {10000}}, 3},
      {"ten 1000-byte buffers", {{1000}, {1000}, {1000}, {1000}, {1000}, {1000}, {1000}, {1000}, {1000}, {1000}}, 1},
      {"a block beyond the gather size goes alone", {{1000}, {40000}, {1000}}, 3},
      {"a large buffer is split at its blocks", {{10000}, {10000, 10000}}, 3},
      {"empty blocks count for nothing", {{0, 100}, {0}, {16284}}, 1},
      // A chunk: what is gathered, its header block too, goes out before a payload block that
      // does not fit, and that block goes alone.
      {"a short gathered list goes before the block after it", {{12, 40000}, {1, 40000}}, 4},
      {"a gathered list goes before a block that does not fit", {{256}, {12, 40000}}, 2},
  };
  for (const auto& c : cases) {
    Running<CountingConnectionIO> run;
    std::size_t total = 0;
    for (const auto& blocks : c.buffers) {
      for (unsigned size : blocks) total += size;
    }
    const std::string bytes = Pattern(total);
    std::size_t at = 0;
    for (const auto& blocks : c.buffers) run.pump.Push(Blocks(blocks, bytes, at));
    run.Start();
    run.DataReady();
    EXPECT_EQ(run.PeerRead(total), bytes) << c.what;
    EXPECT_EQ(run.io->writes.load(), c.writes) << c.what;
  }
}

// A signal handler without SA_RESTART, for the test's lifetime: a signal cuts a blocked write
// short after what it has written so far.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGUSR1, &action, &m_Previous);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &m_Previous, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

 private:
  struct sigaction m_Previous {};
};

TEST(ConnectionIOTest, AGatheredWriteCutShortIsResumedWhereItStopped) {
  InterruptingSignal signal;
  Running<WritingConnectionIO> run;
  ASSERT_TRUE(run.io->SetOutputBufferSize(4096, kWriteBufferType_SocketSend));
  // Shaped like a chunk: a header block, then a large payload shared from its message.
  constexpr unsigned kHeader = 12;
  const std::string bytes = Pattern(kHeader + 600000, 5);
  std::size_t at = kHeader;
  auto payload = Blocks({300000, 300000}, bytes, at);
  at = 0;
  auto chunk = std::make_shared<ByteBuffer>();
  chunk->Append(Blocks({kHeader}, bytes, at));
  chunk->AppendShared(payload, 0, payload->Size());
  payload.reset();
  run.pump.Push(chunk);
  chunk.reset();
  run.Start();
  run.DataReady();
  std::string got;
  constexpr int kInterruptions = 5;
  for (int i = 0; i < kInterruptions; ++i) {
    // Blocked in its write with the peer not reading: the signal ends the call part way.
    ASSERT_TRUE(WaitUntilInSyscall(run.io->writer, {SYS_sendmsg}, 5s));
    ASSERT_EQ(::syscall(SYS_tgkill, ::getpid(), run.io->writer.load(), SIGUSR1), 0);
    got += run.PeerRead(20000);
  }
  got += run.PeerRead(bytes.size() - got.size());
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes);
  EXPECT_EQ(run.events->Count(EEventId::kEventId_ConnectionLost), 0u);
}

TEST(ConnectionIOTest, ReceivedBytesReachTheSinkInOrder) {
  Running<> run;
  run.Start();
  const std::string bytes = Pattern(100000, 3);
  ASSERT_EQ(::send(run.peer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  ASSERT_TRUE(run.sink.WaitForSize(bytes.size()));
  EXPECT_EQ(run.sink.Received(), bytes);
  EXPECT_EQ(run.events->Count(EEventId::kEventId_ConnectionLost), 0u);
}

// The times a thread of this process was switched out while waiting, from its status file.
long WaitsOf(pid_t thread) {
  std::ifstream status("/proc/self/task/" + std::to_string(thread) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(line.find(':') + 1));
  }
  return -1;
}

// While the writer uploads, each read at the far end makes room in the socket. A reader that
// waited in recv on the same socket was woken for every one of those and found nothing.
TEST(ConnectionIOTest, AnIdleReaderSleepsThroughAnUpload) {
  Running<ReadingConnectionIO> run;
  constexpr int kBuffers = 64;
  constexpr unsigned kSize = 65536;
  for (int i = 0; i < kBuffers; ++i) run.pump.Push(Bytes(Pattern(kSize, i)));
  run.Start();
  ASSERT_TRUE(WaitUntilInSyscall(run.io->reader, {SYS_poll, SYS_ppoll, SYS_recvfrom}, 5s));
  const pid_t reader = run.io->reader.load();
  const long before = WaitsOf(reader);
  ASSERT_GE(before, 0);
  run.DataReady();
  std::size_t got = 0;
  while (got < kBuffers * kSize) {
    const std::string part = run.PeerRead(kBuffers * kSize - got);
    ASSERT_FALSE(part.empty());
    got += part.size();
  }
  // The upload took hundreds of wake-ups of the writer; the reader, with nothing to read,
  // stayed asleep.
  EXPECT_LE(WaitsOf(reader) - before, 2);
  EXPECT_TRUE(run.sink.Received().empty());
}

TEST(ConnectionIOTest, PeerClosingGivesOneConnectionLost) {
  Running<> run;
  run.Start();
  ::close(run.peer);
  run.peer = -1;
  ASSERT_TRUE(run.events->WaitFor(EEventId::kEventId_ConnectionLost));
  // Nothing else reports the same end: neither the writer nor a later read. Once the owner's
  // Disconnect has joined the transport's threads, no report can come any more.
  run.pump.Push(Bytes("late"));
  run.DataReady();
  EXPECT_EQ(run.io->State(), ConnectionIO::kClosed);
  run.io->Disconnect(true);
  EXPECT_EQ(run.events->Count(EEventId::kEventId_ConnectionLost), 1u);
}

TEST(ConnectionIOTest, WriteToAClosedPeerFailsWithoutSignal) {
  auto log = LogCapture::Install(5);
  Running<> run;
  ::shutdown(run.peer, SHUT_RD);  // writes fail with EPIPE; reads still see nothing
  run.Start();
  // Large enough that the write cannot be absorbed by buffers before the failure shows.
  for (int i = 0; i < 20; ++i) run.pump.Push(Bytes(Pattern(60000, i)));
  run.DataReady();
  ASSERT_TRUE(run.events->WaitFor(EEventId::kEventId_ConnectionLost));
  run.io->Disconnect(true);  // joins the threads: every report has been made
  EXPECT_EQ(run.events->Count(EEventId::kEventId_ConnectionLost), 1u);
  EXPECT_TRUE(log->Contains("[Connection in/out]: Send error"));
}

class ThrowingSink : public IBytesSink {
 public:
  void PushBytes(std::shared_ptr<IByteBuffer>) override { throw Exception(kExceptionCode_InvalidChunkType); }
};

TEST(ConnectionIOTest, ASinkThatThrowsEndsTheConnectionNotTheProcess) {
  Running<> run;
  ThrowingSink sink;
  run.io->SetBytesSink(&sink);
  run.Start();
  ASSERT_EQ(::send(run.peer, "x", 1, MSG_NOSIGNAL), 1);
  ASSERT_TRUE(run.events->WaitFor(EEventId::kEventId_ConnectionLost));
  // The transport shut its socket: the peer sees the end.
  char byte;
  EXPECT_EQ(::recv(run.peer, &byte, 1, 0), 0);
}

class ThrowingObserver : public IEventObserver, public std::enable_shared_from_this<ThrowingObserver> {
 public:
  void NotifyEvent(EEventId, std::string, std::shared_ptr<IPropertySheet>) override {
    {
      std::lock_guard lock(mutex);
      ++calls;
    }
    called.notify_all();
    throw std::runtime_error("observer failed");
  }
  int Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
  bool WaitForCall() {
    std::unique_lock lock(mutex);
    return called.wait_for(lock, 5s, [this] { return calls != 0; });
  }

 private:
  std::mutex mutex;
  std::condition_variable called;
  int calls = 0;
};

TEST(ConnectionIOTest, AnObserverThatThrowsOnConnectionLostDoesNotEndTheProcess) {
  Running<> run;
  auto throwing = std::make_shared<ThrowingObserver>();
  setObserver(run.io, throwing, "", EEventId::kEventId_ConnectionLost);
  run.Start();
  ::close(run.peer);
  run.peer = -1;
  ASSERT_TRUE(throwing->WaitForCall());
  EXPECT_EQ(run.io->State(), ConnectionIO::kClosed);
  run.io->Disconnect(true);
  EXPECT_EQ(throwing->Calls(), 1);
}

TEST(ConnectionIOTest, DisconnectWakesABlockedReaderAndReturnsOnce) {
  for (bool closeSocket : {true, false}) {
    auto log = LogCapture::Install(5);
    Running<ReadingConnectionIO> run;
    run.Start();
    // The reader waits for input in poll (or in recv when bytes are on their way).
    ASSERT_TRUE(WaitUntilInSyscall(run.io->reader, {SYS_recvfrom, SYS_poll, SYS_ppoll}, 5s));
    auto done = std::async(std::launch::async, [&] { run.io->Disconnect(closeSocket); });
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready) << "closeSocket " << closeSocket;
    EXPECT_EQ(run.io->State(), ConnectionIO::kDisconnected);
    EXPECT_TRUE(log->Contains("[ConnectionIO]: Reader thread closed"));
    EXPECT_TRUE(log->Contains("[ConnectionIO]: Writer thread closed"));
    // The owner's Disconnect is not a lost connection.
    EXPECT_EQ(run.events->Count(EEventId::kEventId_ConnectionLost), 0u);

    const auto linesBefore = log->Lines().size();
    run.io->Disconnect(closeSocket);
    EXPECT_EQ(log->Lines().size(), linesBefore + 1);  // only "Inside Disconnect"
  }
}

TEST(ConnectionIOTest, ASecondConnectIsRefused) {
  auto log = LogCapture::Install(3);
  Running<> run;
  run.Start();
  EXPECT_FALSE(run.io->Connect("127.0.0.1", 1, "", "", "", 0, false));
  EXPECT_TRUE(log->Contains("Connection attempted again"));
  EXPECT_FALSE(log->Contains("[ConnectionIO]: Direct connection"));
  EXPECT_EQ(run.io->State(), ConnectionIO::kRunning);
}

TEST(ConnectionIOTest, OutputBufferSizes) {
  Running<> run;
  EXPECT_EQ(run.io->GetOutputBufferSize(kWriteBufferType_Gather), ConnectionIO::kDefaultGatherSize);
  EXPECT_TRUE(run.io->SetOutputBufferSize(4096, kWriteBufferType_Gather));
  EXPECT_EQ(run.io->GetOutputBufferSize(kWriteBufferType_Gather), 4096u);
  EXPECT_TRUE(run.io->SetOutputBufferSize(65536, kWriteBufferType_SocketSend));
  EXPECT_GE(run.io->GetOutputBufferSize(kWriteBufferType_SocketSend), 65536u);
  EXPECT_TRUE(run.io->SetSendTimeout(2500ms));
}

TEST(ConnectionIOTest, SettingsWithoutASocketFail) {
  auto log = LogCapture::Install(2);
  auto io = std::make_shared<ConnectionIO>();
  EXPECT_FALSE(io->SetSendTimeout(1000ms));
  EXPECT_TRUE(log->Contains("while setting send timeout"));
  EXPECT_FALSE(io->SetKeepAliveTimeout(3000ms));
  EXPECT_TRUE(log->Contains("while setting keepAlive timeout"));
  EXPECT_FALSE(io->SetOutputBufferSize(65536, kWriteBufferType_SocketSend));
}

TEST(ConnectionIODeathTest, UnknownBufferTypeStops) {
  auto io = std::make_shared<ConnectionIO>();
  EXPECT_DEATH(io->SetOutputBufferSize(1, static_cast<EWriteBufferType>(2)), "Buffer type not supported");
  EXPECT_DEATH(io->GetOutputBufferSize(static_cast<EWriteBufferType>(7)), "Buffer type not supported");
}

TEST(ConnectionIOTest, MissingSinkEndsTheReaderWithItsLine) {
  auto log = LogCapture::Install(2);
  Running<> run;
  run.io->SetBytesSink(nullptr);
  run.Start();
  ASSERT_EQ(::send(run.peer, "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE(log->WaitFor("[Connection in/out]: Bytes sink is not alive"));
}

}  // namespace

#pragma once
// LoopbackSocket: a plain TCP client socket to 127.0.0.1 for tests that speak to a peer byte by
// byte. Every operation takes a time-out, so a silent peer fails the test instead of hanging it.
//
//   LoopbackSocket socket;
//   ASSERT_TRUE(socket.Connect(server.Port(), 5s));
//   ASSERT_TRUE(socket.SendAll(request, 5s));
//   std::string reply = socket.ReceiveExactly(3073, 5s);   // shorter on time-out or close

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace quenth::testpeers {

class LoopbackSocket {
 public:
  LoopbackSocket() = default;
  // Adopts a connected descriptor (e.g. one end of a server's accepted connection).
  explicit LoopbackSocket(int descriptor) : fd_(descriptor) {}
  ~LoopbackSocket();
  LoopbackSocket(LoopbackSocket&& other) noexcept;
  LoopbackSocket& operator=(LoopbackSocket&& other) noexcept;
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  // Connects to 127.0.0.1:port (any host given as dotted IPv4 text with ConnectTo).
  bool Connect(std::uint16_t port, std::chrono::milliseconds timeout);
  bool ConnectTo(const std::string& ipv4, std::uint16_t port, std::chrono::milliseconds timeout);

  bool SendAll(std::string_view bytes, std::chrono::milliseconds timeout);
  // Up to `count` bytes: fewer when the peer closes or the time-out passes first.
  std::string ReceiveExactly(std::size_t count, std::chrono::milliseconds timeout);
  // Everything up to and including `delimiter`, or what came before a close or the time-out.
  std::string ReceiveUntil(std::string_view delimiter, std::chrono::milliseconds timeout);
  // What arrives in one read; empty on close, error or time-out.
  std::string ReceiveSome(std::chrono::milliseconds timeout);
  // One read that tells a time-out from the end of the connection; appends to `out`.
  enum class ReadStatus { kData, kTimedOut, kClosed };
  ReadStatus Read(std::string& out, std::chrono::milliseconds timeout);
  // True when the peer closed the connection (an orderly end or a reset) within the time-out.
  bool WaitForClose(std::chrono::milliseconds timeout);

  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

 private:
  // Waits for `events` on the socket; false on time-out or error.
  bool WaitFor(short events, std::chrono::steady_clock::time_point deadline) const;

  int fd_ = -1;
};

}  // namespace quenth::testpeers

// One end of the socket between the browser process and a renderer: sends frames, and reads
// frames on its own thread ("cef-ipc"), handing each to a callback until the peer goes away.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "src/ipc_codec.h"

namespace cef_internal {

class SocketChannel {
 public:
  static constexpr int kSendTimeoutMs = 10000;

  using FrameFn = std::function<void(IpcFrame)>;
  // Called once, on the reading thread, when the peer closed or sent bytes that do not decode.
  using ClosedFn = std::function<void(bool bad_input)>;

  // Takes the descriptor. A send that cannot go on for send_timeout_ms fails the channel.
  SocketChannel(int fd, FrameFn on_frame, ClosedFn on_closed, int send_timeout_ms = kSendTimeoutMs);
  // Shuts the socket down and joins the reading thread.
  ~SocketChannel();
  SocketChannel(const SocketChannel&) = delete;
  SocketChannel& operator=(const SocketChannel&) = delete;

  void Start();
  // Any thread; false once the socket has failed.
  bool Send(const IpcFrame& frame);
  void Shutdown();

 private:
  void ReadLoop();

  int fd_;
  FrameFn on_frame_;
  ClosedFn on_closed_;
  std::mutex send_mu_;
  std::atomic<bool> failed_{false};
  std::thread reader_;
};

// The descriptor of the socket in a renderer, named by its "renderer-fd" switch.
inline constexpr int kChildSocketFd = 3;

// Starts argv[0] (a path; no shell, no search) with argv, the child's socket end placed at
// kChildSocketFd. Returns the child's pid, or -1.
pid_t SpawnRenderer(const std::vector<std::string>& argv, int child_socket);

// Waits for the child to end, killing it once `grace_ms` have passed. exit_code gets the exit
// status or the signal number. False when the child could not be waited for.
bool ReapChild(pid_t pid, int grace_ms, int& exit_code, bool& by_signal);

}  // namespace cef_internal

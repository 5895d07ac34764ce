// The loopback page server of the browser process: serves the start page and its files from one
// folder, on 127.0.0.1 only, on a port the system picks. Connections are served concurrently on
// one thread ("InternalWebSrv"); each has a deadline for its whole request and one for its whole
// answer, and at most a bounded number are open at once. When that many are open and another
// client waits in the listen queue, room is made for it: the oldest idle connection (open for
// kIdleGrace with no request and nothing to read) is dropped, else the one whose answer has made
// no progress for longest, once that is kStalledAnswer. So idle and non-reading clients cannot
// keep requests waiting, and a client that is being served is never dropped for another.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

class InternalWebServer {
 public:
  static constexpr std::chrono::milliseconds kDefaultRequestDeadline{5000};
  static constexpr std::chrono::milliseconds kDefaultAnswerDeadline{30000};
  static constexpr size_t kDefaultMaxConnections = 128;
  // A connection without a request this long after it opened may make room for others; so may an
  // answer none of whose bytes the client has taken for kStalledAnswer.
  static constexpr std::chrono::milliseconds kIdleGrace{250};
  static constexpr std::chrono::milliseconds kStalledAnswer{2000};

  InternalWebServer();
  ~InternalWebServer();
  InternalWebServer(const InternalWebServer&) = delete;
  InternalWebServer& operator=(const InternalWebServer&) = delete;

  // Starts listening and serving on its own thread; false when no socket could be opened, and
  // failure() then says why.
  bool start(const std::filesystem::path& root);
  void stop();
  uint16_t port() const { return port_; }
  const std::string& failure() const { return failure_; }
  // Set before start(): the port to listen on; 0 (the default) lets the system pick a free one.
  void setPort(uint16_t port) { port_ = port; }

  // Set before start(): time from accepting a connection to the end of its request head, time
  // for sending the whole answer, and the number of connections served at once.
  void setRequestDeadline(std::chrono::milliseconds deadline) { requestDeadline_ = deadline; }
  void setAnswerDeadline(std::chrono::milliseconds deadline) { answerDeadline_ = deadline; }
  void setMaxConnections(size_t count) { maxConnections_ = count == 0 ? 1 : count; }
  // Connections accepted and not yet closed.
  size_t openConnections() const;

  // File-name extension (lower case, no dot) to content type.
  static const std::map<std::string, std::string>& mimeTypes();
  static std::string contentTypeFor(const std::filesystem::path& file);

 private:
  struct Impl;
  class Session;

  std::chrono::milliseconds requestDeadline_ = kDefaultRequestDeadline;
  std::chrono::milliseconds answerDeadline_ = kDefaultAnswerDeadline;
  size_t maxConnections_ = kDefaultMaxConnections;
  uint16_t port_ = 0;
  std::string failure_;
  std::unique_ptr<Impl> impl_;
};

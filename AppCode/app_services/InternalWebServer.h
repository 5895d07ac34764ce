// The loopback page server of the browser process: serves the start page and its files from one
// folder, on 127.0.0.1 only, on a port the system picks.
#pragma once

#include "app_services/AcceptLoop.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

class InternalWebServer {
 public:
  InternalWebServer() = default;
  ~InternalWebServer();
  InternalWebServer(const InternalWebServer&) = delete;
  InternalWebServer& operator=(const InternalWebServer&) = delete;

  // Starts listening and serving on its own thread; false when no socket could be opened.
  bool start(const std::filesystem::path& root);
  void stop();
  uint16_t port() const { return port_; }

  // File-name extension (lower case, no dot) to content type.
  static const std::map<std::string, std::string>& mimeTypes();
  static std::string contentTypeFor(const std::filesystem::path& file);

 private:
  void handleConnection(int fd);

  std::filesystem::path root_;
  int rootFd_ = -1;  // the served folder, opened once at start
  uint16_t port_ = 0;
  CAcceptLoop loop_;
};

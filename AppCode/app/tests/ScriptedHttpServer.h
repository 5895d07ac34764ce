// A loopback HTTP/1.1 backend with answers programmed per path, recording every request (line,
// headers, body). Behind a TlsFrontServer it is the HTTPS peer of the application's requests.
// An answer may be sent slowly (in pieces with pauses), to test progress, and may be held after
// its first bytes until the test releases it, so that a test that acts while an answer is under
// way never depends on how fast the machine is.
#pragma once

#include "testpeers/loopbacktcpserver.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct ScriptedAnswer {
  int status = 200;
  std::multimap<std::string, std::string> headers;
  std::string body;
  size_t pieceBytes = 0;  // 0: all at once
  std::chrono::milliseconds pause{0};
  size_t holdAfterBytes = 0;  // 0: never held; else the rest waits for release()
};

struct RecordedRequest {
  std::string method;
  std::string target;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

class ScriptedHttpServer : public quenth::testpeers::LoopbackTcpServer {
 public:
  ScriptedHttpServer() = default;
  ~ScriptedHttpServer() override {
    release();
    Stop();
  }

  // The answer for a path (the target without its query); 404 for paths without one.
  void answer(const std::string& path, ScriptedAnswer answer);
  std::vector<RecordedRequest> requests() const;
  // Lets held answers go on, now and from then on.
  void release();

 protected:
  void Serve(quenth::testpeers::LoopbackSocket& connection) override;

 private:
  // Waits until release(); false when the server stops first or the wait passes a minute.
  bool waitForRelease();

  mutable std::mutex mutex_;
  std::condition_variable releasedCv_;
  bool released_ = false;
  std::map<std::string, ScriptedAnswer> answers_;
  std::vector<RecordedRequest> requests_;
};

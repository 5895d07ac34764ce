#include "ScriptedHttpServer.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

void ScriptedHttpServer::answer(const std::string& path, ScriptedAnswer a) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(a);
}

std::vector<RecordedRequest> ScriptedHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void ScriptedHttpServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  releasedCv_.notify_all();
}

bool ScriptedHttpServer::waitForRelease() {
  std::unique_lock lock(mutex_);
  return releasedCv_.wait_for(lock, 60s, [this] { return released_; });
}

void ScriptedHttpServer::Serve(quenth::testpeers::LoopbackSocket& connection) {
  while (!Stopping()) {
    std::string head = connection.ReceiveUntil("\r\n\r\n", 5s);
    if (head.size() < 4 || head.substr(head.size() - 4) != "\r\n\r\n") return;
    RecordedRequest request;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream first(line);
    first >> request.method >> request.target;
    size_t length = 0;
    bool close = false;
    while (std::getline(lines, line) && line != "\r") {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string name = line.substr(0, colon);
      std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      if (name == "content-length") length = std::stoul(value);
      if (name == "connection" && value == "close") close = true;
      request.headers.emplace(name, value);
    }
    if (length != 0) request.body = connection.ReceiveExactly(length, 5s);
    ScriptedAnswer a;
    a.status = 404;
    a.body = "not here";
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(request);
      auto found = answers_.find(request.target.substr(0, request.target.find('?')));
      if (found != answers_.end()) a = found->second;
    }
    std::string response = "HTTP/1.1 " + std::to_string(a.status) + " Scripted\r\n";
    for (const auto& [name, value] : a.headers) response += name + ": " + value + "\r\n";
    response += "Content-Length: " + std::to_string(a.body.size()) + "\r\n\r\n";
    if (!connection.SendAll(response, 5s)) return;
    const size_t piece = a.pieceBytes == 0 ? a.body.size() : a.pieceBytes;
    bool held = false;
    for (size_t at = 0; at < a.body.size(); at += piece) {
      if (a.holdAfterBytes != 0 && !held && at >= a.holdAfterBytes) {
        held = true;
        if (!waitForRelease()) return;
      }
      if (Stopping() || !connection.SendAll(std::string_view(a.body).substr(at, piece), 5s)) return;
      if (a.pause.count() > 0) std::this_thread::sleep_for(a.pause);
    }
    if (close) return;
  }
}

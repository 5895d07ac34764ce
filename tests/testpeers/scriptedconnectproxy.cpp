#include "testpeers/scriptedconnectproxy.h"

#include <poll.h>

namespace quenth::testpeers {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMaxHead = 16384;

// "CONNECT 127.0.0.1:1935 HTTP/1.1" → 1935, when the host is a loopback address; else 0.
std::uint16_t LoopbackTarget(const std::string& requestLine, std::string* host) {
  const auto first = requestLine.find(' ');
  const auto second = requestLine.find(' ', first + 1);
  if (first == std::string::npos || second == std::string::npos) return 0;
  const std::string target = requestLine.substr(first + 1, second - first - 1);
  const auto colon = target.rfind(':');
  if (colon == std::string::npos) return 0;
  *host = target.substr(0, colon);
  if (*host == "localhost") *host = "127.0.0.1";
  if (host->rfind("127.", 0) != 0) return 0;
  const std::string digits = target.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return 0;
  }
  const unsigned long port = std::stoul(digits);
  return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : 0;
}

}  // namespace

ProxyScript ProxyScript::Answer(const std::string& statusLine, const std::string& headers) {
  ProxyScript script;
  script.answer = {statusLine + "\r\n" + headers + "\r\n"};
  return script;
}

ProxyScript ProxyScript::Tunnel() {
  ProxyScript script = Answer("HTTP/1.1 200 Connection established");
  script.then = Then::kTunnel;
  return script;
}

ProxyScript ProxyScript::Silent() {
  ProxyScript script;
  script.then = Then::kHold;
  return script;
}

ScriptedConnectProxy::ScriptedConnectProxy(ProxyScript script) : script_(std::move(script)) {}

void ScriptedConnectProxy::SetScript(ProxyScript script) {
  std::lock_guard<std::mutex> lock(mutex_);
  script_ = std::move(script);
}

std::vector<std::string> ScriptedConnectProxy::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heads_;
}

std::vector<std::string> ScriptedConnectProxy::BytesBeforeAnswer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return early_;
}

std::vector<std::string> ScriptedConnectProxy::RequestLines() const {
  std::vector<std::string> lines;
  for (const auto& head : Requests()) lines.push_back(head.substr(0, head.find("\r\n")));
  return lines;
}

bool ScriptedConnectProxy::WaitForRequests(std::size_t count,
                                           std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return arrived_.wait_for(lock, timeout, [&] { return heads_.size() >= count; });
}

std::vector<std::string> ScriptedConnectProxy::WaitForBytesBeforeAnswer(
    std::size_t bytes, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  arrived_.wait_for(lock, timeout, [&] {
    std::size_t total = 0;
    for (const auto& entry : early_) total += entry.size();
    return total >= bytes;
  });
  return early_;
}

void ScriptedConnectProxy::Continue() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++continues_;
  }
  arrived_.notify_all();
}

void ScriptedConnectProxy::Serve(LoopbackSocket& connection) {
  std::string head;
  while (!Stopping() && head.find("\r\n\r\n") == std::string::npos) {
    if (head.size() > kMaxHead) return;
    const auto status = connection.Read(head, 50ms);
    if (status == LoopbackSocket::ReadStatus::kClosed) return;
  }
  if (Stopping()) return;
  // Bytes after the head come from a client that did not wait for the answer; they are kept
  // for the test and, in a tunnel, passed on.
  const auto end = head.find("\r\n\r\n") + 4;
  std::string early = head.substr(end);
  head.resize(end);
  ProxyScript script;
  std::size_t index = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    index = heads_.size();
    heads_.push_back(head);
    early_.emplace_back();
    script = script_;
  }
  arrived_.notify_all();
  auto recordEarly = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      early_[index] = early;
    }
    arrived_.notify_all();
  };
  auto takeContinue = [&] {
    std::lock_guard<std::mutex> lock(mutex_);
    if (continues_ == 0) return false;
    --continues_;
    return true;
  };

  bool open = true;
  for (std::size_t i = 0; open && i < script.answer.size(); ++i) {
    open = connection.Read(early, 0ms) != LoopbackSocket::ReadStatus::kClosed &&
           connection.SendAll(script.answer[i], 5s);
    if (i + 1 == script.answer.size()) break;
    // Between pieces the proxy keeps reading, so that what the client sends too early is kept.
    const auto resume = std::chrono::steady_clock::now() + script.pause;
    while (open && !Stopping() &&
           (script.stepped ? !takeContinue() : std::chrono::steady_clock::now() < resume)) {
      open = connection.Read(early, 10ms) != LoopbackSocket::ReadStatus::kClosed;
    }
  }
  recordEarly();
  if (!open) return;
  switch (script.then) {
    case ProxyScript::Then::kClose:
      return;
    case ProxyScript::Then::kHold:
      while (!Stopping()) {
        const auto status = connection.Read(early, 50ms);
        if (status == LoopbackSocket::ReadStatus::kData) recordEarly();
        if (status == LoopbackSocket::ReadStatus::kClosed) return;
      }
      return;
    case ProxyScript::Then::kTunnel: {
      const std::string line = head.substr(0, head.find("\r\n"));
      std::string host;
      const std::uint16_t port = LoopbackTarget(line, &host);
      LoopbackSocket target;
      if (port == 0 || !target.ConnectTo(host, port, 5s)) return;
      if (!early.empty() && !target.SendAll(early, 5s)) return;
      Relay(connection, target);
      return;
    }
  }
}

void ScriptedConnectProxy::Relay(LoopbackSocket& client, LoopbackSocket& target) {
  LoopbackSocket* sides[2] = {&client, &target};
  std::string bytes;
  while (!Stopping()) {
    pollfd entries[2] = {{client.Descriptor(), POLLIN, 0}, {target.Descriptor(), POLLIN, 0}};
    if (::poll(entries, 2, 50) <= 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (entries[i].revents == 0) continue;
      bytes.clear();
      // Either side closing ends the tunnel, as it ends the connection it stands for.
      if (sides[i]->Read(bytes, 0ms) == LoopbackSocket::ReadStatus::kClosed) return;
      if (!bytes.empty() && !sides[1 - i]->SendAll(bytes, 5s)) return;
    }
  }
}

}  // namespace quenth::testpeers

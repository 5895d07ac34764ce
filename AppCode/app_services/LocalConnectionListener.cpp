#include "app_services/LocalConnectionListener.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
constexpr int kReadTimeoutSeconds = 5;
constexpr int kMaxJsonDepth = 32;

// The folder must be ours and closed to others; a planted folder or link is not used.
bool privateFolder(const fs::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0;
}
}  // namespace

CLocalConnectionListener::~CLocalConnectionListener() { stop(); }

std::string CLocalConnectionListener::defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base = runtime != nullptr && *runtime == '/' ? fs::path(runtime) : fs::path("/tmp") / ("quenth-" + std::to_string(::geteuid()));
  return (base / "quenth" / "localconnection.sock").string();
}

std::optional<TLocalConnectionCall> CLocalConnectionListener::decode(std::string_view line) {
  if (line.size() > kMaxCallBytes) return std::nullopt;
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["stackLimit"] = kMaxJsonDepth;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(line.data(), line.data() + line.size(), &root, &errors)) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!root.isObject() || !root["method"].isString() || !root["arguments"].isArray()) return std::nullopt;
  for (const char* key : {"domain", "connection"}) {
    if (root.isMember(key) && !root[key].isString()) return std::nullopt;
  }
  TLocalConnectionCall call;
  call.header.senderDomain = root.get("domain", "").asString();
  call.header.connectionName = root.get("connection", "").asString();
  call.header.methodName = root["method"].asString();
  for (const auto& argument : root["arguments"]) call.arguments.push_back(argument);
  return call;
}

bool CLocalConnectionListener::start(const std::string& socketPath) {
  if (loop_.running()) return true;
  fs::path path(socketPath);
  if (path.string().size() >= sizeof(sockaddr_un::sun_path) || !privateFolder(path.parent_path())) return false;
  sockaddr_un addr {};
  addr.sun_family = AF_UNIX;
  path.string().copy(addr.sun_path, sizeof addr.sun_path - 1);
  // A socket that still answers belongs to a running instance; one that does not is stale.
  int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool running = probe >= 0 && ::connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  if (probe >= 0) ::close(probe);
  if (running) return false;
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  mode_t old = ::umask(077);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    if (bound) ::unlink(path.c_str());
    return false;
  }
  path_ = path.string();
  return loop_.start(fd, "LocalConnection", [this](int connection) {
    // Only the user's own processes may call.
    ucred peer {};
    socklen_t len = sizeof peer;
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &len) == 0 && peer.uid == ::geteuid()) readCalls(connection);
  });
}

void CLocalConnectionListener::stop() {
  if (!loop_.running()) return;
  loop_.stop();
  ::unlink(path_.c_str());
}

void CLocalConnectionListener::readCalls(int fd) {
  timeval timeout {kReadTimeoutSeconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::string data;
  char buffer[4096];
  while (!loop_.stopping()) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<size_t>(n));
    size_t newline;
    while ((newline = data.find('\n')) != std::string::npos) {
      if (auto call = decode(std::string_view(data).substr(0, newline))) delivery_(std::move(*call));
      data.erase(0, newline + 1);
    }
    if (data.size() > kMaxCallBytes) break;  // a line that never ends is not read further
  }
  if (!data.empty()) {
    if (auto call = decode(data)) delivery_(std::move(*call));
  }
}

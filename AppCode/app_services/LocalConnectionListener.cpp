#include "app_services/LocalConnectionListener.h"

#include "app_services/AsioThread.h"

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <array>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
namespace asio = boost::asio;
using local = asio::local::stream_protocol;

constexpr size_t kReadChunk = 4096;
constexpr int kMaxJsonDepth = 32;

// The folder must be ours and closed to others; a planted folder or link is not used.
bool privateFolder(const fs::path& dir) {
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return (st.st_mode & 077) == 0;
}
}  // namespace

namespace {
// Empty lines carry no call; they are skipped without building a parser.
bool blankLine(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }
}  // namespace

struct CLocalConnectionListener::Impl {
  // Declared before the context, so callers that the context destroys may still count down.
  size_t open = 0;           // io thread only
  bool stopping = false;     // io thread only (and read after join)
  bool acceptPaused = false; // io thread only
  std::chrono::milliseconds deadline{};
  CLocalConnectionListener::Delivery* delivery = nullptr;
  // Destroyed before the counters above, dropping the open callers with their sockets.
  CAsioThread service;
  asio::io_context& io = service.context();
  local::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};

  void accept();
  void callerEnded() {
    --open;
    if (acceptPaused && !stopping) {
      acceptPaused = false;
      accept();
    }
  }
};

class CLocalConnectionListener::Caller : public std::enable_shared_from_this<Caller> {
 public:
  Caller(Impl& listener, local::socket socket) : listener_(listener), socket_(std::move(socket)), timer_(listener.io) {}
  ~Caller() { listener_.callerEnded(); }
  Caller(const Caller&) = delete;
  Caller& operator=(const Caller&) = delete;

  void start() {
    // Only the user's own processes may call.
    ucred peer {};
    socklen_t len = sizeof peer;
    if (::getsockopt(socket_.native_handle(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::geteuid()) return;
    // One deadline for the whole connection, so a caller that trickles calls cannot stay for ever.
    timer_.expires_after(listener_.deadline);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (ec) return;
      self->timedOut_ = true;
      boost::system::error_code ignored;
      self->socket_.close(ignored);
    });
    read();
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(chunk_), [self = shared_from_this()](boost::system::error_code ec, size_t n) {
      self->onRead(ec, n);
    });
  }

  void onRead(boost::system::error_code ec, size_t n) {
    if (listener_.stopping) return;
    // Only the new bytes are searched for line ends, so a long line costs its length once.
    size_t scanned = data_.size();
    data_.append(chunk_.data(), n);
    size_t start = 0;
    size_t newline;
    while ((newline = data_.find('\n', scanned)) != std::string::npos) {
      deliver(std::string_view(data_).substr(start, newline - start));
      start = newline + 1;
      scanned = start;
    }
    data_.erase(0, start);
    if (ec || data_.size() > CLocalConnectionListener::kMaxCallBytes) {
      // A last line without its line break still counts when the caller ended it by closing;
      // a line that never ends is not read further.
      if (ec == asio::error::eof && !timedOut_) deliver(data_);
      timer_.cancel();
      return;
    }
    read();
  }

  void deliver(std::string_view line) {
    if (blankLine(line)) return;
    if (auto call = CLocalConnectionListener::decode(line)) (*listener_.delivery)(std::move(*call));
  }

  Impl& listener_;
  local::socket socket_;
  asio::steady_timer timer_;
  std::array<char, kReadChunk> chunk_ {};
  std::string data_;
  bool timedOut_ = false;
};

void CLocalConnectionListener::Impl::accept() {
  CAsioThread::acceptCloseOnExec(acceptor, [this](boost::system::error_code ec, local::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (ec) return CAsioThread::retryAccept(acceptRetry, [this] { accept(); }, [this] { return stopping; });
    ++open;
    std::make_shared<Caller>(*this, std::move(socket))->start();
    // Beyond the cap callers wait in the listen queue until one ends.
    if (open >= kMaxCallers) {
      acceptPaused = true;
      return;
    }
    accept();
  });
}

CLocalConnectionListener::CLocalConnectionListener(Delivery delivery) : delivery_(std::move(delivery)) {}

CLocalConnectionListener::~CLocalConnectionListener() { stop(); }

std::string CLocalConnectionListener::defaultSocketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  fs::path base = runtime != nullptr && *runtime == '/' ? fs::path(runtime) : fs::path("/tmp") / ("quenth-" + std::to_string(::geteuid()));
  return (base / "quenth" / "localconnection.sock").string();
}

std::optional<TLocalConnectionCall> CLocalConnectionListener::decode(std::string_view line) {
  if (line.size() > kMaxCallBytes) return std::nullopt;
  // Made once per thread: building a reader costs more than reading a short call.
  thread_local const std::unique_ptr<Json::CharReader> reader = [] {
    Json::CharReaderBuilder builder;
    Json::CharReaderBuilder::strictMode(&builder.settings_);
    builder.settings_["stackLimit"] = kMaxJsonDepth;
    return std::unique_ptr<Json::CharReader>(builder.newCharReader());
  }();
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
  if (impl_) return true;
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
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  mode_t old = ::umask(077);
  bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::umask(old);
  // Callers beyond those served at once wait in the listen queue; the system's largest keeps a
  // burst of them from being refused.
  if (!bound || ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, SOMAXCONN) != 0) {
    ::close(fd);
    if (bound) ::unlink(path.c_str());
    return false;
  }
  path_ = path.string();
  auto impl = std::make_unique<Impl>();
  impl->deadline = callerDeadline_;
  impl->delivery = &delivery_;
  boost::system::error_code ec;
  impl->acceptor.assign(local(), fd, ec);
  if (ec) {
    ::close(fd);
    ::unlink(path.c_str());
    return false;
  }
  impl->accept();
  impl->service.start("LocalConnection");
  impl_ = std::move(impl);
  return true;
}

void CLocalConnectionListener::stop() {
  if (!impl_) return;
  Impl* raw = impl_.get();
  raw->service.stop([raw] {
    raw->stopping = true;
    boost::system::error_code ignored;
    raw->acceptor.close(ignored);
    raw->acceptRetry.cancel();
  });
  impl_.reset();
  ::unlink(path_.c_str());
}

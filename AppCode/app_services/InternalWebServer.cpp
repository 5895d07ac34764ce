#include "app_services/InternalWebServer.h"

#include "app_services/AsioThread.h"
#include "app_services/HttpRequest.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/file_body.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <atomic>
#include <list>
#include <optional>
#include <fcntl.h>
#include <sys/socket.h>
#include <fmt/format.h>
#include <unistd.h>
#include <utility>

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {
constexpr unsigned kHttp11 = 11;

}  // namespace

template <>
struct boost::asio::is_match_condition<THttpHeadEnd> : std::true_type {};

struct InternalWebServer::Impl {
  // Declared before the context, so sessions that the context destroys may still sign off.
  std::atomic<size_t> open{0};  // sessions in `live`
  std::list<Session*> live;     // io thread only; oldest first, evicted ones taken out
  bool stopping = false;        // io thread only (and read after join)
  bool acceptPaused = false;    // io thread only
  int rootFd = -1;
  std::chrono::milliseconds requestDeadline{};
  std::chrono::milliseconds answerDeadline{};
  size_t maxConnections = 0;
  // Destroyed before the members above, dropping the open sessions with their sockets.
  CAsioThread service;
  asio::io_context& io = service.context();
  tcp::acceptor acceptor{io};
  asio::steady_timer acceptRetry{io};
  asio::steady_timer roomRetry{io};
  // How often a client waiting at the cap looks again for a connection to drop.
  static constexpr std::chrono::milliseconds kRoomRetry{50};

  ~Impl() {
    if (rootFd >= 0) ::close(rootFd);
  }
  void accept();
  std::list<Session*>::iterator admit(Session* session) {
    ++open;
    return live.insert(live.end(), session);
  }
  void leave(std::list<Session*>::iterator at) {
    live.erase(at);
    --open;
  }
  // At the cap, drops one connection that holds its place without use; false when none does.
  bool makeRoom();
  // After an accept: accepting on while there is room; at the cap, watching the listen queue
  // and making room when a client waits there.
  void acceptWhenRoom();
  void resume();
  void callerWaiting();
  void sessionEnded() {
    if (acceptPaused && !stopping && live.size() < maxConnections) resume();
  }
};

class InternalWebServer::Session : public std::enable_shared_from_this<Session> {
 public:
  using Clock = std::chrono::steady_clock;

  Session(Impl& server, tcp::socket socket) : server_(server), stream_(std::move(socket)), opened_(Clock::now()) {
    place_ = server_.admit(this);
  }
  ~Session() {
    if (!evicted_) server_.leave(place_);
    server_.sessionEnded();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() {
    // One deadline for the whole head, however slowly its bytes arrive.
    stream_.expires_after(server_.requestDeadline);
    asio::async_read_until(stream_, asio::dynamic_buffer(data_, CHttpRequestParser::kMaxHeadBytes), THttpHeadEnd{},
                           [self = shared_from_this()](beast::error_code ec, size_t headSize) { self->onHead(ec, headSize); });
  }

  // Open since `before` or longer, still without a whole request and with nothing to read.
  bool idleSince(Clock::time_point before) {
    if (answering_ || opened_ > before) return false;
    beast::error_code ec;
    if (stream_.socket().available(ec) != 0 || ec) return false;
    return !THttpHeadEnd{}(data_.begin(), data_.end()).second;
  }
  // When the answer last made progress; none before the answer.
  std::optional<Clock::time_point> answerProgress() const {
    return answering_ ? std::optional<Clock::time_point>(lastProgress_) : std::nullopt;
  }
  // Closes the connection; the pending operation ends and with it the session.
  void evict() {
    evicted_ = true;
    server_.leave(place_);
    stream_.close();
  }

 private:
  void onHead(beast::error_code ec, size_t headSize) {
    if (ec == asio::error::not_found) return answerStatus(http::status::bad_request, false);  // head too long
    if (ec) return;  // closed, reset or too slow: nobody to answer
    THttpRequest request;
    if (CHttpRequestParser::parseHead(std::string_view(data_).substr(0, headSize), request) != THttpParseResult::kComplete) {
      return answerStatus(http::status::bad_request, false);
    }
    bool isHead = request.method == "HEAD";
    if (request.method != "GET" && !isHead) return answerStatus(http::status::method_not_allowed, isHead);
    auto relative = CHttpRequestParser::relativePath(request.target);
    int file = relative ? CHttpRequestParser::openBeneath(server_.rootFd, *relative) : -1;
    if (file < 0) return answerStatus(http::status::not_found, isHead);
    beast::file_posix posixFile;
    posixFile.native_handle(file);
    http::file_body::value_type body;
    body.reset(std::move(posixFile), ec);
    if (ec) return answerStatus(http::status::not_found, isHead);
    std::string type = contentTypeFor(*relative);
    if (isHead) {
      auto response = std::make_shared<http::response<http::empty_body>>(http::status::ok, kHttp11);
      fillHeaders(*response, type, body.size());
      return send(response);
    }
    auto response = std::make_shared<http::response<http::file_body>>(http::status::ok, kHttp11);
    fillHeaders(*response, type, body.size());
    response->body() = std::move(body);
    send(response);
  }

  template <typename Response>
  static void fillHeaders(Response& response, const std::string& type, uint64_t size) {
    response.set(http::field::content_type, type);
    response.set(http::field::content_length, std::to_string(size));
    response.set(http::field::cache_control, "no-cache");
    response.set(http::field::connection, "close");
  }

  void answerStatus(http::status status, bool isHead) {
    std::string body = fmt::format("{} {}\n", static_cast<unsigned>(status), std::string_view(http::obsolete_reason(status)));
    auto response = std::make_shared<http::response<http::string_body>>(status, kHttp11);
    response->set(http::field::content_type, "text/plain");
    response->set(http::field::content_length, std::to_string(body.size()));
    response->set(http::field::connection, "close");
    if (!isHead) response->body() = std::move(body);
    send(response);
  }

  template <typename Response>
  void send(std::shared_ptr<Response> response) {
    // One deadline for the whole answer, so a client that never reads is dropped.
    stream_.expires_after(server_.answerDeadline);
    answering_ = true;
    lastProgress_ = Clock::now();
    using Serializer = http::serializer<false, typename Response::body_type, typename Response::fields_type>;
    writeSome(response, std::make_shared<Serializer>(*response));
  }

  // Piece by piece, so that the time of the last progress is known.
  template <typename Response, typename Serializer>
  void writeSome(std::shared_ptr<Response> response, std::shared_ptr<Serializer> serializer) {
    http::async_write_some(stream_, *serializer,
                           [self = shared_from_this(), response, serializer](beast::error_code ec, size_t) {
                             if (ec) return;
                             self->lastProgress_ = Clock::now();
                             if (!serializer->is_done()) return self->writeSome(response, serializer);
                             self->stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
                           });
  }

  Impl& server_;
  beast::tcp_stream stream_;
  std::string data_;
  std::list<Session*>::iterator place_;
  Clock::time_point opened_;
  bool evicted_ = false;
  bool answering_ = false;
  Clock::time_point lastProgress_{};
};

bool InternalWebServer::Impl::makeRoom() {
  if (live.size() < maxConnections) return true;
  const auto now = Session::Clock::now();
  Session* victim = nullptr;
  // The list runs oldest first.
  for (Session* session : live) {
    if (session->idleSince(now - kIdleGrace)) {
      victim = session;
      break;
    }
  }
  if (victim == nullptr) {
    auto stalled = now - kStalledAnswer;
    for (Session* session : live) {
      auto progress = session->answerProgress();
      if (progress && *progress <= stalled) {
        stalled = *progress;
        victim = session;
      }
    }
  }
  if (victim == nullptr) return false;
  victim->evict();
  return true;
}

void InternalWebServer::Impl::resume() {
  acceptPaused = false;
  beast::error_code ignored;
  acceptor.cancel(ignored);  // the queue watch, when one is pending
  roomRetry.cancel();
  accept();
}

void InternalWebServer::Impl::acceptWhenRoom() {
  if (live.size() < maxConnections) return accept();
  acceptPaused = true;
  acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code ec) {
    if (!ec && !stopping && acceptPaused) callerWaiting();
  });
}

void InternalWebServer::Impl::callerWaiting() {
  if (makeRoom()) return resume();
  roomRetry.expires_after(kRoomRetry);
  roomRetry.async_wait([this](beast::error_code ec) {
    if (!ec && !stopping && acceptPaused) callerWaiting();
  });
}

void InternalWebServer::Impl::accept() {
  CAsioThread::acceptCloseOnExec(acceptor, [this](beast::error_code ec, tcp::socket socket) {
    if (stopping || !acceptor.is_open()) return;
    if (ec) return CAsioThread::retryAccept(acceptRetry, [this] { accept(); }, [this] { return stopping; });
    std::make_shared<Session>(*this, std::move(socket))->start();
    acceptWhenRoom();
  });
}

InternalWebServer::InternalWebServer() = default;

InternalWebServer::~InternalWebServer() { stop(); }

size_t InternalWebServer::openConnections() const { return impl_ ? impl_->open.load() : 0; }

const std::map<std::string, std::string>& InternalWebServer::mimeTypes() {
  static const std::map<std::string, std::string> types = {
      {"css", "text/css"},       {"png", "image/png"},         {"js", "application/javascript"},
      {"json", "application/json"}, {"html", "text/html"},     {"gif", "image/gif"},
      {"ttf", "font/ttf"},       {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"map", "application/octet-stream"}, {"svg", "image/svg+xml"},
  };
  return types;
}

std::string InternalWebServer::contentTypeFor(const fs::path& file) {
  std::string ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  auto it = mimeTypes().find(ext);
  return it != mimeTypes().end() ? it->second : "application/octet-stream";
}

bool InternalWebServer::start(const fs::path& root) {
  if (impl_) return true;
  failure_.clear();
  auto impl = std::make_unique<Impl>();
  impl->rootFd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (impl->rootFd < 0) {
    failure_ = fmt::format("its page folder {} cannot be opened: {}", root.string(), std::strerror(errno));
    return false;
  }
  impl->requestDeadline = requestDeadline_;
  impl->answerDeadline = answerDeadline_;
  impl->maxConnections = maxConnections_;
  beast::error_code ec;
  tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port_);
  // Close-on-exec from the start: WebKit's processes and the programs started later keep none.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    failure_ = fmt::format("no socket: {}", std::strerror(errno));
    return false;
  }
  const char* step = "open a socket";
  impl->acceptor.assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec) step = "bind to", impl->acceptor.bind(endpoint, ec);
  if (!ec) step = "listen on", impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (!ec) step = "read the port of", port_ = impl->acceptor.local_endpoint(ec).port();
  if (ec) {
    failure_ = fmt::format("it cannot {} 127.0.0.1:{}: {}", step, endpoint.port(), ec.message());
    return false;
  }
  impl->accept();
  // "InternalWebServer" is longer than a thread name may be.
  impl->service.start("InternalWebSrv");
  impl_ = std::move(impl);
  return true;
}

void InternalWebServer::stop() {
  if (!impl_) return;
  Impl* raw = impl_.get();
  raw->service.stop([raw] {
    raw->stopping = true;
    beast::error_code ignored;
    raw->acceptor.close(ignored);
    raw->acceptRetry.cancel();
    raw->roomRetry.cancel();
  });
  impl_.reset();
}

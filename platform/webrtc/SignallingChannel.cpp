#include "webrtc/SignallingChannel.h"

#include "webrtc/Log.h"
#include "webrtc/SignallingMessages.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/url/parse.hpp>

#include <deque>
#include <optional>
#include <thread>

#include <openssl/ssl.h>
#include <pthread.h>

namespace webrtc {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct SignallingChannel::Impl : std::enable_shared_from_this<Impl> {
  using Plain = websocket::stream<beast::tcp_stream>;
  using Secure = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

  explicit Impl(Handlers h) : handlers(std::move(h)), work(asio::make_work_guard(io)) {}

  template <typename F>
  void withStream(F&& f) {
    if (secure) {
      f(*secure);
    } else if (plain) {
      f(*plain);
    }
  }

  void start() {
    thread = std::thread([self = shared_from_this()] {
      pthread_setname_np(pthread_self(), "gw_signal");
      try {
        self->io.run();
      } catch (const std::exception& e) {
        Log::error(std::string("signalling thread: ") + e.what());
      }
    });
  }

  // Ends the socket and lets the thread finish what is queued (aborted reads and writes), so that
  // no handler is left holding this object.
  void stop() {
    asio::post(io, [self = shared_from_this()] {
      self->closing = true;
      self->withStream([](auto& ws) { beast::get_lowest_layer(ws).close(); });
      self->work.reset();
    });
    if (!thread.joinable()) return;
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }

  // On the socket's thread.
  std::string open(const std::string& url) {
    auto parsed = boost::urls::parse_uri(url);
    if (!parsed) return "not a URL";
    const std::string scheme(parsed->scheme());
    const bool tls = scheme == "wss";
    if (!tls && scheme != "ws") return "not a ws: or wss: URL";
    const std::string host(parsed->host());
    std::string port(parsed->port());
    if (port.empty()) port = tls ? "443" : "80";
    std::string target(parsed->encoded_target());
    if (target.empty()) target = "/";
    tcp::resolver resolver(io);
    auto endpoints = resolver.resolve(host, port);
    const auto timeout = std::chrono::seconds(kConnectTimeoutSeconds);
    if (tls) {
      ssl.set_default_verify_paths();
      ssl.set_verify_mode(asio::ssl::verify_peer);
      secure = std::make_unique<Secure>(io, ssl);
      auto& layer = beast::get_lowest_layer(*secure);
      layer.expires_after(timeout);
      layer.connect(endpoints);
      auto& stream = secure->next_layer();
      if (!SSL_set_tlsext_host_name(stream.native_handle(), host.c_str())) return "cannot set the server name";
      stream.set_verify_callback(asio::ssl::host_name_verification(host));
      stream.handshake(asio::ssl::stream_base::client);
    } else {
      plain = std::make_unique<Plain>(io);
      auto& layer = beast::get_lowest_layer(*plain);
      layer.expires_after(timeout);
      layer.connect(endpoints);
    }
    withStream([&](auto& ws) {
      ws.read_message_max(signalling::kMaxMessageBytes);
      ws.text(true);
      ws.handshake(host + ":" + port, target);
      beast::get_lowest_layer(ws).expires_never();
      ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::client));
    });
    return {};
  }

  void read() {
    withStream([self = shared_from_this()](auto& ws) {
      ws.async_read(self->buffer, [self](beast::error_code ec, std::size_t) {
        if (ec) {
          self->lost(ec.message());
          return;
        }
        std::string text = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        if (self->handlers.onMessage) self->handlers.onMessage(std::move(text));
        if (!self->closing) self->read();
      });
    });
  }

  void write() {
    if (writing || outbox.empty() || closing) return;
    writing = true;
    withStream([self = shared_from_this()](auto& ws) {
      ws.async_write(asio::buffer(self->outbox.front()), [self](beast::error_code ec, std::size_t) {
        self->writing = false;
        if (ec) {
          self->lost(ec.message());
          return;
        }
        self->outbox.pop_front();
        self->write();
      });
    });
  }

  void lost(const std::string& reason) {
    if (closing || gone) return;
    gone = true;
    if (handlers.onLost) handlers.onLost(reason);
  }

  Handlers handlers;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  asio::ssl::context ssl{asio::ssl::context::tls_client};
  std::unique_ptr<Plain> plain;
  std::unique_ptr<Secure> secure;
  beast::flat_buffer buffer;
  std::deque<std::string> outbox;
  bool writing = false;
  bool closing = false;
  bool gone = false;
  std::thread thread;
};

SignallingChannel::SignallingChannel(Handlers handlers) : impl_(std::make_shared<Impl>(std::move(handlers))) {
  impl_->start();
}

// Ends the TCP connection at once: a closing handshake could keep the thread up to beast's
// handshake time-out.
SignallingChannel::~SignallingChannel() { impl_->stop(); }

void SignallingChannel::connect(const std::string& url, std::function<void(std::string)> done) {
  asio::post(impl_->io, [impl = impl_, url, done = std::move(done)] {
    std::string error;
    try {
      error = impl->open(url);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (error.empty()) impl->read();
    if (done) done(error);
  });
}

void SignallingChannel::send(std::string text) {
  asio::post(impl_->io, [impl = impl_, text = std::move(text)]() mutable {
    impl->outbox.push_back(std::move(text));
    impl->write();
  });
}

void SignallingChannel::close() {
  asio::post(impl_->io, [impl = impl_] {
    if (impl->closing) return;
    impl->closing = true;
    impl->withStream([impl](auto& ws) {
      if (!ws.is_open()) return;
      ws.async_close(websocket::close_code::normal, [impl](beast::error_code) {});
    });
  });
}

}  // namespace webrtc

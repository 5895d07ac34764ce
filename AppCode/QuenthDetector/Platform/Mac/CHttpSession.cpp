#include "QuenthDetector/CHttpSession.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/ostream.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>

#include <algorithm>
#include <cctype>

#include "QuenthDetector/DetectorLaunchRequest.h"
#include "QuenthDetector/DetectorPatterns.h"

namespace detector {

namespace beast = boost::beast;
namespace http = beast::http;

namespace {

constexpr const char* kServerName = "Quenth Internal WebServer";
// What the server answers; any other method gets 400.
constexpr const char* kAllowMethods = "GET, OPTIONS";
constexpr const char* kAllowHeaders = "Origin, Content-Type, X-Auth-Token";
constexpr const char* kExposeHeaders = "Content-Length, X-JSON";
constexpr const char* kTextType = "text/plain";
constexpr const char* kImageType = "image/png";
constexpr const char* kNotInstalled = "Not Installed\r\n";
constexpr const char* kParameterError = "Parameter Error\r\n";
constexpr const char* kFileNotFound = "File not found\r\n";
constexpr const char* kTooManyLaunches = "Too Many Launches\r\n";
constexpr const char* kRunningImage = "response2x1.png";
// The origin a page puts first in its query ends before the third "/".
constexpr int kOriginSlashes = 3;

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::size_t originLength(const std::string& query) {
  std::size_t at = std::string::npos;
  for (int slash = 0; slash < kOriginSlashes; ++slash) {
    at = query.find('/', at == std::string::npos ? 0 : at + 1);
    if (at == std::string::npos) return 0;
  }
  return at;
}

}  // namespace

CHttpSession::CHttpSession(boost::asio::ip::tcp::socket socket, ResourceBytes image,
                           std::chrono::milliseconds idleTimeout, DetectorLaunchGate& launchGate)
    : stream_(std::move(socket)), image_(std::move(image)), idleTimeout_(idleTimeout), launchGate_(launchGate) {
  response_.version(11);
  response_.result(http::status::ok);
}

void CHttpSession::read_request() {
  stream_.expires_after(idleTimeout_);
  waitingForRequest_ = true;
  http::async_read(stream_, buffer_, request_,
                   [self = shared_from_this()](const beast::error_code& ec, std::size_t) {
                     self->waitingForRequest_ = false;
                     if (!ec) self->process_request();
                   });
}

void CHttpSession::close() {
  waitingForRequest_ = false;
  stream_.close();
}

void CHttpSession::process_request() {
  response_.version(request_.version());
  response_.keep_alive(false);
  const std::string target(request_.target());
  switch (request_.method()) {
    case http::verb::options:
      createResponseForOptions(target);
      break;
    case http::verb::get:
      createResponse(target);
      break;
    default:
      response_.result(http::status::bad_request);
      response_.set(http::field::content_type, kTextType);
      beast::ostream(response_.body()) << "Invalid request-method '" << request_.method_string() << "'";
      break;
  }
  writeResponse();
}

void CHttpSession::setCommonFields(const std::string& target) {
  response_.result(http::status::ok);
  response_.set(http::field::server, kServerName);
  response_.set(http::field::access_control_allow_methods, kAllowMethods);
  response_.set(http::field::access_control_allow_headers, kAllowHeaders);
  response_.set(http::field::access_control_expose_headers, kExposeHeaders);
  response_.set(http::field::access_control_allow_credentials, "true");
  response_.set("Access-Control-Allow-Private-Network", "true");
  const auto parts = splitRequestTarget(target);
  if (parts.query) {
    response_.set(http::field::access_control_allow_origin, parts.query->substr(0, originLength(*parts.query)));
  }
}

void CHttpSession::setText(http::status status, const std::string& body) {
  response_.result(status);
  response_.set(http::field::content_type, kTextType);
  beast::ostream(response_.body()) << body;
}

void CHttpSession::setImage(const ResourceBytes& image) {
  response_.set(http::field::content_type, kImageType);
  if (image) beast::ostream(response_.body()) << *image;
}

void CHttpSession::launch(const std::string& link, bool handedToRunningApplication) {
  const std::string program = CDetectorPlatformUtils::programForLink(link);
  auto pass = launchGate_.enter(program);
  if (!pass) {
    response_.set(http::field::retry_after, std::to_string(launchGate_.retryAfterSeconds(program)));
    return setText(http::status::too_many_requests, kTooManyLaunches);
  }
  if (!CDetectorPlatformUtils::launchApp(link)) return setText(http::status::bad_request, kParameterError);
  pass.started();
  setImage(handedToRunningApplication ? CDetectorPlatformUtils::getResourceDetails(kRunningImage, "") : image_);
}

void CHttpSession::createResponseForOptions(const std::string& target) { setCommonFields(target); }

void CHttpSession::createResponse(const std::string& target) {
  setCommonFields(target);
  const auto parts = splitRequestTarget(target);
  const auto& query = parts.query;
  if (equalsIgnoringCase(parts.path, "appInstalled")) {
    if (!CDetectorPlatformUtils::isAppInstalled()) return setText(http::status::not_found, kNotInstalled);
    return setImage(image_);
  }
  if (equalsIgnoringCase(parts.path, "launchApp")) {
    if (!CDetectorPlatformUtils::isAppInstalled()) return setText(http::status::not_found, kNotInstalled);
    const auto link = query ? buildLaunchLink(*query, true) : std::nullopt;
    if (!link) return setText(http::status::bad_request, kParameterError);
    // The meeting address the page already has open goes to the running application.
    return launch(*link, CDetectorPlatformUtils::isAppAlreadyRunning(*link));
  }
  if (equalsIgnoringCase(parts.path, "launchLoginPage")) {
    if (!CDetectorPlatformUtils::isAppInstalled()) return setText(http::status::not_found, kNotInstalled);
    if (!query) return setText(http::status::bad_request, kParameterError);
    const auto link = buildLoginLink(*query);
    if (!link) return setText(http::status::bad_request, kParameterError);
    return launch(*link, false);
  }
  setText(http::status::not_found, kFileNotFound);
}

void CHttpSession::writeResponse() {
  response_.content_length(response_.body().size());
  stream_.expires_after(idleTimeout_);
  http::async_write(stream_, response_, [self = shared_from_this()](const beast::error_code&, std::size_t) {
    beast::error_code ignored;
    self->stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  });
}

}  // namespace detector

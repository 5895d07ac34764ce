// One accepted connection of the detector's server: reads one request, answers it and closes.
// Every pending operation holds a shared reference, so the session lives exactly as long as one
// is outstanding.
#pragma once

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/multi_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/dynamic_body.hpp>
#include <boost/beast/http/message.hpp>

#include <chrono>
#include <memory>
#include <string>

#include "QuenthDetector/CDetectorPlatformUtils.h"
#include "QuenthDetector/DetectorLaunchGate.h"

namespace detector {

class CHttpSession : public std::enable_shared_from_this<CHttpSession> {
 public:
  static constexpr std::size_t kReadBufferBytes = 8192;

  CHttpSession(boost::asio::ip::tcp::socket socket, ResourceBytes image, std::chrono::milliseconds idleTimeout,
               DetectorLaunchGate& launchGate);

  void read_request();
  // Whether the connection still waits for its request: the server closes those first when it
  // runs short of descriptors.
  bool waitingForRequest() const { return waitingForRequest_; }
  // Closes the connection now, releasing its descriptor; the pending operation ends with it.
  void close();
  void process_request();
  void createResponse(const std::string& target);
  void createResponseForOptions(const std::string& target);
  void writeResponse();

 private:
  void setCommonFields(const std::string& target);
  void setText(boost::beast::http::status status, const std::string& body);
  void setImage(const ResourceBytes& image);
  // Launches the link through the gate and answers with the image (the other one when the
  // running application takes the meeting), the refusal or the parameter error.
  void launch(const std::string& link, bool handedToRunningApplication);

  boost::beast::tcp_stream stream_;
  ResourceBytes image_;
  std::chrono::milliseconds idleTimeout_;
  DetectorLaunchGate& launchGate_;
  boost::beast::flat_buffer buffer_{kReadBufferBytes};
  boost::beast::http::request<boost::beast::http::dynamic_body> request_;
  boost::beast::http::response<boost::beast::http::dynamic_body> response_;
  bool waitingForRequest_ = false;
};

}  // namespace detector

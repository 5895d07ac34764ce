#include "app_services/AsioThread.h"

#include "app_base/CMacUtils.h"
#include "app_base/Logger.h"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

CAsioThread::~CAsioThread() { stop({}); }

void CAsioThread::start(std::string threadName) {
  if (thread_.joinable()) return;
  thread_ = std::thread([this, name = std::move(threadName)] {
    CMacUtils::setThreadName(name.c_str());
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        CLogger::logString(kLogError, fmt::format("{}: {}", name, e.what()));
      } catch (...) {
        CLogger::logString(kLogError, fmt::format("{}: unknown exception", name));
      }
    }
  });
}

void CAsioThread::stop(const std::function<void()>& last) {
  if (!thread_.joinable()) return;
  boost::asio::post(io_, [this, last] {
    if (last) last();
    io_.stop();
  });
  thread_.join();
}

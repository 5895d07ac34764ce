// The servers' context thread: a handler that throws does not end the thread or cross it, and
// stop runs its last step on the thread before joining.
#include "app_services/AsioThread.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include <future>
#include <pthread.h>
#include <stdexcept>

TEST(AsioThread, SurvivesAThrowingHandlerAndStopsOnItsThread) {
  CAsioThread service;
  auto work = boost::asio::make_work_guard(service.context());
  service.start("AsioThreadTest");
  std::promise<std::string> name;
  boost::asio::post(service.context(), [] { throw std::runtime_error("handler failed"); });
  boost::asio::post(service.context(), [&name] {
    char buffer[16] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    name.set_value(buffer);
  });
  auto future = name.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(future.get(), "AsioThreadTest");
  std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn = caller;
  service.stop([&ranOn] { ranOn = std::this_thread::get_id(); });
  EXPECT_NE(ranOn, caller);
  service.stop({});  // a second stop is harmless
}

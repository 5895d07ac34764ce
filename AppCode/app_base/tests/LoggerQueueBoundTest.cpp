// A renderer's logger against a browser queue that the test holds and does not read: the lines
// waiting to be sent stay bounded, the next line that gets through says how many were dropped,
// and the sending thread says why it ends.
#include "app_base/testing/TestBundle.h"

#include "app_base/Logger.h"

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/interprocess/ipc/message_queue.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <regex>

#include <unistd.h>

namespace ipc = boost::interprocess;

namespace {
// No process has this id (far above the kernel's largest pid), and it differs for every test
// process, so that runs of this test side by side each have a queue of their own.
int fakeBrowserPid() { return 2147480000 - static_cast<int>(::getpid()); }
constexpr size_t kCapacity = 4;
constexpr size_t kHeaderBytes = 8;  // level and flush flag ahead of the text
constexpr size_t kMessageBytes = kHeaderBytes + CLogger::kMaxQueuedText;
constexpr auto kWait = std::chrono::seconds(10);

std::optional<std::string> receive(ipc::message_queue& queue) {
  std::vector<char> buffer(kMessageBytes);
  ipc::message_queue::size_type size = 0;
  unsigned priority = 0;
  auto until = boost::posix_time::microsec_clock::universal_time() +
               boost::posix_time::milliseconds(std::chrono::duration_cast<std::chrono::milliseconds>(kWait).count());
  if (!queue.timed_receive(buffer.data(), buffer.size(), size, priority, until) || size < kHeaderBytes) return std::nullopt;
  return std::string(buffer.data() + kHeaderBytes, size - kHeaderBytes);
}
}  // namespace

TEST(LoggerQueueBound, DroppedLinesAreCountedAndTheSenderSaysWhenItEnds) {
  TestBundle bundle;
  std::string name = CLogger::queueName(fakeBrowserPid());
  ipc::message_queue::remove(name.c_str());
  ipc::permissions perm;
  perm.set_permissions(0600);
  ipc::message_queue queue(ipc::create_only, name.c_str(), kCapacity, kMessageBytes, perm);
  ASSERT_TRUE(CLogger::initLogging(fakeBrowserPid()));
  ASSERT_TRUE(CLogger::logString(kLogInfo, "first"));
  ASSERT_EQ(receive(queue), "first");

  // Nobody reads: the queue fills, then the sender's backlog, then lines are dropped.
  const size_t flood = CLogger::kMaxPendingLines + 2 * kCapacity + 50;
  size_t attempts = 0;
  size_t refused = 0;
  for (size_t i = 0; i < flood; ++i, ++attempts) {
    if (!CLogger::logString(kLogInfo, "line " + std::to_string(i))) ++refused;
  }
  EXPECT_GT(refused, 0u);
  // Each line accepted after drops carries their count: the one accepted once the browser reads
  // again, and any the flood got in while the sender took a line out of its backlog.
  const std::regex carrying(R"(\((\d+) earlier lines dropped\) (.*))");
  size_t counted = 0;
  size_t received = 0;
  auto take = [&](const std::string& line) {
    ++received;
    std::smatch m;
    if (!std::regex_match(line, m, carrying)) return line;
    counted += std::stoul(m[1].str());
    return m[2].str();
  };
  // Room again once the browser reads one line.
  auto line = receive(queue);
  ASSERT_TRUE(line.has_value());
  take(*line);
  auto deadline = std::chrono::steady_clock::now() + kWait;
  while (!CLogger::logString(kLogInfo, "after")) {
    ++attempts;
    ++refused;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
  }
  ++attempts;
  std::string carrier;
  for (;;) {
    line = receive(queue);
    ASSERT_TRUE(line.has_value()) << "after " << received << " lines";
    const bool last = line->find("after") != std::string::npos;
    const std::string text = take(*line);
    if (last) {
      carrier = *line;
      EXPECT_EQ(text, "after");
      break;
    }
  }
  EXPECT_TRUE(std::regex_match(carrier, carrying)) << "the line after the drops says so: " << carrier;
  EXPECT_EQ(counted, refused);
  EXPECT_EQ(received + refused, attempts);

  CLogger::deInitLogging();
  auto last = receive(queue);
  ASSERT_TRUE(last.has_value());
  EXPECT_EQ(*last, "senderThread ends: logging stopped; 0 lines not sent");
  ipc::message_queue::remove(name.c_str());
}

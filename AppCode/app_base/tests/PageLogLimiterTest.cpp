// The budget of what one page writes to the log.
#include "app_base/testing/TestBundle.h"

#include "app_base/Logger.h"
#include "app_base/PageLogLimiter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class PageLogLimiterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle.writeCfg("[Logging]\nlocation = " + bundle.root().string() + "\n");
    ASSERT_TRUE(CLogger::initLogging(0));
  }
  // The messages written, once the log is closed.
  std::vector<std::string> written() {
    CLogger::deInitLogging();
    std::vector<std::string> out;
    std::istringstream in(TestBundle::readFile(bundle.root() / "velnorquenthapp.log"));
    for (std::string line; std::getline(in, line);) {
      if (size_t colon = line.find(") : "); colon != std::string::npos) out.push_back(line.substr(colon + 4));
    }
    return out;
  }
  static size_t count(const std::vector<std::string>& lines, const std::string& prefix) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

  TestBundle bundle;
  CPageLogLimiter::Clock::time_point t0 = CPageLogLimiter::Clock::now();
};

TEST_F(PageLogLimiterTest, AFloodIsCutToTheBudgetAndTheDropIsCountedWhenItLifts) {
  CPageLogLimiter limiter({10, 1000});
  for (int i = 0; i < 1000; ++i) limiter.log(1, kLogInfo, "flood " + std::to_string(i), t0);
  // Another page keeps its own budget.
  EXPECT_TRUE(limiter.log(2, kLogInfo, "other page", t0));
  // Still in the same second: dropped, and counted with the rest.
  EXPECT_FALSE(limiter.log(1, kLogInfo, "flood late", t0 + std::chrono::milliseconds(999)));
  EXPECT_TRUE(limiter.log(1, kLogInfo, "after the flood", t0 + std::chrono::seconds(1)));
  auto lines = written();
  EXPECT_EQ(count(lines, "flood "), 10u);
  EXPECT_EQ(count(lines, "other page"), 1u);
  auto note = std::find(lines.begin(), lines.end(), "Page log over its limit: 991 lines (8830 bytes) dropped");
  ASSERT_NE(note, lines.end());
  ASSERT_NE(note + 1, lines.end());
  EXPECT_EQ(*(note + 1), "after the flood");
}

TEST_F(PageLogLimiterTest, BytesAreBoundedAndLongLinesCut) {
  CPageLogLimiter limiter({1000, 5000});
  const std::string big(100000, 'x');
  int passed = 0;
  for (int i = 0; i < 100; ++i) passed += limiter.log(1, kLogInfo, big, t0) ? 1 : 0;
  EXPECT_EQ(passed, 2);  // each cut to 2048 bytes and a note
  auto lines = written();
  ASSERT_EQ(count(lines, "xxx"), 2u);
  EXPECT_EQ(lines[lines.size() - 2].size(), CLogger::kMaxQueuedText + std::string(" (97952 bytes cut)").size());
}

TEST_F(PageLogLimiterTest, AnIdlePageIsForgottenWithItsCount) {
  CPageLogLimiter limiter({1, 1000});
  limiter.log(1, kLogInfo, "first", t0);
  limiter.log(1, kLogInfo, "dropped", t0);
  // Page 1 never writes again; another page's new second forgets it and tells its drops.
  limiter.log(2, kLogInfo, "page two", t0 + CPageLogLimiter::kIdlePage);
  limiter.log(2, kLogInfo, "page two again", t0 + CPageLogLimiter::kIdlePage + std::chrono::seconds(1));
  auto lines = written();
  EXPECT_EQ(count(lines, "Page log over its limit: 1 lines (7 bytes) dropped"), 1u);
}

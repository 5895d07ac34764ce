#include "zmpcommon/logger.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zmp;

namespace {

struct Line {
  NsCommon::LogLevel level;
  std::string file;
  int line;
  std::string text;
};

class RecordingLogger : public NsCommon::ILogger {
 public:
  void logMessage(NsCommon::LogLevel level, const char* file, int line, const char* text) override {
    lines.push_back({level, file, line, text});
    if (throwing) throw std::runtime_error("hook failed");
  }
  void logMessage(NsCommon::LogLevel level, const char* file, int line, const std::string& text) override {
    logMessage(level, file, line, text.c_str());
  }

  std::vector<Line> lines;
  bool throwing = false;
};

class LoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_SavedLevel = NsCommon::LoggerCfg::getLogLevel();
    NsCommon::setLogger(logger);
  }
  void TearDown() override {
    NsCommon::setLogger(nullptr);
    NsCommon::LoggerCfg::setLogLevel(m_SavedLevel);
  }

  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();

 private:
  NsCommon::LogLevel m_SavedLevel = 3;
};

int gFormatted = 0;
int Counted(int value) {
  ++gFormatted;
  return value;
}

TEST_F(LoggerTest, LinesAboveTheConfiguredLevelAreNeitherFormattedNorDelivered) {
  NsCommon::LoggerCfg::setLogLevel(3);
  gFormatted = 0;
  for (NsCommon::LogLevel level = 2; level <= 5; ++level) {
    ZMP_LOG(level, "[ConnectionIO]: level %d", Counted(level));
  }
  ASSERT_EQ(logger->lines.size(), 2u);
  EXPECT_EQ(gFormatted, 2);
  EXPECT_EQ(logger->lines[0].level, 2);
  EXPECT_EQ(logger->lines[0].text, "[ConnectionIO]: level 2");
  EXPECT_EQ(logger->lines[1].level, 3);
  EXPECT_EQ(logger->lines[1].text, "[ConnectionIO]: level 3");

  NsCommon::LoggerCfg::setLogLevel(5);
  ZMP_LOG(5, "[Connection in/out]: trace");
  ASSERT_EQ(logger->lines.size(), 3u);
  NsCommon::LoggerCfg::setLogLevel(1);
  ZMP_LOG(2, "dropped");
  EXPECT_EQ(logger->lines.size(), 3u);
}

TEST_F(LoggerTest, TheHookGetsSourceFileAndLine) {
  const int line = __LINE__ + 1;
  ZMP_LOG(2, "[ConnectionIO]: Direct connection");
  ASSERT_EQ(logger->lines.size(), 1u);
  EXPECT_EQ(logger->lines[0].line, line);
  const std::string& file = logger->lines[0].file;
  EXPECT_EQ(file.rfind("rtmp_sdk/RTMP/source/zmpcommon/tests/logger_test.cpp", 0), 0u) << file;
  EXPECT_EQ(logger->lines[0].text, "[ConnectionIO]: Direct connection");
}

TEST_F(LoggerTest, LongTextIsCutAtTheLineBuffer) {
  const std::string longText(5000, 'x');
  ZMP_LOG(2, "[Tag]: %s", longText.c_str());
  ASSERT_EQ(logger->lines.size(), 1u);
  const std::string& text = logger->lines[0].text;
  EXPECT_EQ(text.size(), NsCommon::kLogLineSize - 1);
  EXPECT_EQ(text.rfind("[Tag]: xxx", 0), 0u);
}

TEST_F(LoggerTest, NoHookAndFailingHooksAreHarmless) {
  NsCommon::setLogger(nullptr);
  EXPECT_EQ(NsCommon::getLogger(), nullptr);
  ZMP_LOG(2, "nobody listens");
  EXPECT_TRUE(logger->lines.empty());
  EXPECT_EQ(NsCommon::getMultiLogger(), nullptr);

  NsCommon::setLogger(logger);
  EXPECT_EQ(NsCommon::getLogger(), logger);
  logger->throwing = true;
  EXPECT_NO_THROW(ZMP_LOG(2, "thrown away"));
  EXPECT_EQ(logger->lines.size(), 1u);
}

TEST(VsPrintfTest, FormatsIntoTheGivenSizeAndReportsWhatItWrote) {
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(Platform::VsPrintf(buffer, sizeof(buffer), "%d-%s", 42, "ab"), 5);
  EXPECT_STREQ(buffer, "42-ab");

  char small[6];
  std::memset(small, '#', sizeof(small));
  char guard = '#';
  EXPECT_EQ(Platform::VsPrintf(small, sizeof(small), "%s", "0123456789"), 5);
  EXPECT_STREQ(small, "01234");
  EXPECT_EQ(guard, '#');

  char one[1] = {'#'};
  EXPECT_EQ(Platform::VsPrintf(one, sizeof(one), "%s", "text"), 0);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(Platform::VsPrintf(nullptr, 0, "%s", "text"), 0);
}

}  // namespace

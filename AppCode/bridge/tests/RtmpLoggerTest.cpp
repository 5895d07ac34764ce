#include "bridge/RtmpLogger.h"

#include "app_base/Logger.h"
#include "app_base/testing/TestBundle.h"
#include "zmpcommon/logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace zmp;

namespace {
class RtmpLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(bundle.root() / "logs");
    bundle.writeCfg("[Logging]\nlocation = " + (bundle.root() / "logs").string() + "\nLogLevel = Debug\n");
    ASSERT_TRUE(CLogger::initLogging(0));
    NsCommon::setLogger(std::make_shared<CRtmpLogger>());
    NsCommon::LoggerCfg::setLogLevel(3);
  }
  void TearDown() override {
    NsCommon::setLogger(nullptr);
    NsCommon::LoggerCfg::setLogLevel(3);
  }
  std::string logText() {
    CLogger::deInitLogging();
    return TestBundle::readFile(bundle.root() / "logs" / "velnorquenthapp.log");
  }

  TestBundle bundle;
};

TEST_F(RtmpLoggerTest, LibraryLevelsMapToApplicationSeverities) {
  CRtmpLogger logger;
  struct Case {
    NsCommon::LogLevel level;
    const char* severity;
  } cases[] = {{2, "(error)"}, {3, "(warning)"}, {4, "(info)"}, {5, "(debug)"}, {7, "(info)"}};
  for (const Case& c : cases) {
    logger.logMessage(c.level, "zmpcore/channel.cpp", 40 + c.level, "[Channel]: level " + std::to_string(c.level));
  }
  const std::string text = logText();
  for (const Case& c : cases) {
    const std::string expected = std::string(c.severity) + " : RTMP Log, zmpcore/channel.cpp:" +
                                 std::to_string(40 + c.level) + " :: [Channel]: level " + std::to_string(c.level);
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
}

TEST_F(RtmpLoggerTest, LibraryLevelFilterAppliesBeforeTheBridge) {
  ZMP_LOG(5, "[RTMPMsg Interpreter]: Received Protocol Message Abort");
  ZMP_LOG(2, "[Connection in/out]: Send error %d", 32);
  const std::string text = logText();
  EXPECT_EQ(text.find("Received Protocol Message Abort"), std::string::npos);
  EXPECT_NE(text.find("(error) : RTMP Log, "), std::string::npos);
  EXPECT_NE(text.find(":: [Connection in/out]: Send error 32"), std::string::npos) << text;
}
}  // namespace

#include "testpeers/peerstatus.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace quenth::testpeers {
namespace {

// Sets CI for one test and puts the old value back afterwards.
class ScopedCi {
 public:
  explicit ScopedCi(const char* value) {
    if (const char* old = std::getenv("CI")) old_ = old;
    if (value != nullptr) {
      ::setenv("CI", value, 1);
    } else {
      ::unsetenv("CI");
    }
  }
  ~ScopedCi() {
    if (old_) {
      ::setenv("CI", old_->c_str(), 1);
    } else {
      ::unsetenv("CI");
    }
  }

 private:
  std::optional<std::string> old_;
};

bool reached_after_start = false;

void StartPeer(PeerStatus status) {
  reached_after_start = false;
  QUENTH_START_PEER(status);
  reached_after_start = true;
}

// What QUENTH_START_PEER reports, captured instead of reported for this test.
std::vector<::testing::TestPartResult> Outcome(PeerStatus status) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    StartPeer(std::move(status));
  }
  std::vector<::testing::TestPartResult> copies;
  for (int i = 0; i < results.size(); ++i) copies.push_back(results.GetTestPartResult(i));
  return copies;
}

TEST(PeerStatus, OnlyCiTrueCountsAsCi) {
  const struct {
    const char* value;
    bool ci;
  } cases[] = {{nullptr, false}, {"", false}, {"1", false}, {"TRUE", false}, {"true", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value == nullptr ? "(unset)" : c.value);
    ScopedCi ci(c.value);
    EXPECT_EQ(RunningUnderCi(), c.ci);
  }
}

TEST(PeerStatus, StartedPeerLetsTheTestGoOn) {
  ScopedCi ci("true");
  EXPECT_TRUE(Outcome(PeerStatus::Ok()).empty());
  EXPECT_TRUE(reached_after_start);
}

TEST(PeerStatus, MissingPeerFailsUnderCiAndIsSkippedWithTheReasonElsewhere) {
  for (const char* value : {"true", "false"}) {
    SCOPED_TRACE(value);
    ScopedCi ci(value);
    const auto results = Outcome(PeerStatus::Failed("nginx is not installed"));
    ASSERT_EQ(results.size(), 1u);
    const auto& result = results.front();
    if (std::string(value) == "true") {
      EXPECT_TRUE(result.fatally_failed());
    } else {
      EXPECT_TRUE(result.skipped());
    }
    EXPECT_THAT(result.message(), ::testing::HasSubstr("nginx is not installed"));
    EXPECT_FALSE(reached_after_start);
  }
}

}  // namespace
}  // namespace quenth::testpeers

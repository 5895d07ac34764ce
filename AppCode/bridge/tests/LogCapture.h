// The application log of a test program, written to a private home folder: set up once, before
// any test starts a thread (the environment is not changed while threads may read it), and read
// back by the tests. The folder also keeps the program away from the user's own log files.
// A program registers it (or a class derived from it) once, at load time:
//   [[maybe_unused]] auto* const g_env = ::testing::AddGlobalTestEnvironment(new CLogCapture);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

class CLogCapture : public ::testing::Environment {
 public:
  void SetUp() override;
  void TearDown() override;

  // The log text written so far, flushed.
  static std::string text();
  // Where the log ends now; text after it belongs to what comes next.
  static std::size_t mark() { return text().size(); }
  static std::string textSince(std::size_t mark);
  // Waits, on the log folder's change notices, until the text after the mark holds the needle;
  // false when the limit passes first.
  static bool waitFor(std::string_view needle, std::size_t mark, std::chrono::milliseconds limit);

 private:
  static std::filesystem::path s_home;
  static std::filesystem::path s_logs;
};

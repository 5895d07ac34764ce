#include "QuenthDetector/DetectorPatterns.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

using detector::searchDwzUrl;
using detector::splitRequestTarget;

struct TargetCase {
  const char* target;
  const char* path;
  std::optional<std::string> query;
};

TEST(DetectorPatternsTest, TargetsSplitIntoPathAndQuery) {
  const TargetCase cases[] = {
      {"/appInstalled", "appInstalled", std::nullopt},
      {"/launchApp?x", "launchApp", "x"},
      {"/a/b?x", "a/b", "x"},
      {"/appInstalled/", "appInstalled/", std::nullopt},
      {"/APPINSTALLED?x", "APPINSTALLED", "x"},
      {"/a?b", "a", "b"},          // one character: the pattern does not match
      {"/?x", "", "x"},            // no path at all: the query starts after one more character
      {"/ab#frag", "ab", "frag"},
      {"/ab\r\n?x", "ab\r\n", "x"},  // a line terminator: cut before "?" only
      {"/ab cd?e", "ab", "cd?e"},
      {"/", "", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parts = splitRequestTarget(c.target);
    EXPECT_EQ(parts.path, c.path) << c.target;
    EXPECT_EQ(parts.query, c.query) << c.target;
  }
}

TEST(DetectorPatternsTest, ShellMovieAndParametersAreFound) {
  struct Case {
    const char* text;
    std::optional<std::pair<std::string, std::string>> groups;
  } cases[] = {
      {"dwzUrl=https://h/shell.dwz?room=1", std::pair{"https://h/shell.dwz", "room=1"}},
      {"x=1&dwzUrl=a/shell.dwz?b/shell.dwz?c", std::pair{"a/shell.dwz?b/shell.dwz", "c"}},
      {"dwzUrl=shell.dwz?", std::pair{"shell.dwz", ""}},
      {"dwzUrl=a/shell.dwz\n?x", std::nullopt},
      {"dwzUrl=a\ndwzUrl=b/shell.dwz?c\rd", std::pair{"b/shell.dwz", "c"}},
      {"dwzurl=a/shell.dwz?c", std::nullopt},
      {"dwzUrl=a/shellxdwz?c", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto found = searchDwzUrl(c.text);
    ASSERT_EQ(found.has_value(), c.groups.has_value()) << c.text;
    if (found) {
      EXPECT_EQ(found->shellUrl, c.groups->first) << c.text;
      EXPECT_EQ(found->parameters, c.groups->second) << c.text;
    }
  }
}

// The scans must answer as the regular expressions do wherever those can run.
TEST(DetectorPatternsTest, ScansAgreeWithTheRegularExpressions) {
  const std::regex target(R"(^\/([\w\-\.]+[^#?\s]+)(.*)?(#[\w\-]+)?$)");
  const std::regex dwz(R"(dwzUrl=(.*shell\.dwz)\?(.*))");
  const std::string alphabet[] = {"/", "a", "-", ".", "?", "#", " ", "\n", "\r", "%", "\x80", "dwzUrl=", "shell.dwz",
                                  "\t"};
  // Every text of up to four pieces of the alphabet.
  std::vector<std::string> texts{""};
  for (int round = 0; round < 4; ++round) {
    std::vector<std::string> longer;
    for (const auto& t : texts) {
      for (const auto& piece : alphabet) longer.push_back(t + piece);
    }
    texts.insert(texts.end(), longer.begin(), longer.end());
  }
  for (const auto& text : texts) {
    std::smatch m;
    const bool matched = std::regex_search(text, m, target);
    const auto path = detector::matchTargetPath(text);
    ASSERT_EQ(matched, path.has_value()) << text;
    if (matched) ASSERT_EQ(m[1].str(), *path) << text;
    const bool found = std::regex_search(text, m, dwz);
    const auto groups = searchDwzUrl(text);
    ASSERT_EQ(found, groups.has_value()) << text;
    if (found) {
      ASSERT_EQ(m[1].str(), groups->shellUrl) << text;
      ASSERT_EQ(m[2].str(), groups->parameters) << text;
    }
  }
}

TEST(DetectorPatternsTest, LongTargetsNeedNoDeepStack) {
  for (std::size_t size : {std::size_t{8 * 1024}, std::size_t{1024 * 1024}}) {
    const std::string path = "launchApp" + std::string(size, 'a');
    const auto parts = splitRequestTarget("/" + path + "?" + std::string(size, '/'));
    EXPECT_EQ(parts.path, path);
    EXPECT_EQ(parts.query->size(), size);
    const std::string text = "dwzUrl=" + std::string(size, 'x') + "shell.dwz?" + std::string(size, 'y');
    const auto found = searchDwzUrl(text);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->parameters.size(), size);
    // Many starts on one line without a movie: linear, not quadratic.
    EXPECT_FALSE(searchDwzUrl([&] {
      std::string many;
      while (many.size() < size) many += "dwzUrl=";
      return many;
    }()));
  }
}

}  // namespace

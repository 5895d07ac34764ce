// Finds the legacy application's launch link in a page's source. Each rule is a marker and a
// pattern matched against the whole source, as:
//   1  .+<p id="launchParamForQuenthApp.+">([^<]*)</p>.*
//   2  .+dwzParam \= '([a-zA-Z\=%0-9\-\._&:;\(\)]+)'.+
//   3  .+"dwzUrl=([a-zA-Z=%0-9\._\-&;:\(\)]+)".+
// The patterns are matched by hand with the same greedy choice of the last fitting occurrence: a
// backtracking regular-expression engine recurses once per character and overflows its stack on
// pages of a few hundred kilobytes. Line ends must already be spaces.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class CLegacyLaunchScanner {
 public:
  // Group 1 of each rule, or none when the source does not match it.
  static std::optional<std::wstring> paragraphText(std::wstring_view source);
  static std::optional<std::wstring> dwzParamQuery(std::wstring_view source);
  static std::optional<std::wstring> dwzUrlValue(std::wstring_view source);
  // The launch link: the first rule that gives a non-empty link, percent-decoded; empty when none.
  static std::wstring findLaunchLink(const std::wstring& source);
};

// What an extension's script text declares: the names of its `native function NAME(...)` lines,
// comments left out.
#pragma once

#include <regex>
#include <string>
#include <vector>

inline std::string withoutComments(const std::string& code) {
  static const std::regex comments(R"(//[^\n]*|/\*[\s\S]*?\*/)");
  return std::regex_replace(code, comments, " ");
}

inline std::vector<std::string> declaredNatives(const std::string& code) {
  static const std::regex declaration(R"(native\s+function\s+([A-Za-z_$][A-Za-z0-9_$]*)\s*\()");
  std::vector<std::string> names;
  const std::string text = withoutComments(code);
  for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

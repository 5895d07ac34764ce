#include "QuenthDetector/DetectorPatterns.h"

namespace detector {

namespace {

constexpr std::string_view kDwzUrl = "dwzUrl=";
constexpr std::string_view kShellQuery = "shell.dwz?";

// ECMAScript "." matches anything but these.
bool isLineTerminator(char c) { return c == '\n' || c == '\r'; }
// \s of the classic locale.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
// [\w\-\.]
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}
// [^#?\s]
bool isPathChar(char c) { return c != '#' && c != '?' && !isSpace(c); }

}  // namespace

std::optional<std::string> matchTargetPath(std::string_view target) {
  // The first group is one name character and at least one path character; whatever follows must
  // be free of line terminators for "(.*)?$" to reach the end. Since every name character is a
  // path character, backtracking always settles on the whole run of path characters.
  if (target.size() < 3 || target[0] != '/' || !isNameChar(target[1]) || !isPathChar(target[2])) return std::nullopt;
  for (char c : target) {
    if (isLineTerminator(c)) return std::nullopt;
  }
  std::size_t end = 2;
  while (end < target.size() && isPathChar(target[end])) ++end;
  return std::string(target.substr(1, end - 1));
}

TargetParts splitRequestTarget(std::string_view target) {
  TargetParts parts;
  if (auto path = matchTargetPath(target)) {
    parts.path = std::move(*path);
  } else if (!target.empty()) {
    std::string_view rest = target.substr(1);
    parts.path = std::string(rest.substr(0, rest.find('?')));
  }
  if (target.size() > parts.path.size() + 2) parts.query = std::string(target.substr(parts.path.size() + 2));
  return parts;
}

std::optional<DwzUrlMatch> searchDwzUrl(std::string_view text) {
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t start = text.find(kDwzUrl, from);
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t groupStart = start + kDwzUrl.size();
    std::size_t lineEnd = groupStart;
    while (lineEnd < text.size() && !isLineTerminator(text[lineEnd])) ++lineEnd;
    // Greedy ".*" takes the last "shell.dwz?" of the line; every later "dwzUrl=" on the same
    // line has less room, so a line without one that fits is passed over as a whole.
    const std::string_view line = text.substr(groupStart, lineEnd - groupStart);
    const std::size_t shell = line.rfind(kShellQuery);
    if (shell != std::string_view::npos) {
      DwzUrlMatch match;
      match.shellUrl = std::string(line.substr(0, shell + kShellQuery.size() - 1));
      match.parameters = std::string(line.substr(shell + kShellQuery.size()));
      return match;
    }
    from = lineEnd + 1;
  }
  return std::nullopt;
}

}  // namespace detector

// The request head of the loopback page server: request line and header fields, bounds-checked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct THttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // names in lower case
};

enum class THttpParseResult { kComplete, kIncomplete, kBad };

// Finds the end of a request head in [begin, end): the first empty line, whether lines end in CRLF
// or in a bare LF. Returns the position after it and true, or where a partial end starts (or
// `end`) and false. Usable as a read-until match condition.
struct THttpHeadEnd {
  template <typename Iterator>
  std::pair<Iterator, bool> operator()(Iterator begin, Iterator end) const {
    for (Iterator i = begin; i != end; ++i) {
      if (*i != '\n') continue;
      Iterator j = std::next(i);
      if (j == end) return {i, false};
      if (*j == '\n') return {std::next(j), true};
      if (*j != '\r') continue;
      Iterator k = std::next(j);
      if (k == end) return {i, false};
      if (*k == '\n') return {std::next(k), true};
    }
    return {end, false};
  }
};

class CHttpRequestParser {
 public:
  // Heads longer than this are refused.
  static constexpr size_t kMaxHeadBytes = 8192;
  // Parses the head at the start of `data` (up to the empty line).
  static THttpParseResult parse(std::string_view data, THttpRequest& request);
  // Parses one whole head (as THttpHeadEnd delimits it) with Beast; lines that end in a bare LF
  // are taken as CRLF lines, as HTTP servers commonly do. kIncomplete never comes back.
  static THttpParseResult parseHead(std::string_view head, THttpRequest& request);
  // The file below `root` that the request target names ("/" is "index.html"), or none when the
  // target is malformed or would leave the folder (dot-dot segments, encoded separators, NULs,
  // symbolic links that point outside).
  static std::optional<std::filesystem::path> resolvePath(const std::filesystem::path& root, std::string_view target);
  // The target's path below the root, relative and without dot segments ("/" is "index.html"), or
  // none when the target is malformed or would leave the folder.
  static std::optional<std::filesystem::path> relativePath(std::string_view target);
  // Opens the regular file `relative` beneath the folder `rootFd` in one step, following no
  // symbolic link on any component, so a name swapped for a link between checks cannot lead out.
  // Returns the open descriptor (the caller closes it), or -1.
  static int openBeneath(int rootFd, const std::filesystem::path& relative);
};

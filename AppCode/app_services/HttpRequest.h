// The request head of the loopback page server: request line and header fields, bounds-checked.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

struct THttpRequest {
  std::string method;
  std::string target;
  std::string version;
  std::map<std::string, std::string> headers;  // names in lower case
};

enum class THttpParseResult { kComplete, kIncomplete, kBad };

class CHttpRequestParser {
 public:
  // Heads longer than this are refused.
  static constexpr size_t kMaxHeadBytes = 8192;
  // Parses the head at the start of `data` (up to the empty line).
  static THttpParseResult parse(std::string_view data, THttpRequest& request);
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

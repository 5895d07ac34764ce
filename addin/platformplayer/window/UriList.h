#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The paths of a dropped text/uri-list, which another client sends: only local file URIs
// ("file:///path" or "file://localhost/path"), percent-decoded ("%XX" only; a URI with raw
// control bytes, or a path that decodes to a NUL or is not absolute, is skipped), comment lines skipped. A list longer
// than kMaxBytes or with more than kMaxFiles files is refused whole. False when no path came out.
bool ParseFileUriList(const std::string& data, std::vector<std::string>* paths);

constexpr size_t kMaxUriListBytes = 64 * 1024;
constexpr size_t kMaxUriListFiles = 256;

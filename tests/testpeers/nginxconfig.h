#pragma once
// Pieces of nginx configuration shared by the nginx-based fixtures.

#include <filesystem>
#include <string>
#include <vector>

namespace quenth::testpeers {

// A path as a double-quoted nginx string.
std::string NginxQuoted(const std::filesystem::path& path);

// The main context for one foreground nginx process that keeps everything in `folder`: the
// module, no daemon, no master (so it runs as the current user and one signal ends it), the pid
// file and the error log (logs/error.log, level info), and the events block. Makes logs/ and
// temp/ in the folder.
std::string NginxMainContext(const std::filesystem::path& folder, const std::string& module);

// Writes `conf` to `folder`/nginx.conf (throws std::runtime_error when it cannot) and returns
// the argument vector that starts nginx on it.
std::vector<std::string> WriteNginxConfig(const std::filesystem::path& folder,
                                          const std::string& conf);

// The error log and the start-up log of the nginx in `folder`.
std::vector<std::filesystem::path> NginxLogFiles(const std::filesystem::path& folder);

}  // namespace quenth::testpeers

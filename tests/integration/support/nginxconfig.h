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

// The argument vector that starts nginx on `folder`/nginx.conf.
std::vector<std::string> NginxCommandLine(const std::filesystem::path& folder);

}  // namespace quenth::testpeers

#include "testpeers/nginxconfig.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quenth::testpeers {

std::string NginxQuoted(const std::filesystem::path& path) {
  std::string quoted = "\"";
  for (char c : path.string()) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  return quoted;
}

std::string NginxMainContext(const std::filesystem::path& folder, const std::string& module) {
  std::filesystem::create_directories(folder / "logs");
  std::filesystem::create_directories(folder / "temp");
  std::ostringstream conf;
  conf << "load_module " << NginxQuoted(module) << ";\n"
       << "daemon off;\n"
       << "master_process off;\n"
       << "pid " << NginxQuoted(folder / "nginx.pid") << ";\n"
       << "error_log " << NginxQuoted(folder / "logs" / "error.log") << " info;\n"
       << "events { worker_connections 256; }\n";
  return conf.str();
}

std::vector<std::string> WriteNginxConfig(const std::filesystem::path& folder,
                                          const std::string& conf) {
  const auto path = folder / "nginx.conf";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << conf;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
  // -e sends the errors of the start-up itself (before error_log is read) to our folder too.
  return {"/usr/sbin/nginx",
          "-p",
          folder.string() + "/",
          "-c",
          (folder / "nginx.conf").string(),
          "-e",
          (folder / "logs" / "startup.log").string()};
}

std::vector<std::filesystem::path> NginxLogFiles(const std::filesystem::path& folder) {
  return {folder / "logs" / "error.log", folder / "logs" / "startup.log"};
}

}  // namespace quenth::testpeers

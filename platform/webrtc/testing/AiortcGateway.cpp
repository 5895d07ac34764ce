#include "webrtc/testing/AiortcGateway.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace webrtc::testing {

AiortcGateway::AiortcGateway() : ServerProcess("aiortc-gateway") { start_timeout_ = std::chrono::milliseconds(30000); }

std::vector<std::string> AiortcGateway::Prepare(const std::vector<std::uint16_t>& ports) {
  return {"/usr/bin/python3", QUENTH_AIORTC_GATEWAY, "--port", std::to_string(ports.at(0)), "--folder",
          Directory().string()};
}

std::vector<std::filesystem::path> AiortcGateway::LogFiles() const { return {Directory() / "events.log"}; }

std::vector<std::string> AiortcGateway::Events() const {
  std::vector<std::string> lines;
  std::ifstream in(Directory() / "events.log");
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> AiortcGateway::OpenedUpstreams() const {
  std::vector<std::string> ids;
  for (const auto& line : Events()) {
    if (line.rfind("open ", 0) == 0) ids.push_back(line.substr(5, line.find(' ', 5) - 5));
  }
  return ids;
}

std::optional<long> AiortcGateway::Count(const std::string& upstream, const std::string& key) const {
  std::ifstream in(Directory() / ("summary-" + upstream + ".json"));
  std::stringstream text;
  text << in.rdbuf();
  const std::regex pattern("\"" + key + "\": (\\d+)");
  std::smatch match;
  const std::string s = text.str();
  if (!std::regex_search(s, match, pattern)) return std::nullopt;
  return std::stol(match[1].str());
}

}  // namespace webrtc::testing

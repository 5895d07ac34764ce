// The stand-in media gateway of the integration tests: aiortc_gateway.py under /usr/bin/python3
// on ws://127.0.0.1:<free port>/, recording what it receives into its own folder.
#pragma once

#include "testpeers/serverprocess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace webrtc::testing {

class AiortcGateway : public quenth::testpeers::ServerProcess {
 public:
  AiortcGateway();
  std::uint16_t Port() const { return Ports().empty() ? 0 : Ports()[0]; }
  std::string Url() const { return "ws://127.0.0.1:" + std::to_string(Port()) + "/"; }
  std::vector<std::string> Events() const;
  // The upstream ids the gateway opened, in order.
  std::vector<std::string> OpenedUpstreams() const;
  // A counter of summary-<id>.json ("audioFrames", "videoFrames", "width", "height").
  std::optional<long> Count(const std::string& upstream, const std::string& key) const;
  std::filesystem::path File(const std::string& name) const { return Directory() / name; }

 protected:
  std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
  std::vector<std::filesystem::path> LogFiles() const override;
};

}  // namespace webrtc::testing

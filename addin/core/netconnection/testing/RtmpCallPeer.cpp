#include "core/netconnection/testing/RtmpCallPeer.h"

#include <fstream>

std::string RtmpCallPeer::Url() const { return "rtmp://127.0.0.1:" + std::to_string(Ports().at(0)) + "/app"; }

namespace {
std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}
}  // namespace

std::vector<std::string> RtmpCallPeer::Calls() const { return ReadLines(Directory() / "calls.log"); }

std::vector<std::string> RtmpCallPeer::UserControls() const { return ReadLines(Directory() / "controls.log"); }

size_t RtmpCallPeer::ClosedSessions() const { return ReadLines(Directory() / "sessions.log").size(); }

std::vector<std::string> RtmpCallPeer::Prepare(const std::vector<std::uint16_t>& ports) {
    return {"/usr/bin/python3",
            QUENTH_RTMP_CALL_PEER,
            std::to_string(ports.at(0)),
            (Directory() / "calls.log").string(),
            (Directory() / "controls.log").string(),
            (Directory() / "sessions.log").string()};
}

std::vector<std::filesystem::path> RtmpCallPeer::LogFiles() const {
    return {Directory() / "calls.log", Directory() / "controls.log", Directory() / "sessions.log"};
}

#include "core/sharedobject/testing/RtmpSharedObjectPeer.h"

#include <fstream>

std::string RtmpSharedObjectPeer::Url(const std::string& host) const {
    return "rtmp://" + host + ":" + std::to_string(Ports().at(0)) + "/app";
}

namespace {

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

std::vector<std::string> RtmpSharedObjectPeer::Events() const { return LinesOf(Directory() / "events.log"); }

std::vector<std::string> RtmpSharedObjectPeer::Values() const { return LinesOf(Directory() / "values.log"); }

std::vector<std::string> RtmpSharedObjectPeer::Prepare(const std::vector<std::uint16_t>& ports) {
    std::vector<std::string> command{"/usr/bin/python3", QUENTH_RTMP_SO_PEER, QUENTH_RTMP_CALL_PEER_DIR,
                                     std::to_string(ports.at(0)), (Directory() / "events.log").string()};
    if (!m_amf3Reader.empty()) command.push_back(m_amf3Reader.string());
    return command;
}

std::vector<std::filesystem::path> RtmpSharedObjectPeer::LogFiles() const { return {Directory() / "events.log"}; }

#include "core/sharedobject/testing/RtmpSharedObjectPeer.h"

#include <fstream>

std::string RtmpSharedObjectPeer::Url(const std::string& host) const {
    return "rtmp://" + host + ":" + std::to_string(Ports().at(0)) + "/app";
}

std::vector<std::string> RtmpSharedObjectPeer::Events() const {
    std::ifstream in(Directory() / "events.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> RtmpSharedObjectPeer::Prepare(const std::vector<std::uint16_t>& ports) {
    return {"/usr/bin/python3", QUENTH_RTMP_SO_PEER, QUENTH_RTMP_CALL_PEER_DIR, std::to_string(ports.at(0)),
            (Directory() / "events.log").string()};
}

std::vector<std::filesystem::path> RtmpSharedObjectPeer::LogFiles() const { return {Directory() / "events.log"}; }

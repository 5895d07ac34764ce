#pragma once
// The small RTMP server of rtmp_so_peer.py on a free loopback port, for remote shared-object tests
// of both script engines: connections as the call peer serves them, shared objects kept for all
// their users (use, change and remove requests, send messages, release) in AMF0 or AMF3 messages as
// each client's connect asked, every shared-object event logged as "CLIENT EVENT OBJECT [NAME]"
// before its answer goes.
#include <filesystem>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

class RtmpSharedObjectPeer final : public quenth::testpeers::ServerProcess {
public:
    RtmpSharedObjectPeer() : ServerProcess("rtmp-so-peer") {}
    std::string Url(const std::string& host) const;
    // The logged events, in the order the server received them.
    std::vector<std::string> Events() const;
    // Before Start: the folder of an independent AMF3 reader (sol_amf3.py) that decodes the value
    // of every change request into Values() as "CLIENT OBJECT NAME amf3|amf0 JSON".
    void SetAmf3Reader(std::filesystem::path folder) { m_amf3Reader = std::move(folder); }
    std::vector<std::string> Values() const;

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
    std::vector<std::filesystem::path> LogFiles() const override;

private:
    std::filesystem::path m_amf3Reader;
};

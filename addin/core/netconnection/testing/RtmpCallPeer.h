#pragma once
// The small RTMP server of rtmp_call_peer.py on a free loopback port, for call tests of both
// script engines: "echo" answers "_result" with its arguments, "fail" answers "_error"
// ("Peer.Call.Refused", the first argument as description), on the message stream the command
// came on; "createStream" gives stream ids from 1; "hangup" closes the session from the server's
// side; every command but connect is logged as
// "NAME TRANSACTION" ("NAME TRANSACTION SID" on a message stream) before its answer goes.
#include <cstddef>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

class RtmpCallPeer final : public quenth::testpeers::ServerProcess {
public:
    RtmpCallPeer() : ServerProcess("rtmp-call-peer") {}
    std::string Url() const;
    // The logged commands, in the order the server received them.
    std::vector<std::string> Calls() const;
    // The client's Set Buffer Length events, "setBufferLength SID MS", in the order received.
    std::vector<std::string> UserControls() const;
    // How many client connections have ended, by the client's close or a broken transport.
    size_t ClosedSessions() const;

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
    std::vector<std::filesystem::path> LogFiles() const override;
};

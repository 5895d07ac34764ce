#pragma once

#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

// nginx on a free loopback port answering beacons: /b 204, /ok 200 "fine", /files/ what serveFile
// wrote, anything else 404;
// its access log holds one line per request, the method, the URI and the status.
class BeaconServer : public quenth::testpeers::ServerProcess {
public:
    BeaconServer() : ServerProcess("nginx-beacons") {}
    std::string url(const std::string& path) const;
    // Writes the file that /files/name serves and returns its URL.
    std::string serveFile(const std::string& name, const std::string& body) const;
    std::vector<std::string> requests() const;
    // One line per request in a second log: the URI and the User-Agent it came with.
    std::vector<std::string> agents() const;

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
    std::vector<std::filesystem::path> LogFiles() const override;
};

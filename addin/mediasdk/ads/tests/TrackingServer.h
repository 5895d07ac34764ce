#pragma once

#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

// nginx on a free loopback port: /b answers 204, /doc 200 with a small body, /files/ the files
// written with serveFile, anything else 404.
// Its access log holds one line per request: the URI as sent and the status.
class TrackingServer : public quenth::testpeers::ServerProcess {
public:
    static constexpr const char* kDocBody = "<doc>ok</doc>";

    TrackingServer() : ServerProcess("nginx-tracking") {}
    std::string url(const std::string& path) const;
    // Writes the file that /files/name serves and returns its URL.
    std::string serveFile(const std::string& name, const std::string& body) const;
    std::vector<std::string> requests() const;
    // Waits until the log holds at least count lines and returns them.
    std::vector<std::string> waitForRequests(size_t count) const;

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override;
    std::vector<std::filesystem::path> LogFiles() const override;
};

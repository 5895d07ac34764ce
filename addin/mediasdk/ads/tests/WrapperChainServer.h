#pragma once
// Python's http.server on a free loopback port (peers/wrapper_server.py): VAST documents,
// redirects, a held answer, header echoes and cookies, with every request in its log.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"
#include "testpeers/waitfor.h"

namespace mediasdk::testing {

class WrapperChainServer final : public quenth::testpeers::ServerProcess {
public:
    WrapperChainServer() : ServerProcess("python-wrappers") {}

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Ports()[0]) + path; }
    std::string serve(const std::string& name, const std::string& body) const {
        std::ofstream(Directory() / "docs" / name, std::ios::binary) << body;
        return url("/doc/" + name);
    }
    // The log lines that name the tag, once there are at least count of them.
    std::vector<std::string> linesOf(const std::string& tag, size_t count) const {
        return quenth::testpeers::WaitForEntries([&] { return lines(tag); }, count, std::chrono::seconds(60));
    }

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override {
        std::filesystem::create_directories(Directory() / "docs");
        const std::filesystem::path script = std::filesystem::path(std::getenv("QUENTH_SOURCE_DIR")) /
                                             "addin/mediasdk/ads/tests/peers/wrapper_server.py";
        return {"/usr/bin/python3", script.string(), std::to_string(ports[0]), Directory().string()};
    }
    std::vector<std::filesystem::path> LogFiles() const override { return {Directory() / "requests.log"}; }

private:
    // Whether a held answer was written after all, or found its client gone, depends on when the
    // server saw the client leave: such lines are left out.
    static bool heldAnswerWritten(const std::string& line) {
        return line.rfind("/slow/", 0) == 0 && line.find(" held") == std::string::npos;
    }
    std::vector<std::string> lines(const std::string& tag) const {
        std::ifstream in(Directory() / "requests.log");
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            if (line.find(tag) != std::string::npos && !heldAnswerWritten(line)) out.push_back(line);
        return out;
    }
};

// A suite whose tests share one server, started before the first and stopped after the last.
class WrapperChainSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new WrapperChainServer();
        const auto status = server->Start();
        ASSERT_TRUE(status.ok()) << status.message();
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    static inline WrapperChainServer* server = nullptr;
};

}  // namespace mediasdk::testing

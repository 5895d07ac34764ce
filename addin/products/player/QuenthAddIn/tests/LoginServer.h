#pragma once
// The login tests' meeting server: data/login_server.py on a loopback port, its requests logged.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testpeers/serverprocess.h"

class LoginServer : public quenth::testpeers::ServerProcess {
public:
    // `movie`: the local movie the "local" room launches.
    explicit LoginServer(std::string movie = {}) : ServerProcess("login-server"), m_movie(std::move(movie)) {}
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(Ports().at(0)); }
    std::filesystem::path Log() const { return Directory() / "requests.log"; }
    std::string Requests() const {
        std::ifstream in(Log());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

protected:
    std::vector<std::string> Prepare(const std::vector<std::uint16_t>& ports) override {
        std::vector<std::string> arguments = {"/usr/bin/python3", std::string(ADDIN_TEST_DATA) + "/login_server.py",
                                              std::to_string(ports.at(0)), Log().string()};
        if (!m_movie.empty()) arguments.push_back(m_movie);
        return arguments;
    }

private:
    std::string m_movie;
};

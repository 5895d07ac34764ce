// nginx serving a folder over HTTP for the network benchmarks, on a free loopback port in a
// temporary folder for the program's lifetime, and curl run to its end. The test peers are test
// code that the release build does not have.
#pragma once

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace benchhttp {

// Runs a program from an argument vector (no shell) and returns its exit status, -1 when it
// did not start or did not exit normally.
inline int runToEnd(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

class Server {
public:
    bool start() {
        char pattern[] = "/tmp/medianet-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return false;
        m_folder = pattern;
        std::filesystem::create_directories(m_folder / "logs");
        std::filesystem::create_directories(www());
        const int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        close(listener);
        m_port = ntohs(address.sin_port);
        const std::string f = m_folder.string();
        std::ofstream(m_folder / "nginx.conf")
            << "daemon off; master_process off; worker_processes 1;\n"
            << "error_log " << f << "/logs/error.log; pid " << f << "/nginx.pid;\n"
            << "events { worker_connections 256; }\n"
            << "http { access_log off; sendfile on; client_body_temp_path " << f << "/logs;\n"
            << "  proxy_temp_path " << f << "/logs; fastcgi_temp_path " << f << "/logs;\n"
            << "  uwsgi_temp_path " << f << "/logs; scgi_temp_path " << f << "/logs;\n"
            << "  server { listen 127.0.0.1:" << m_port << "; root " << www().string() << "; } }\n";
        const std::string program = "/usr/sbin/nginx";
        std::vector<std::string> arguments{program, "-p", f, "-c", f + "/nginx.conf"};
        std::vector<char*> argv;
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
        // nginx gives no sign of readiness but accepting.
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (accepts()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    ~Server() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        std::error_code ignored;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ignored);
    }
    std::filesystem::path www() const { return m_folder / "www"; }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    bool accepts() const {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(m_port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        close(fd);
        return ok;
    }

    std::filesystem::path m_folder;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace benchhttp

#pragma once
// Runs a reference program (Python, Node) over input lines and returns its output lines.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline bool peerAvailable(const char* program) { return access(program, X_OK) == 0; }

// program is the interpreter's path; script its program text, read from a temporary file.
inline std::vector<std::string> runPeer(const std::string& program, const std::string& flag, const std::string& script,
                                        const std::vector<std::string>& inputLines) {
    char scriptPath[] = "/tmp/zvmcore-peer-XXXXXX";
    char inputPath[] = "/tmp/zvmcore-input-XXXXXX";
    int scriptFd = mkstemp(scriptPath);
    int inputFd = mkstemp(inputPath);
    close(scriptFd);
    close(inputFd);
    std::ofstream(scriptPath) << script;
    {
        std::ofstream input(inputPath);
        for (const std::string& line : inputLines) input << line << '\n';
    }
    std::string command = program + " " + flag + " " + scriptPath + " < " + inputPath;
    std::vector<std::string> out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::string line;
        int c;
        while ((c = std::fgetc(pipe)) != EOF) {
            if (c == '\n') {
                out.push_back(line);
                line.clear();
            } else {
                line.push_back(static_cast<char>(c));
            }
        }
        pclose(pipe);
    }
    std::remove(scriptPath);
    std::remove(inputPath);
    return out;
}

inline std::string toHex(const void* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(digits[p[i] >> 4]);
        out.push_back(digits[p[i] & 15]);
    }
    return out;
}

#include "UnitFixture.h"

#include <array>
#include <unistd.h>

std::string runWithInput(const std::string& command, const std::string& input) {
    char path[] = "/tmp/zvmx64-mc-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "(no temporary file)";
    }
    bool written = write(fd, input.data(), input.size()) == static_cast<ssize_t>(input.size());
    close(fd);
    std::string out;
    FILE* pipe = written ? popen((command + " < " + path + " 2>&1").c_str(), "r") : nullptr;
    if (pipe != nullptr) {
        std::array<char, 512> line;
        while (fgets(line.data(), line.size(), pipe) != nullptr) {
            out += line.data();
        }
        pclose(pipe);
    }
    unlink(path);
    return out;
}

std::string hexBytes(const uint8_t* code, size_t size) {
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x ", code[i]);
        text += hex;
    }
    return text;
}

std::string disassemble(const uint8_t* code, size_t size) {
    return runWithInput(std::string(LLVM_MC_PATH) + " --disassemble -triple=x86_64 -output-asm-variant=1",
                        hexBytes(code, size) + "\n");
}

#include "UnitFixture.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

std::string disassemble(const uint8_t* code, size_t size) {
    char path[] = "/tmp/zvmx64-disasm-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) {
        return "(no temporary file)";
    }
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x ", code[i]);
        text += hex;
    }
    text += "\n";
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        unlink(path);
        return "(write failed)";
    }
    close(fd);
    std::string command = std::string(LLVM_MC_PATH) +
                          " --disassemble -triple=x86_64 -output-asm-variant=1 < " + path + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        std::array<char, 512> line;
        while (fgets(line.data(), line.size(), pipe) != nullptr) {
            out += line.data();
        }
        pclose(pipe);
    }
    unlink(path);
    return out;
}
